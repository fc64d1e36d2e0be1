// Random SPI traffic and chip-select changes into one card over a small image. Checks: no crash
// or out-of-range access (the sanitizers), and the image afterwards holds exactly what the
// accepted write blocks put there and nothing else.
#include "cards/sd_card.h"
#include "core/machine.h"
#include "platform/headless/headless_host.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace vokrel;

constexpr uint32_t ImageSectors = 64;
constexpr size_t ImageBytes = ImageSectors * SdSectorSize;

struct Bench {
    Bench() {
        // tmpfs where there is one: every input rewrites the image and flushes it at detach.
        char pattern[] = "/dev/shm/vokrel-fuzz-sd-XXXXXX";
        char fallback[] = "/tmp/vokrel-fuzz-sd-XXXXXX";
        int fd = ::mkstemp(pattern);
        path = pattern;
        if (fd < 0) {
            fd = ::mkstemp(fallback);
            path = fallback;
        }
        if (fd < 0) std::abort();
        for (size_t i = 0; i < ImageBytes; ++i) original[i] = uint8_t(i * 7 + (i >> 9) * 13);
        if (::pwrite(fd, original.data(), ImageBytes, 0) != ssize_t(ImageBytes)) std::abort();
        ::close(fd);
        machine->platform.host = &host;
    }
    ~Bench() { ::unlink(path.c_str()); }

    HeadlessHost host{false};
    std::unique_ptr<Machine> machine = std::make_unique<Machine>();
    std::string path;
    std::vector<uint8_t> original = std::vector<uint8_t>(ImageBytes);
};

Bench& TheBench() {
    static Bench bench;
    return bench;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bench& bench = TheBench();
    SdCard& card = bench.machine->sd.cards[0];
    // Every input starts from the original image and a freshly attached card.
    {
        const int fd = ::open(bench.path.c_str(), O_WRONLY);
        if (fd < 0 || ::pwrite(fd, bench.original.data(), ImageBytes, 0) != ssize_t(ImageBytes)) std::abort();
        ::close(fd);
    }
    std::vector<uint8_t> model = bench.original;
    const int32_t type = size > 0 && (data[0] & 1) ? SdSocketImageNoBootSignature : SdSocketImage;
    SdCardAttach(*bench.machine, card, bench.path, type, 0);
    card.selected = true;
    card.prevSelected = false;
    // Bit 1 of the first byte starts from a ready card (CMD0, CMD1), so that inputs reach the
    // block commands more often.
    if (size > 0 && (data[0] & 2)) {
        static constexpr uint8_t ready[] = {0x40, 0, 0, 0, 0, 0x95, 0xFF, 0xFF,
                                            0x41, 0, 0, 0, 0, 0xF9, 0xFF, 0xFF};
        for (uint8_t b : ready) SdCardExchange(card, b);
    }

    // Byte pairs: a count and a value. Count 0 sets the chip select to bit 0 of the value;
    // otherwise the value is clocked through the card that many times (so that whole data blocks
    // fit in short inputs).
    for (size_t i = 1; i + 1 < size; i += 2) {
        const uint8_t count = data[i];
        const uint8_t value = data[i + 1];
        if (count == 0) {
            card.prevSelected = card.selected;
            card.selected = value & 1;
            continue;
        }
        for (int n = 0; n < count; ++n) {
            const bool blockEnds = card.selected && card.prevSelected && card.state == SdWriteData &&
                                   !card.awaitToken && card.counter <= -2;
            const uint32_t sector = card.address;
            SdCardExchange(card, value);
            if (blockEnds && card.reply == SdDataAccepted) {
                if (sector >= ImageSectors) std::abort(); // accepted beyond the card
                std::memcpy(model.data() + size_t(sector) * SdSectorSize, card.buffer.data(), SdSectorSize);
            }
        }
    }
    SdCardDetach(card);

    std::vector<uint8_t> image(ImageBytes);
    const int fd = ::open(bench.path.c_str(), O_RDONLY);
    if (fd < 0 || ::pread(fd, image.data(), ImageBytes, 0) != ssize_t(ImageBytes)) std::abort();
    if (::lseek(fd, 0, SEEK_END) != off_t(ImageBytes)) std::abort(); // the image never grows
    ::close(fd);
    if (image != model) std::abort(); // a write that was not accepted, or one that went astray
    return 0;
}
