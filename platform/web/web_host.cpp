/*
 * Forwards host services to the page's script. Each message box opened raises openMessages_, and
 * the guest is held until MessageClosed brings that count back to zero.
 */
#include "platform/web/web_host.h"

#include <emscripten.h>

#include <string>

extern "C" {
// platform/web/web_host.js
void vokrel_show_message(vokrel::WebHost* host, const char* text, const char* caption, int error);
void vokrel_show_status(const char* text);
}

namespace vokrel {

void WebHost::ShowMessage(std::string_view text, std::string_view caption, MessageIcon icon) {
    ++openMessages_;
    // The temporary strings give NUL-terminated copies that live until the call returns.
    vokrel_show_message(this, std::string(text).c_str(), std::string(caption).c_str(),
                        icon == MessageIcon::Error ? 1 : 0);
}

void WebHost::ShowStatus(std::string_view text) {
    vokrel_show_status(std::string(text).c_str());
}

int64_t WebHost::CounterNow() {
    // emscripten_get_now gives fractional milliseconds; multiplying by 1000 matches the
    // microsecond CounterFrequency, so 12.5 ms becomes 12500.
    return int64_t(emscripten_get_now() * 1000);
}

} // namespace vokrel
