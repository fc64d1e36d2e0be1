// vokrel-headless: runs the machine exactly as the desktop program does, without a window or a
// sound device, for a given stretch of guest time, and reports what happened. Tests and tools
// drive the emulator through it.
#include "app/command_line.h"
#include "app/event_script.h"
#include "app/stop_signals.h"
#include "app/typing.h"
#include "cards/sd_card.h"
#include "cards/sd_interface.h"
#include "core/emulation.h"
#include "core/image_loader.h"
#include "core/machine.h"
#include "core/program_start.h"
#include "core/rewind.h"
#include "core/snapshot.h"
#include "core/symbols.h"
#include "core/trace.h"
#include "platform/headless/headless_audio.h"
#include "platform/headless/headless_host.h"
#include "platform/headless/headless_pointer.h"
#include "platform/utf8.h"
#include "video/screenshot.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

using namespace vokrel;

namespace {

// Upper bound of --seconds, the same cap ParseSeconds puts on script times.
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
    std::string events;
    std::string loadSnapshot;
    std::string saveSnapshot;
    std::vector<std::string> breaks;
    std::string symbols;
    std::string trace;
    // Default for --trace-count, used only when --trace names a file.
    uint64_t traceCount = 1'000'000;
    // Zero means no rewind check. The range check on --rewind-check only lets 1 up to RewindDepth
    // through.
    uint64_t rewindCheck = 0;
};

// The options, their values and their help texts. A value given twice takes the later one, so a
// script can put defaults first and let its caller override them.
void DescribeOptions(CLI::App& app, Options& o) {
    // TakeLast applies to each option added after it. --break overrides it with TakeAll so that
    // every occurrence is kept.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    // NonEmptyName refuses "--dir=" instead of treating it as the option being left out.
    app.add_option("--dir", o.dir, "start directory (emu.ini, ROM images, screen.bmp); default: current")
        ->check(NonEmptyName())
        ->type_name("DIR");
    AddNumberOption(app, "--seconds", o.seconds, 0, MaxSeconds, "guest seconds to run (default 10)")
        ->type_name("S");
    app.add_flag("--realtime", o.realtime, "pace to real time as the desktop program does");
    app.add_option("--type", o.type,
                   "from guest second 1 of the run, type TEXT as a Hungarian keyboard types it\n"
                   "(\\n for Return)")
        ->type_name("TEXT");
    app.add_option("--events", o.events,
                   "run the timed event script FILE (lines of \"<guest seconds> <action>\": type,\n"
                   "key, reset, tape, sd, mono, screenshot, snapshot, break, trace)")
        ->check(NonEmptyName())
        ->type_name("FILE");
    app.add_option("--load-snapshot", o.loadSnapshot,
                   "before the run, put the machine back as the snapshot FILE holds it")
        ->check(NonEmptyName())
        ->type_name("FILE");
    app.add_option("--save-snapshot", o.saveSnapshot,
                   "at the end of the run, save a snapshot of the machine to FILE")
        ->check(NonEmptyName())
        ->type_name("FILE");
    // RewindDepth bounds how many seconds back the check may step.
    AddCountOption(app, "--rewind-check", o.rewindCheck,
                   "keep a snapshot a second as the desktop program does; at the end of the run,\n"
                   "step back N seconds (1..60), run to the same moment and compare the machines\n"
                   "(exit 1 when they differ); the sound and pictures of that second run are not kept")
        ->check(CLI::Range(uint64_t(1), uint64_t(RewindDepth)))
        ->type_name("N");
    app.add_option("--dump", o.dump, "at the end, write MainRam (65,536 bytes) then VideoRam (16,384 bytes)")
        ->check(NonEmptyName())
        ->type_name("FILE");
    app.add_option("--cursor", o.cursor,
                   "replay the host cursor and mouse buttons from FILE (lines of\n"
                   "\"<guest seconds> <x> <y> [L][R]\" or \"<guest seconds> out [L][R]\")")
        ->check(NonEmptyName())
        ->type_name("FILE");
    app.add_option("--wav", o.wav, "write every buffer handed to the sound device, in order, as a WAV file")
        ->check(NonEmptyName())
        ->type_name("FILE");
    app.add_flag("--screenshot", o.screenshot,
                 "at the end, save the picture as screen.bmp in the start directory");
    // Several --break options collect into o.breaks, each parsed later against the symbol table.
    app.add_option("--break", o.breaks,
                   "end the run before the instruction at ADDR runs, when COND holds (repeatable);\n"
                   "prints \"break PC=... tstates=N\" and writes --dump, --screenshot and\n"
                   "--save-snapshot of that moment")
        ->type_name("ADDR[:COND]")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_option("--symbols", o.symbols,
                   "names for the addresses of --break and the event script (pasmo, sdcc .noi/.map,\n"
                   "z88dk .map or \"ADDRESS NAME\" lines)")
        ->check(NonEmptyName())
        ->type_name("FILE");
    app.add_option("--trace", o.trace,
                   "write a line per instruction run (address, bytes, instruction, registers, T-states)")
        ->check(NonEmptyName())
        ->type_name("FILE");
    AddCountOption(app, "--trace-count", o.traceCount,
                   "instructions --trace writes at most (default 1000000)")
        ->type_name("N");
}

// A snapshot of the run's machine, with the breakpoint of a restored snapshot armed in it as it
// was there: the run only leaves it unarmed.
bool SaveRunSnapshot(Machine& m, const std::string& path, bool breakpoint) {
    // The restored flag is stored only for the length of the save, so the file carries the state
    // that was loaded. It is cleared again afterwards, because this run must never stop on that
    // breakpoint.
    std::atomic<bool>& armed = m.debugger.BreakpointEnabled;
    armed.store(breakpoint);
    std::string error;
    const bool saved = SaveSnapshot(m, path, error);
    armed.store(false);
    if (!saved) std::fprintf(stderr, "vokrel-headless: %s\n", error.c_str());
    return saved;
}

// Carries out one step of the script on the machine; false when a file could not be written.
bool Apply(Machine& m, const EventScript& script, const ScriptStep& step, bool breakpoint) {
    // The view into the script is copied into a std::string, so that it can be passed on as a path
    // and given to fprintf through c_str.
    const std::string text(script.Text(step));
    switch (step.action) {
    case ScriptAction::Key: MatrixSetKey(m, step.keyCode, step.on); break;
    case ScriptAction::Reset: RequestReset(m); break;
    case ScriptAction::Tape: LoadCasFile(m, text); break;
    case ScriptAction::Mono: m.MonoDisplay.store(step.on, std::memory_order_relaxed); break;
    case ScriptAction::Sd: {
        // Only the chosen socket's entries are filled. The mask 1u << socket (2 for socket 1)
        // makes SdSocketsApply change that socket alone.
        std::array<std::string, 2> paths;
        std::array<int32_t, 2> types{};
        paths[step.socket] = text;
        types[step.socket] = text.empty() ? SdSocketEmpty : SdSocketImage;
        SdSocketsApply(m, paths, types, 1u << step.socket);
        break;
    }
    case ScriptAction::Screenshot:
        // Writes whatever the frame buffer holds at this moment, in grey or colour as MonoDisplay
        // says.
        if (!WriteScreenshot(text, m.display.FrameBuffer->data(), m.MonoDisplay.load())) {
            std::fprintf(stderr, "vokrel-headless: cannot write %s\n", text.c_str());
            return false;
        }
        break;
    case ScriptAction::Snapshot: return SaveRunSnapshot(m, text, breakpoint);
    // keyCode was set by the parser to the index of this step's breakpoint.
    case ScriptAction::Break: AddBreakpoint(m, script.breakpoints[size_t(step.keyCode)]); break;
    case ScriptAction::Trace: {
        std::string error;
        if (!DebuggerStartTrace(m, text, step.count, error)) {
            std::fprintf(stderr, "vokrel-headless: cannot write %s\n", text.c_str());
            return false;
        }
        break;
    }
    // Type steps reach Apply only if the timeline hands them out as steps. It does not, because
    // NextOf keeps them out of the step cursor.
    case ScriptAction::Type: break; // typed by the timeline
    }
    return true;
}

bool WriteDump(const Machine& m, const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(m.MainRam.data(), 1, m.MainRam.size(), f) == m.MainRam.size();
    // The second write is tried even after the first fails. `&& ok` keeps an earlier failure from
    // being lost.
    ok = std::fwrite(m.VideoRam.data(), 1, m.VideoRam.size(), f) == m.VideoRam.size() && ok;
    // fclose is checked, since buffered data may only fail to reach the file when the file is
    // closed.
    return std::fclose(f) == 0 && ok;
}

// Steps back `seconds` and runs to the moment it stepped back from: the machine must be the one it
// was. The sound device is closed first, so that the second run's samples go nowhere.
bool RewindCheck(Machine& m, uint64_t seconds) {
    SoundClose(m);
    // With frames cleared and sound closed, the second run's pictures and samples are not kept.
    m.platform.frames = nullptr;
    const uint64_t end = m.TotalTStates;
    // The machine state at the original end point, to compare against after the rerun.
    const auto before = std::make_unique<GuestState>(m);
    std::string error;
    const uint64_t back = RewindStep(m, seconds * TStatesPerSecond, error);
    // RewindStep returns how many T-states it actually stepped back. Zero means no snapshot was
    // old enough.
    if (back == 0) {
        std::fprintf(stderr, "vokrel-headless: --rewind-check: no snapshot %llu s old to step back to%s%s\n",
                     static_cast<unsigned long long>(seconds), error.empty() ? "" : ": ", error.c_str());
        return false;
    }
    // Runs forward again to exactly the T-state where the first run ended.
    RunUntil(m, end);
    // FirstDifference returns an empty string when the two states match, or a description of the
    // first field that differs.
    const std::string difference = FirstDifference<GuestState>(*before, m);
    std::fprintf(stderr, "vokrel-headless: --rewind-check: stepped back %.3f s and ran on: %s%s\n",
                 double(back) / double(TStatesPerSecond),
                 difference.empty() ? "the same machine" : "differs at ", difference.c_str());
    return difference.empty();
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    CLI::App app{
        "Runs the machine as the desktop program does, without a window or a sound device, for a\n"
        "stretch of guest time, then prints\n"
        "  frames=N tstates=N guest_seconds=S wall_seconds=S speed=X\n"
        "Message boxes become lines \"[caption] text\" on standard error. Exit status: 0; 1 when an\n"
        "output file could not be written or --rewind-check found a difference; 2 for bad arguments;\n"
        "130 or 143 when SIGINT or SIGTERM ended the run, which still finishes as at its normal end.",
        "vokrel-headless"};
    DescribeOptions(app, options);
    if (const auto status = ParseCommandLine(app, argc, argv)) return *status;

    std::string bad;
    // The --type text is checked before any machine is set up, so a bad character ends the run
    // with status 2 and no output files.
    if (!TypeText(options.type, &bad)) {
        std::fprintf(stderr, "vokrel-headless: --type: the guest keyboard has no key for \"%s\"\n",
                     EscapedForMessage(bad).c_str());
        return ExitUsage;
    }
    SymbolTable symbols;
    std::string symbolError;
    // The symbols are loaded before --break and --events are parsed, since both may resolve names
    // through this table.
    if (!options.symbols.empty() && !symbols.Load(options.symbols, symbolError)) {
        std::fprintf(stderr, "vokrel-headless: --symbols %s: %s\n", options.symbols.c_str(),
                     symbolError.c_str());
        return ExitUsage;
    }
    std::vector<Breakpoint> breaks;
    for (const std::string& text : options.breaks) {
        Breakpoint b;
        std::string error;
        if (!ParseBreakText(text, &symbols, b, error)) {
            std::fprintf(stderr, "vokrel-headless: --break %s: %s\n", EscapedForMessage(text).c_str(),
                         error.c_str());
            return ExitUsage;
        }
        breaks.push_back(std::move(b));
    }
    EventScript script;
    std::string scriptError;
    if (!options.events.empty() && !LoadEventScript(options.events, script, scriptError, &symbols)) {
        std::fprintf(stderr, "vokrel-headless: --events %s: %s\n", options.events.c_str(),
                     scriptError.c_str());
        return ExitUsage;
    }
    std::error_code error;
    // The directory is made absolute first; anything that is not an existing directory is a usage
    // error.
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
    // The audio sink is attached only with --wav; otherwise m.platform.audio is left as it stands.
    if (!options.wav.empty()) m.platform.audio = &audio;
    m.Pacing = options.realtime;
    m.debugger.HoldOnStop = false; // a breakpoint ends the run

    // Normalised, with a trailing slash dropped except for the root itself, so "/tmp/x/." becomes
    // "/tmp/x".
    std::string startDirectory = dir.lexically_normal().string();
    if (startDirectory.size() > 1 && startDirectory.back() == '/') startDirectory.pop_back();
    StopOnSignals(m.EmulationRunning); // a signal from here on ends the loop below
    StartMachine(m, startDirectory);
    // The runner has no debugger to release a machine held at a breakpoint: a restored snapshot's
    // breakpoint is left unarmed for the run (and armed again in the snapshots the run saves).
    bool breakpoint = false;
    if (!options.loadSnapshot.empty()) {
        std::string error;
        std::vector<std::string> notes;
        if (!LoadSnapshot(m, options.loadSnapshot, error, &notes)) {
            std::fprintf(stderr, "vokrel-headless: --load-snapshot %s: %s\n", options.loadSnapshot.c_str(),
                         error.c_str());
            EmulationStop(m);
            return ExitUsage;
        }
        for (const std::string& note : notes) { // a socket left empty
            std::fprintf(stderr, "vokrel-headless: --load-snapshot %s: %s\n", options.loadSnapshot.c_str(),
                         note.c_str());
        }
        // exchange reads the restored flag and disarms it in one step. Its old value is kept so
        // that saved snapshots can arm it again.
        breakpoint = m.debugger.BreakpointEnabled.exchange(false);
        if (breakpoint) {
            std::fprintf(stderr,
                         "vokrel-headless: --load-snapshot %s: its breakpoint is not armed in this run "
                         "(the runner has no debugger)\n",
                         options.loadSnapshot.c_str());
        }
    }
    RewindState rewind;
    // The rewind state is attached only when the check is asked for.
    if (options.rewindCheck > 0) RewindAttach(m, &rewind);
    // The run's own guest time starts here, after a restored snapshot's: its length, the typing,
    // the event script and the cursor script count from it.
    const uint64_t start = m.TotalTStates;
    const uint64_t startFrames = m.FramesCompleted;
    pointer.SetTimeOrigin(start);
    // typedAt is TStatesPerSecond, i.e. --type starts one guest second after `start`. All timeline
    // times are relative to `start`.
    ScriptTimeline timeline(script, options.type, TStatesPerSecond);
    // The breakpoints are added after any snapshot load.
    for (Breakpoint& b : breaks) AddBreakpoint(m, std::move(b));
    if (!options.trace.empty()) {
        std::string error;
        if (!DebuggerStartTrace(m, options.trace, options.traceCount, error)) {
            std::fprintf(stderr, "vokrel-headless: cannot write %s\n", options.trace.c_str());
            EmulationStop(m);
            return ExitUsage;
        }
    }

    int status = 0;
    // Only the emulation itself counts for the speed, not the settings and images loaded above.
    const auto wallStart = std::chrono::steady_clock::now();
    // For example, --seconds 2.5 ends the run at start + 2.5 × TStatesPerSecond, truncated to a
    // whole T-state.
    const uint64_t end = start + uint64_t(options.seconds * double(TStatesPerSecond));
    for (;;) {
        KeyEventAt key{};
        const ScriptStep* step = nullptr;
        // Everything due is applied before the machine runs again, including several events at the
        // same time.
        while (timeline.TakeDue(m.TotalTStates - start, key, step)) {
            if (!step) KeyboardEvent(m, key.virtualKey, key.flags, key.message);
            if (step && !Apply(m, script, *step, breakpoint)) status = 1;
        }
        // The stop test comes after draining, so events due exactly at the end are still applied.
        // With --seconds 0, only the events at time 0 happen.
        if (StopSignal() != 0 || m.TotalTStates >= end) break;
        const uint64_t next = timeline.NextAt();
        // next is relative to start. Never is UINT64_MAX, which falls through to `end`. With start
        // 1000, end 11000 and next 500, the machine runs until 1500.
        RunUntil(m, next < end - start ? start + next : end);
        if (m.debugger.DebugStopped.load()) break; // a breakpoint ended the run
    }
    // Read here, before the snapshot save and the rewind check run the machine further.
    const bool broke = m.debugger.DebugStopped.load();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    // The snapshot is saved before the rewind check, so it holds the machine as the run left it.
    if (!options.saveSnapshot.empty() && !SaveRunSnapshot(m, options.saveSnapshot, breakpoint)) status = 1;
    // After a signal, the rewind check is skipped, so the exit comes quickly.
    if (options.rewindCheck > 0 && StopSignal() == 0 && !RewindCheck(m, options.rewindCheck)) status = 1;
    EmulationStop(m); // SD images flushed and closed, the WAV file completed

    // Reports the failed file and marks the run as failed, without stopping the steps that remain.
    const auto failed = [&status](const std::string& path) {
        std::fprintf(stderr, "vokrel-headless: cannot write %s\n", path.c_str());
        status = 1;
    };
    // SaveScreenshot writes into the start directory, so the failure message names that path.
    if (options.screenshot && !SaveScreenshot(m)) failed(StartPath(m, ScreenshotFileName));
    if (!options.dump.empty() && !WriteDump(m, options.dump)) failed(options.dump);
    if (!options.wav.empty() && !audio.WavOk()) failed(options.wav);
    // The run's own figures: from its start, after a restored snapshot's time.
    const uint64_t tstates = m.TotalTStates - start;
    if (broke)
        std::printf("break %s tstates=%llu\n", RegisterLine(m.cpu).c_str(),
                    static_cast<unsigned long long>(tstates));
    const double guest = double(tstates) / double(TStatesPerSecond);
    std::printf("frames=%llu tstates=%llu guest_seconds=%.6f wall_seconds=%.6f speed=%.2f\n",
                static_cast<unsigned long long>(m.FramesCompleted - startFrames),
                static_cast<unsigned long long>(tstates), guest, wall, wall > 0 ? guest / wall : 0.0);
    // A signal's status takes precedence over the status 1 of a failed output file.
    if (const int signal = StopSignal()) return SignalExitStatus(signal);
    return status;
}
