// Random register, mode, palette and screen writes at random moments between random T-state
// counts: the raster generator must never write outside the frame buffer or a visible line's two
// rows, whatever the guest programs.
#include "core/machine.h"
#include "video/crtc.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

using namespace vokrel;

namespace {

struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;

    bool Empty() const { return at >= size; }
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    uint16_t Word() { return uint16_t(Byte() | Byte() << 8); }
};

// The generator's own bookkeeping must keep every write inside the current line's rows.
void CheckBounds(const CrtcState& c) {
    if (c.FbOffset < 0 || c.FbOffset > FrameBufferSize) std::abort();
    if (c.LineVisible) {
        const int32_t lineStart = c.FbLineEnd - FrameWidth;
        if (lineStart < 0 || lineStart % (2 * FrameWidth) != 0 ||
            c.FbLineEnd > FrameBufferSize - FrameWidth || c.FbOffset < lineStart || c.FbOffset > c.FbLineEnd)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto owner = std::make_unique<Machine>();
    Machine& m = *owner;
    Input in{data, size};
    int64_t tstatesLeft = 1'000'000; // sixteen frames of the 50 Hz picture keep every input quick
    bool cursorIrq = false, vsync = false;

    while (!in.Empty() && tstatesLeft > 0) {
        const uint8_t op = in.Byte();
        switch (op % 8) {
        case 0:
        case 1: m.CrtcRegisters[op >> 3 & 0x1F] = in.Byte(); break;
        case 2: m.PortLatches[6] = in.Byte(); break;
        case 3: {
            const int32_t t = int16_t(in.Word());
            CrtcRun(m, t, cursorIrq, vsync);
            tstatesLeft -= t > 0 ? t : -t;
            break;
        }
        case 4: { // instruction-sized steps until a frame ends or the count runs out
            int32_t steps = in.Byte() * 64;
            while (steps-- > 0 && tstatesLeft > 0) {
                const int32_t t = 4 + (steps & 15);
                tstatesLeft -= t;
                if (CrtcRun(m, t, cursorIrq, vsync)) break;
            }
            break;
        }
        case 5:
            m.SpectrumActive = op & 8;
            m.SpectrumScreen[in.Word() & 0x1FFF] = in.Byte();
            break;
        case 6:
            m.BorderColour = in.Byte() & 15;
            m.PaletteRegisters[op >> 3 & 3] = in.Byte() & 15;
            break;
        default:
            if (op == 0xFF)
                CrtcReset(m);
            else
                m.VideoRam[in.Word() & 0x3FFF] = in.Byte();
            break;
        }
        CheckBounds(m.crtc);
    }
    return 0;
}
