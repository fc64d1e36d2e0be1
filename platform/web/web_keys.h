// Browser key events as the host keyboard takes them (core/host_keyboard.h): KeyboardEvent.code
// names the physical key, which becomes the Linux input-event code the desktop reads from its scan
// codes; KeyboardEvent.key gives the character the user's layout types there and what the key
// means now.
#pragma once

#include "core/host_keyboard.h"

#include <cstdint>
#include <string_view>

namespace vokrel {

// The input-event code of a KeyboardEvent.code value; 0 for one the table does not know.
uint32_t EvdevCodeOfDomCode(std::string_view code);

// The virtual-key code of what a KeyboardEvent.key value means (`keypad`: the key lies on the
// numeric keypad); 0 when there is none.
int VirtualKeyOfDomKey(std::string_view key, bool keypad);

HostKey DomHostKey(std::string_view code, std::string_view key);

} // namespace vokrel
