// vokrel: the desktop program.
//
//   vokrel [--dir DIR | --user-dir] [FILE]   (FILE: .cas, .img or .snap)
#include "app/command_line.h"
#include "ui/desktop_program.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace {

// A tape file, a disk image or a snapshot, told by its extension in any case.
std::string OpenableFile(std::string& path) {
    // extension() keeps the dot, so "game.CAS" gives ".CAS"; a path with no extension gives an
    // empty string and is refused.
    std::string extension = std::filesystem::path(path).extension().string();
    // Lowercased so that ".CAS" or ".Img" match the checks below.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    // For a CLI11 validator, an empty string accepts the value and any other text is the error
    // shown.
    return extension == ".cas" || extension == ".img" || extension == ".snap"
               ? std::string()
               : path + " is not a .cas, .img or .snap file";
}

} // namespace

int main(int argc, char** argv) {
    vokrel::DesktopOptions options;
    CLI::App cli{"Vokrel: an emulator of an 8-bit Z80 home computer.", "vokrel"};
    auto* dir =
        cli.add_option("--dir", options.dir,
                       "Start directory: emu.ini, the ROM images it names, screen.bmp (default: the current "
                       "one)");
    dir->check(CLI::ExistingDirectory);
    // The flag excludes --dir, so giving both is a parse error.
    cli.add_flag(
           "--user-dir", options.userDir,
           "Start in the per-user directory ($XDG_DATA_HOME/vokrel), filled with the firmware on first start")
        ->excludes(dir);
    // A positional argument: it must exist first, and only then is its extension checked.
    cli.add_option(
           "FILE", options.file,
           "A tape file (.cas) to load, a disk image (.img) for SD socket 0, or a snapshot (.snap) to "
           "restore")
        ->check(CLI::ExistingFile)
        ->check(CLI::Validator(OpenableFile, "", "tape, image or snapshot"));
    // When parsing yields a status (help, a parse error), the program exits with it and no window
    // opens.
    if (const auto status = vokrel::ParseCommandLine(cli, argc, argv)) return *status;
    return vokrel::RunDesktopProgram(argc, argv, options);
}
