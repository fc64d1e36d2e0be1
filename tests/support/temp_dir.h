// A temporary directory for a test, removed with everything in it when the test ends.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace vokrel::test {

class TempDir {
public:
    // `base` picks the file system the directory lives on (the system's temporary directory unless
    // a test needs another, such as tmpfs).
    explicit TempDir(const std::filesystem::path& base = std::filesystem::temp_directory_path()) {
        std::string pattern = (base / "vokrel-test-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    std::string operator/(std::string_view name) const { return (path_ / name).string(); }

    // Writes a file in the directory (binary, exactly the bytes given).
    void Write(std::string_view name, std::string_view contents) const {
        std::ofstream out(path_ / name, std::ios::binary);
        out.write(contents.data(), std::streamsize(contents.size()));
    }
    void Write(std::string_view name, const std::vector<uint8_t>& contents) const {
        Write(name, std::string_view(reinterpret_cast<const char*>(contents.data()), contents.size()));
    }
    std::string Read(std::string_view name) const {
        std::ifstream in(path_ / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::filesystem::path path_;
};

} // namespace vokrel::test
