// Runs one of the project's executables as a subprocess and collects what it printed.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace vokrel::test {

struct ToolResult {
    int exitCode = -1;
    std::string out;
    std::string err;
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

// Runs VOKREL_BIN_DIR/<tool> with the arguments; stdout and stderr go through temporary files.
inline ToolResult RunTool(const std::string& tool, const std::vector<std::string>& args) {
    char outName[] = "/tmp/vokrel-tool-out-XXXXXX";
    char errName[] = "/tmp/vokrel-tool-err-XXXXXX";
    const int outFd = ::mkstemp(outName);
    const int errFd = ::mkstemp(errName);
    ::close(outFd);
    ::close(errFd);
    std::string command = ShellQuote(std::string(VOKREL_BIN_DIR) + "/" + tool);
    for (const std::string& a : args) command += " " + ShellQuote(a);
    command += " >" + ShellQuote(outName) + " 2>" + ShellQuote(errName);
    const int status = std::system(command.c_str());
    ToolResult r;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const auto slurp = [](const char* name) {
        std::ifstream in(name, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    };
    r.out = slurp(outName);
    r.err = slurp(errName);
    ::unlink(outName);
    ::unlink(errName);
    return r;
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
