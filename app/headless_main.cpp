// vokrel-headless: runs the machine exactly as the desktop program does, without a window or a
// sound device, for a given stretch of guest time, and reports what happened. Tests and tools
// drive the emulator through it.
#include "app/typing.h"
#include "core/emulation.h"
#include "core/machine.h"
#include "core/program_start.h"
#include "platform/headless_audio.h"
#include "platform/headless_host.h"
#include "platform/headless_pointer.h"
#include "video/screenshot.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

using namespace vokrel;

namespace {

constexpr const char* Usage =
    "usage: vokrel-headless [options]\n"
    "  --dir DIR        start directory (emu.ini, ROM images, screen.bmp); default: current\n"
    "  --seconds S      guest seconds to run (default 10)\n"
    "  --realtime       pace to real time as the desktop program does\n"
    "  --type TEXT      from guest second 1, type TEXT (letters, digits, space, \\n for Return)\n"
    "  --dump FILE      at the end, write MainRam (65,536 bytes) then VideoRam (16,384 bytes)\n"
    "  --cursor FILE    replay the host cursor and mouse buttons from FILE (lines of\n"
    "                   \"<guest seconds> <x> <y> [L][R]\" or \"<guest seconds> out [L][R]\")\n"
    "  --wav FILE       write every buffer handed to the sound device, in order, as a WAV file\n"
    "  --screenshot     at the end, save the picture as screen.bmp in the start directory\n";

struct Options {
    std::string dir = ".";
    double seconds = 10;
    bool realtime = false;
    std::string type;
    std::string dump;
    std::string cursor;
    std::string wav;
    bool screenshot = false;
};

bool ParseArguments(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--dir" && hasValue) {
            o.dir = argv[++i];
        } else if (arg == "--seconds" && hasValue) {
            char* end = nullptr;
            o.seconds = std::strtod(argv[++i], &end);
            if (*end != '\0' || !(o.seconds >= 0) || o.seconds > 1e6) return false;
        } else if (arg == "--realtime") {
            o.realtime = true;
        } else if (arg == "--type" && hasValue) {
            o.type = argv[++i];
        } else if (arg == "--dump" && hasValue) {
            o.dump = argv[++i];
        } else if (arg == "--cursor" && hasValue) {
            o.cursor = argv[++i];
        } else if (arg == "--wav" && hasValue) {
            o.wav = argv[++i];
        } else if (arg == "--screenshot") {
            o.screenshot = true;
        } else {
            return false;
        }
    }
    return true;
}

bool WriteDump(const Machine& m, const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(m.MainRam.data(), 1, m.MainRam.size(), f) == m.MainRam.size();
    ok = std::fwrite(m.VideoRam.data(), 1, m.VideoRam.size(), f) == m.VideoRam.size() && ok;
    return std::fclose(f) == 0 && ok;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseArguments(argc, argv, options)) {
        std::fputs(Usage, stderr);
        return 2;
    }
    std::vector<KeyStroke> keys;
    if (!TypeText(options.type, keys)) {
        std::fprintf(stderr, "vokrel-headless: --type takes letters, digits, space and Return only\n");
        return 2;
    }
    std::error_code error;
    const std::filesystem::path dir = std::filesystem::absolute(options.dir, error);
    if (error || !std::filesystem::is_directory(dir, error)) {
        std::fprintf(stderr, "vokrel-headless: %s is not a directory\n", options.dir.c_str());
        return 2;
    }

    std::vector<CursorStep> cursorSteps;
    std::string cursorError;
    if (!options.cursor.empty() &&
        !LoadCursorScript(options.cursor, double(TStatesPerSecond), cursorSteps, cursorError)) {
        std::fprintf(stderr, "vokrel-headless: --cursor %s: %s\n", options.cursor.c_str(),
                     cursorError.c_str());
        return 2;
    }
    ScriptedPointer pointer(std::move(cursorSteps));
    HeadlessAudio audio; // takes every buffer at once, so nothing is dropped
    if (!options.wav.empty() && !audio.StartWav(options.wav)) {
        std::fprintf(stderr, "vokrel-headless: cannot write %s\n", options.wav.c_str());
        return 2;
    }

    auto machine = std::make_unique<Machine>();
    Machine& m = *machine;
    HeadlessHost host;
    m.platform.host = &host;
    m.platform.pointer = &pointer; // with no script the cursor stays outside the window
    if (!options.wav.empty()) m.platform.audio = &audio;
    m.Pacing = options.realtime;

    std::string startDirectory = dir.lexically_normal().string();
    if (startDirectory.size() > 1 && startDirectory.back() == '/') startDirectory.pop_back();
    const auto wallStart = std::chrono::steady_clock::now();
    StartMachine(m, startDirectory);
    const uint64_t end = uint64_t(options.seconds * double(TStatesPerSecond));
    KeyTyper typer(keys);
    while (m.TotalTStates < end) {
        RunUntil(m, std::min(end, typer.NextEventAt()));
        typer.Apply(m);
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    EmulationStop(m);
    if (options.screenshot) SaveScreenshot(m);

    int status = 0;
    if (!options.dump.empty() && !WriteDump(m, options.dump)) {
        std::fprintf(stderr, "vokrel-headless: cannot write %s\n", options.dump.c_str());
        status = 1;
    }
    if (!options.wav.empty() && !audio.WavOk()) {
        std::fprintf(stderr, "vokrel-headless: cannot write %s\n", options.wav.c_str());
        status = 1;
    }
    const double guest = double(m.TotalTStates) / double(TStatesPerSecond);
    std::printf("frames=%llu tstates=%llu guest_seconds=%.6f wall_seconds=%.6f speed=%.2f\n",
                static_cast<unsigned long long>(m.FramesCompleted),
                static_cast<unsigned long long>(m.TotalTStates), guest, wall, wall > 0 ? guest / wall : 0.0);
    return status;
}
