// The host cursor and buttons over the video window, for the GameCard's PS/2 mouse: the video
// window records the cursor from its mouse events (GUI thread), the emulation thread samples it.
#pragma once

#include "platform/pointer_recorder.h"

namespace vokrel {

class QtPointer final : public PointerRecorder {};

} // namespace vokrel
