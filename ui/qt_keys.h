// Qt key events as the host keyboard takes them: the physical key from the event's scan code, the
// letter the host layout gives it, and what the key means now for keys without a scan code and
// keypad keys that follow Num Lock.
#pragma once

#include "ui/host_keyboard.h"

class QKeyEvent;

namespace vokrel {

// The virtual-key code of a Qt key; 0 when there is none.
int VirtualKeyOfQtKey(int qtKey, bool keypad);

HostKey HostKeyOf(const QKeyEvent& event);

} // namespace vokrel
