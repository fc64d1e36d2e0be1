// The guest's I/O ports. Only the low byte of the 16-bit port address selects the port; the
// high byte goes on to the cards and is the data of the Spectrum ports. Ports without special
// handling read PortInputs and latch writes in PortLatches, which the memory map, keyboard,
// sound and video read directly. A write to what the raster generator, the sound or the GameCard
// work from catches them up first (device_time.h).
#pragma once

#include "cards/slot_dispatch.h"
#include "core/device_time.h"
#include "core/keyboard.h"
#include "core/machine.h"

namespace vokrel {

// Bit 4 of PortInputs[0x59]: 1 while no interrupt request is outstanding.
constexpr uint8_t InterruptIdleBit = 0x10;

// Colour index (bit 3 intensity, 2 green, 1 red, 0 blue) from the odd bits of a port 0x00 write.
constexpr uint8_t BorderColourOf(uint8_t v) {
    return uint8_t(((v >> 4) & 8) | ((v >> 3) & 4) | ((v >> 2) & 2) | ((v >> 1) & 1));
}
// Colour index from the even bits of a write to ports 0x60..0x63.
constexpr uint8_t PaletteColourOf(uint8_t v) {
    return uint8_t(((v >> 3) & 8) | ((v >> 2) & 4) | ((v >> 1) & 2) | (v & 1));
}

inline int32_t SlotOfPort(uint8_t low) {
    return (low - 0x10) >> 4;
}

inline uint8_t ReadPort(Machine& m, uint16_t port) {
    const uint8_t low = uint8_t(port);
    if (low == 0x1F || low == 0xFE) {
        // Spectrum ports: the card answers with the high address byte and asks the loop for the
        // non-maskable entry (a read outside Spectrum mode withdraws a pending request).
        if (!m.settings.SpectrumEmu) return 0;
        m.SpectrumTrap = m.SpectrumActive;
        return uint8_t(port >> 8);
    }
    if (low >= 0x10 && low <= 0x4F) return SlotPortRead(m, SlotOfPort(low), port);
    switch (low) {
    case 0x58:
        if (m.keyQueue.waiting) [[unlikely]]
            KeyQueueRowRead(m); // the next key waits until the guest has seen this one
        return KeyboardRowRead(m);
    case 0x59: {
        const uint8_t colour = m.MonoDisplay.load(std::memory_order_relaxed) ? 0x00 : 0x40;
        return uint8_t(0xAF | colour | (m.PortInputs[0x59] & InterruptIdleBit));
    }
    case 0x5B: return 0;
    case 0x71: return m.CrtcRegisters[m.PortLatches[0x70] & 0x1F];
    default: return m.PortInputs[low];
    }
}

inline void WritePort(Machine& m, uint16_t port, uint8_t value) {
    const uint8_t low = uint8_t(port);
    if (low >= 0x10 && low <= 0x4F) {
        const int32_t slot = SlotOfPort(low);
        if (slot == m.settings.GameCardSlot) {
            // Register 3 drives the PS/2 lines; the others reach the chip, whose level is sampled.
            if ((low & 0x0F) == 3) {
                MouseAboutToChange(m);
            } else {
                DevicesAboutToChange(m);
            }
        }
        SlotPortWrite(m, slot, port, value);
        return;
    }
    switch (low) {
    case 0x00:
        PictureAboutToChange(m);
        m.BorderColour = BorderColourOf(value);
        return;
    case 0x07: // interrupt acknowledge
        m.PortInputs[0x59] |= InterruptIdleBit;
        m.InterruptPending = false;
        return;
    case 0x60:
    case 0x61:
    case 0x62:
    case 0x63:
        PictureAboutToChange(m);
        m.PaletteRegisters[low - 0x60] = PaletteColourOf(value);
        return;
    case 0x71:
        MachineAboutToChange(m);
        m.CrtcRegisters[m.PortLatches[0x70] & 0x1F] = value;
        return;
    case 0xF0:
        MachineAboutToChange(m);
        m.SpectrumToggle = !m.SpectrumToggle;
        RaiseGuestAttention(m); // the next pass switches
        return;
    case 0x04: // tone divider
    case 0x05: // tone divider, gate and interrupt enable
        DevicesAboutToChange(m);
        m.PortLatches[low] = value;
        return;
    case 0x06: // video mode and tone amplitude
        MachineAboutToChange(m);
        m.PortLatches[low] = value;
        return;
    default: m.PortLatches[low] = value; return;
    }
}

} // namespace vokrel
