// A page has no parallel port: no port is found and none opens, so SD_InitLPT reports the board
// adapter missing as it does on a machine without one.
#include "platform/linux/ppdev.h"

namespace vokrel {

int32_t FindParallelPortByBase(int32_t, std::string_view) {
    return -1;
}

std::unique_ptr<ParallelPort> OpenParallelPort(int32_t, std::string_view, std::string_view) {
    return nullptr;
}

} // namespace vokrel
