// A private temporary directory for one test, removed with its contents at the end.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vokrel {

// Owns one uniquely named directory under the system temporary path, made in the constructor and
// removed with all its contents in the destructor; copying is deleted so that only one object
// removes it.
class VideoTempDir {
public:
    VideoTempDir() {
        // mkdtemp fills in the XXXXXX in place, so the pattern must be a writable string; if that
        // fails the test run aborts.
        std::string pattern = (std::filesystem::temp_directory_path() / "vokrel-video-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        path_ = pattern;
    }
    ~VideoTempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    VideoTempDir(const VideoTempDir&) = delete;
    VideoTempDir& operator=(const VideoTempDir&) = delete;

    std::string str() const { return path_.string(); }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

    // Returns the whole file as bytes; a file that cannot be opened gives an empty vector.
    std::vector<uint8_t> Read(const std::string& name) const {
        std::ifstream in(path_ / name, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::filesystem::path path_;
};

} // namespace vokrel
