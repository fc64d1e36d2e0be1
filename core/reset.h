// The machine reset: rebuilds the guest's power-on state without recreating the machine. It
// resets the CPU, reloads every ROM image from its file, clears the port arrays, resets the CRT
// controller and the keyboard, and lets the expansion cards reload their own images. RAM, the
// Spectrum screen, the palette registers and the colour switch keep their contents.
#pragma once

namespace vokrel {

struct Machine;

void ResetMachine(Machine& m);

} // namespace vokrel
