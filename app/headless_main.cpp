// vokrel-headless: runs the machine exactly as the desktop program does, without a window or a
// sound device, for a given stretch of guest time, and reports what happened. Tests and tools
// drive the emulator through it.
#include "app/command_line.h"
#include "app/stop_signals.h"
#include "app/typing.h"
#include "core/emulation.h"
#include "core/image_loader.h"
#include "core/machine.h"
#include "core/program_start.h"
#include "platform/headless/headless_audio.h"
#include "platform/headless/headless_host.h"
#include "platform/headless/headless_pointer.h"
#include "video/screenshot.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

using namespace vokrel;

namespace {

constexpr double MaxSeconds = 1e6;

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

// The options, their values and their help texts. A value given twice takes the later one, so a
// script can put defaults first and let its caller override them.
void DescribeOptions(CLI::App& app, Options& o) {
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.add_option("--dir", o.dir, "start directory (emu.ini, ROM images, screen.bmp); default: current")
        ->type_name("DIR");
    AddNumberOption(app, "--seconds", o.seconds, 0, MaxSeconds, "guest seconds to run (default 10)")
        ->type_name("S");
    app.add_flag("--realtime", o.realtime, "pace to real time as the desktop program does");
    app.add_option("--type", o.type,
                   "from guest second 1, type TEXT (letters, digits, space, \\n for Return)")
        ->type_name("TEXT");
    app.add_option("--dump", o.dump, "at the end, write MainRam (65,536 bytes) then VideoRam (16,384 bytes)")
        ->type_name("FILE");
    app.add_option("--cursor", o.cursor,
                   "replay the host cursor and mouse buttons from FILE (lines of\n"
                   "\"<guest seconds> <x> <y> [L][R]\" or \"<guest seconds> out [L][R]\")")
        ->type_name("FILE");
    app.add_option("--wav", o.wav, "write every buffer handed to the sound device, in order, as a WAV file")
        ->type_name("FILE");
    app.add_flag("--screenshot", o.screenshot,
                 "at the end, save the picture as screen.bmp in the start directory");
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
    CLI::App app{
        "Runs the machine as the desktop program does, without a window or a sound device, for a\n"
        "stretch of guest time, then prints\n"
        "  frames=N tstates=N guest_seconds=S wall_seconds=S speed=X\n"
        "Message boxes become lines \"[caption] text\" on standard error. Exit status: 0; 1 when an\n"
        "output file could not be written; 2 for bad arguments; 130 or 143 when SIGINT or SIGTERM\n"
        "ended the run, which still finishes as at its normal end.",
        "vokrel-headless"};
    DescribeOptions(app, options);
    if (const auto status = ParseCommandLine(app, argc, argv)) return *status;

    std::vector<KeyStroke> keys;
    if (!TypeText(options.type, keys)) {
        std::fprintf(stderr, "vokrel-headless: --type takes letters, digits, space and Return only\n");
        return ExitUsage;
    }
    std::error_code error;
    const std::filesystem::path dir = std::filesystem::absolute(options.dir, error);
    if (error || !std::filesystem::is_directory(dir, error)) {
        std::fprintf(stderr, "vokrel-headless: %s is not a directory\n", options.dir.c_str());
        return ExitUsage;
    }

    std::vector<CursorStep> cursorSteps;
    std::string cursorError;
    if (!options.cursor.empty() &&
        !LoadCursorScript(options.cursor, double(TStatesPerSecond), cursorSteps, cursorError)) {
        std::fprintf(stderr, "vokrel-headless: --cursor %s: %s\n", options.cursor.c_str(),
                     cursorError.c_str());
        return ExitUsage;
    }
    ScriptedPointer pointer(std::move(cursorSteps));
    // A --wav pipe whose reader has gone makes writes fail (reported at the end), not the process.
    std::signal(SIGPIPE, SIG_IGN);
    HeadlessAudio audio; // takes every buffer at once, so nothing is dropped
    if (!options.wav.empty() && !audio.StartWav(options.wav)) {
        std::fprintf(stderr, "vokrel-headless: cannot write %s\n", options.wav.c_str());
        return ExitUsage;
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
    StopOnSignals(m.EmulationRunning); // a signal from here on ends the loop below
    StartMachine(m, startDirectory);
    // Only the emulation itself counts for the speed, not the settings and images loaded above.
    const auto wallStart = std::chrono::steady_clock::now();
    const uint64_t end = uint64_t(options.seconds * double(TStatesPerSecond));
    KeyTyper typer(keys);
    while (StopSignal() == 0 && m.TotalTStates < end) {
        RunUntil(m, std::min(end, typer.NextEventAt()));
        typer.Apply(m);
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    EmulationStop(m); // SD images flushed and closed, the WAV file completed

    int status = 0;
    const auto failed = [&status](const std::string& path) {
        std::fprintf(stderr, "vokrel-headless: cannot write %s\n", path.c_str());
        status = 1;
    };
    if (options.screenshot && !SaveScreenshot(m)) failed(StartPath(m, ScreenshotFileName));
    if (!options.dump.empty() && !WriteDump(m, options.dump)) failed(options.dump);
    if (!options.wav.empty() && !audio.WavOk()) failed(options.wav);
    const double guest = double(m.TotalTStates) / double(TStatesPerSecond);
    std::printf("frames=%llu tstates=%llu guest_seconds=%.6f wall_seconds=%.6f speed=%.2f\n",
                static_cast<unsigned long long>(m.FramesCompleted),
                static_cast<unsigned long long>(m.TotalTStates), guest, wall, wall > 0 ? guest / wall : 0.0);
    if (const int signal = StopSignal()) return SignalExitStatus(signal);
    return status;
}
