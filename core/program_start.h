// What the program does when it starts, up to the first guest instruction, for callers that
// then drive the emulation loop themselves (vokrel-headless, tests): the socket settings are
// cleared, the start directory is taken, emu.ini is read (a failure is reported as the program
// reports it and the defaults stay), the machine is built, the configured SD images are attached
// and the machine is reset, as the emulation thread does before its first pass.
#pragma once

#include <string>

namespace vokrel {

struct Machine;

void StartMachine(Machine& m, const std::string& startDirectory);

} // namespace vokrel
