// A machine started as the program starts it, on a copy of the ready-made run directory (our
// firmware, its emu.ini with the SD interface and the GameCard, the demo card), `settings`
// appended to that emu.ini, run unpaced. Also there: other.img, a card of the demo card's size
// that no setting names until a test's settings do.
#pragma once

#include "core/emulation.h"
#include "core/keyboard.h"
#include "core/machine.h"
#include "core/program_start.h"
#include "platform/headless/headless_host.h"
#include "support/temp_dir.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace vokrel::test {

struct RunDirMachine {
    TempDir dir;
    HeadlessHost host{false};
    std::unique_ptr<Machine> machine = std::make_unique<Machine>();
    Machine& m = *machine;

    explicit RunDirMachine(const std::string& settings = "") {
        for (const auto& entry : std::filesystem::directory_iterator(VOKREL_RUN_DIR))
            std::filesystem::copy(entry.path(), dir.path() / entry.path().filename());
        std::filesystem::copy(dir / "vokrel-demo.img", dir / "other.img");
        if (!settings.empty()) std::ofstream(dir / "emu.ini", std::ios::app) << settings;
        m.platform.host = &host;
        m.Pacing = false;
        StartMachine(m, dir.str());
    }
    ~RunDirMachine() { EmulationStop(m); }

    void Run(double seconds) { RunUntil(m, m.TotalTStates + uint64_t(seconds * TStatesPerSecond)); }
    // A key pressed and let go, a tenth of a second each.
    void Type(int key) {
        KeyboardEvent(m, key, 0, KeyMessage::KeyDown);
        Run(0.1);
        KeyboardEvent(m, key, 0, KeyMessage::KeyUp);
        Run(0.1);
    }
};

} // namespace vokrel::test
