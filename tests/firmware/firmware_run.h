// Runs the firmware end to end: a copy of the ready-to-run directory in a temporary start
// directory, vokrel-headless with typing, cursor script and recordings, and the screen read back
// as text with the firmware's own font, from the video RAM and from the screenshot.
#pragma once

#include "support/run_tool.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vokrel::fwtest {

constexpr size_t MainRamSize = 65536;
constexpr int ScreenColumns = 64;
constexpr int ScreenRows = 32;

// The character set as the build made it: glyphs for 20h..7Fh, then the Hungarian letters, whose
// code page 1250 codes follow the glyphs.
class Font {
public:
    Font();
    // The text of an 8-line cell (a cell shown inverted, as under the cursor, counts as well);
    // only the first `lines` lines are compared. "\u25a1" when no glyph matches.
    std::string Decode(const std::array<uint8_t, 8>& cell, int lines = 8) const;
    std::array<uint8_t, 8> Glyph(char32_t c) const;

private:
    std::vector<std::array<uint8_t, 8>> glyphs_;
    std::vector<std::string> texts_; // UTF-8 text of each glyph
};

// The 32 text rows of the console, trailing blanks removed.
using ScreenText = std::vector<std::string>;

// From the video RAM (the bitmap of 256 lines of 64 bytes), in video RAM order: after the console
// has scrolled, the screen's top row is not the first.
ScreenText TextFromVideoRam(const Font& font, const uint8_t* videoRam);
// From a screenshot of the console (white on blue), in screen order.
ScreenText TextFromScreenshot(const Font& font, const std::vector<uint8_t>& bmp);

// The colour index of picture pixel (x, y) (512 x 256, in the two-colour mode's pixels) in a
// screenshot, and the set of colour indices inside the picture.
uint8_t PicturePixel(const std::vector<uint8_t>& bmp, int x, int y);
std::vector<bool> PictureColours(const std::vector<uint8_t>& bmp);

// What a run does, set in a chain: RunOptions().Seconds(2).Type("HELP\\n").
struct RunOptions {
    double seconds = 1.5;
    std::string type;              // typed from guest second 1
    std::string cursor;            // a cursor script, written to a file
    std::string extraSettings;     // lines appended to emu.ini
    std::string events;            // an event script, written to a file
    std::vector<std::string> args; // more arguments for vokrel-headless
    bool wav = false;

    RunOptions& Seconds(double s) { return seconds = s, *this; }
    RunOptions& Type(std::string t) { return type = std::move(t), *this; }
    RunOptions& Cursor(std::string c) { return cursor = std::move(c), *this; }
    RunOptions& Settings(std::string s) { return extraSettings = std::move(s), *this; }
    RunOptions& Events(std::string e) { return events = std::move(e), *this; }
    RunOptions& Args(std::vector<std::string> a) { return args = std::move(a), *this; }
    RunOptions& Wav() { return wav = true, *this; }
};

struct RunResult {
    test::ToolResult tool;
    std::vector<uint8_t> dump; // MainRam, then VideoRam
    std::vector<uint8_t> screenshot;
    std::vector<uint8_t> wav;
    const uint8_t* MainRam() const { return dump.data(); }
    const uint8_t* VideoRam() const { return dump.data() + MainRamSize; }
};

// A start directory holding a copy of the ready-to-run directory.
class FirmwareDir {
public:
    FirmwareDir();
    const test::TempDir& dir() const { return dir_; }
    RunResult Run(const RunOptions& options);

private:
    test::TempDir dir_;
};

// Guest seconds that typing `text` takes, from second 1, plus time for the last command.
double TypingSeconds(const std::string& text, double afterwards = 0.5);

// The samples of a WAV file's data chunk; empty when there is none.
std::vector<uint8_t> WavSamples(const std::vector<uint8_t>& wav);

// True when some row equals `line`.
bool HasLine(const ScreenText& screen, const std::string& line);
std::string Dump(const ScreenText& screen);

} // namespace vokrel::fwtest
