// The desktop program's entry: the command line, the start directory, the settings, the main
// window and the event loop.
#pragma once

namespace vokrel {

// Runs `vokrel` and returns its exit status.
int RunDesktopProgram(int argc, char** argv);

} // namespace vokrel
