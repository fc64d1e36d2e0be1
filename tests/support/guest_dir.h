// A start directory for vokrel-headless whose system ROM is one of our assembled guest programs:
// the program is the low half of the system ROM, the high half and the extension ROM are empty
// images, and further emu.ini lines can be added.
#pragma once

#include "support/run_tool.h"
#include "support/temp_dir.h"

#include <filesystem>
#include <string>
#include <vector>

namespace vokrel::test {

class GuestDir : public TempDir {
public:
    // `rom` is a file of VOKREL_GUEST_DIR; `settings` is appended to emu.ini as it stands.
    explicit GuestDir(const std::string& rom, const std::string& settings = "") {
        std::filesystem::copy_file(std::string(VOKREL_GUEST_DIR) + "/" + rom, path() / rom);
        Write("empty.bin", std::string());
        Write("emu.ini",
              "SysLowROMfile = " + rom + "\nSysHighROMfile = empty.bin\nExtROMfile = empty.bin\n" + settings);
    }

    // Runs vokrel-headless on this start directory with the given further arguments.
    ToolResult Run(std::vector<std::string> args) const {
        args.insert(args.begin(), {"--dir", str()});
        return RunTool("vokrel-headless", args);
    }
};

} // namespace vokrel::test
