// Runs one of the project's executables as a subprocess and collects what it printed.
#pragma once

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vokrel::test {

struct ToolResult {
    int exitCode = -1;
    std::string out;
    std::string err;
    long maxResidentKiB = 0; // the most memory the tool held at once
};

// Quotes one argument for /bin/sh.
inline std::string ShellQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'') {
            q += "'\\''";
        } else {
            q += c;
        }
    }
    return q + "'";
}

// VOKREL_BIN_DIR/<tool> started in the background with the given arguments, standard input from
// /dev/null, standard output and error into temporary files. Finish waits for it and collects
// what it printed; a tool ended by a signal has exit code -1. One still running when the object
// goes is killed.
class ToolProcess {
public:
    ToolProcess(const std::string& tool, const std::vector<std::string>& args) {
        const int outFd = ::mkstemp(outName_);
        const int errFd = ::mkstemp(errName_);
        ::close(outFd);
        ::close(errFd);
        const std::string path = std::string(VOKREL_BIN_DIR) + "/" + tool;
        std::vector<std::string> words = {path};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, outName_, O_WRONLY | O_TRUNC, 0);
        posix_spawn_file_actions_addopen(&actions, 2, errName_, O_WRONLY | O_TRUNC, 0);
        if (::posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~ToolProcess() {
        if (pid_ > 0) { // a test that gave up on the tool: end it
            ::kill(pid_, SIGKILL);
            Finish();
        }
        ::unlink(outName_);
        ::unlink(errName_);
    }
    ToolProcess(const ToolProcess&) = delete;
    ToolProcess& operator=(const ToolProcess&) = delete;

    pid_t pid() const { return pid_; }

    // Waits (up to 10 s) until the tool has a handler of its own for `signal`, as Linux shows in
    // the SigCgt mask of /proc/PID/status. False when it never gets one.
    bool WaitUntilItCatches(int signal) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
            for (std::string line; std::getline(status, line);) {
                if (line.rfind("SigCgt:", 0) == 0 &&
                    (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1)
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    ToolResult Finish() {
        ToolResult r;
        int status = 0;
        struct rusage usage {};
        while (pid_ > 0 && ::wait4(pid_, &status, 0, &usage) < 0 && errno == EINTR) {
        }
        if (pid_ > 0 && WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
        r.maxResidentKiB = usage.ru_maxrss;
        pid_ = -1;
        const auto slurp = [](const char* name) {
            std::ifstream in(name, std::ios::binary);
            std::stringstream ss;
            ss << in.rdbuf();
            return ss.str();
        };
        r.out = slurp(outName_);
        r.err = slurp(errName_);
        return r;
    }

private:
    pid_t pid_ = -1;
    char outName_[32] = "/tmp/vokrel-tool-out-XXXXXX";
    char errName_[32] = "/tmp/vokrel-tool-err-XXXXXX";
};

// Runs the tool to its end.
inline ToolResult RunTool(const std::string& tool, const std::vector<std::string>& args) {
    return ToolProcess(tool, args).Finish();
}

// Reads a whole file as bytes.
inline std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Reads an assembled guest program from VOKREL_GUEST_DIR.
inline std::vector<uint8_t> GuestImage(const std::string& name) {
    return ReadBytes(std::string(VOKREL_GUEST_DIR) + "/" + name);
}

} // namespace vokrel::test
