// What the debugger shows and reads, apart from its widgets: the status text of a stopped machine
// and the two breakpoint fields as typed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vokrel {

struct Machine;

// Memory block names by PageId: the long ones of the breakpoint's combo box and the short ones of
// the status text.
constexpr const char PageLongNames[] = "--bármelyik--\0RAM_U0\0RAM_U1\0RAM_U2\0RAM_U3\0RAM_VID\0SYSROM\0"
                                       "EXTROM\0CARTROM\0IOMEM0\0IOMEM1\0IOMEM2\0IOMEM3\0";
constexpr const char PageShortNames[] = "--bármelyik--\0U0\0U1\0U2\0U3\0VID\0SYS\0EXT\0CART\0IOMEM0\0IOMEM1\0"
                                        "IOMEM2\0IOMEM3\0";

// The status text of the stopped machine: the instruction at PC, the registers, the flags, the
// memory blocks of the four quarters and the clock count since the last Run, lines ended by CR LF.
// Reads the instruction through the guest memory read, with its side effects: call it only while
// the machine is held.
std::string DebuggerStateText(Machine& m);

// The memory line of the status text: "mem: *SYS,  U1,  VID,  CART", the quarter of `pc` marked.
std::string MemoryLineText(const Machine& m, uint16_t pc);

// The address field: hexadecimal, after leading blanks an optional sign and an optional 0x;
// reading stops at the first character that is no hex digit; no digits give 0, an empty field -1.
// At most the first 45 characters count; values beyond 32 bits saturate.
int32_t ReadAddressField(std::string_view text);

// The ROM page field: decimal, leading blanks and a sign allowed, no digits give 0.
int32_t ReadRomPageField(std::string_view text);

// The address as the field shows it: "%04X" (an empty address, -1, shows as "FFFFFFFF").
std::string AddressFieldText(int32_t address);

} // namespace vokrel
