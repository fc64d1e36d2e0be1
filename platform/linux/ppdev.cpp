/*
 * Opens the host parallel port through ppdev by its I/O base address. FindParallelPortByBase scans
 * the parport entries under procRoot for one whose base-addr matches, and OpenParallelPort opens
 * deviceDirectory/parportN with that number and claims it. The resulting PpdevPort turns each
 * ParallelPort call into a ppdev ioctl on the claimed descriptor, and its destructor returns the
 * data lines to output, releases the claim and closes the descriptor.
 */
#include "platform/linux/ppdev.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/ppdev.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

namespace vokrel {

namespace {

class PpdevPort final : public ParallelPort {
public:
    explicit PpdevPort(int fd) : fd_(fd) {}
    ~PpdevPort() override {
        // Turns the data lines back to output before giving the port up, so the next user does not
        // find it in input mode.
        int forward = 0;
        ::ioctl(fd_, PPDATADIR, &forward);
        ::ioctl(fd_, PPRELEASE);
        ::close(fd_);
    }

    void WriteData(uint8_t value) override { ::ioctl(fd_, PPWDATA, &value); }

    // ppdev writes the four output lines of the control register; the direction bit (5) of a
    // bidirectional port is a separate request.
    void WriteControl(uint8_t value) override {
        // Bit 5 (0x20) is the direction bit: for 0x2C the lines go to input and only 0x0C reaches
        // PPWCONTROL.
        const bool input = (value & 0x20) != 0;
        // PPDATADIR is sent only when the direction changes; input_ starts false, which is output.
        if (input != input_) {
            int reverse = input ? 1 : 0;
            ::ioctl(fd_, PPDATADIR, &reverse);
            input_ = input;
        }
        uint8_t lines = value & 0x0F;
        ::ioctl(fd_, PPWCONTROL, &lines);
    }

    uint8_t ReadData() override {
        // If the ioctl does not fill it, the read gives 0xFF.
        uint8_t value = 0xFF;
        ::ioctl(fd_, PPRDATA, &value);
        return value;
    }

private:
    int fd_;
    bool input_ = false;
};

} // namespace

int32_t FindParallelPortByBase(int32_t baseAddress, std::string_view procRoot) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(procRoot), error)) {
        const std::string name = entry.path().filename().string();
        // "parport" has 7 characters, so a bare "parport" with no number is skipped.
        if (!name.starts_with("parport") || name.size() == 7) continue;
        const std::string digits = name.substr(7);
        // At most four digits keeps std::stoi far from overflow; "parport0" gives "0".
        if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 4) continue;
        std::ifstream file(entry.path() / "base-addr");
        long base = -1;
        // Only the first number in base-addr is compared.
        if (file >> base && base == baseAddress) return std::stoi(digits);
    }
    return -1;
}

std::unique_ptr<ParallelPort> OpenParallelPort(int32_t baseAddress, std::string_view procRoot,
                                               std::string_view deviceDirectory) {
    const int32_t number = FindParallelPortByBase(baseAddress, procRoot);
    if (number < 0) return nullptr;
    const std::string path = std::string(deviceDirectory) + "/parport" + std::to_string(number);
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return nullptr;
    // The claim must succeed before the port can be driven; on failure the descriptor is closed so
    // it does not leak.
    if (::ioctl(fd, PPCLAIM) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<PpdevPort>(fd);
}

} // namespace vokrel
