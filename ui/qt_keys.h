// Qt key events as the host keyboard takes them: the physical key from the event's scan code, the
// character the event types on the host's layout, and what the key means now.
#pragma once

#include "core/host_keyboard.h"

class QKeyEvent;

namespace vokrel {

// The virtual-key code of a Qt key; 0 when there is none.
int VirtualKeyOfQtKey(int qtKey, bool keypad);

HostKey HostKeyOf(const QKeyEvent& event);

} // namespace vokrel
