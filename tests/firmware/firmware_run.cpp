/*
 * Gives the firmware tests two things: a way to read text and colours back from a finished run,
 * and a way to launch one. Font loads the glyphs and their names from vokrel-font.bin. Its Decode
 * turns 8-line cells back into text, whether the cells come from video RAM (64 bytes per pixel
 * line) or from the 592 x 512 screenshot, where each picture line fills two frame rows.
 * FirmwareDir gives each test a private copy of the run directory. Its Run builds the
 * vokrel-headless command line from RunOptions, then reads back the RAM dump, the screenshot and
 * an optional WAV. TypingSeconds sizes a run so the typed keys have time to land.
 */
#include "firmware_run.h"

#include <cstring>
#include <fstream>
#include <sstream>

namespace vokrel::fwtest {

namespace {

// The Hungarian letters by their code page 1250 codes.
struct Letter {
    uint8_t code;
    const char* text;
};
// Names the glyphs that follow the ASCII ones. Each such glyph carries a code byte, which is
// looked up here.
constexpr Letter HungarianLetters[] = {
    {0xE1, "á"}, {0xE9, "é"}, {0xED, "í"}, {0xF3, "ó"}, {0xF6, "ö"}, {0xF5, "ő"},
    {0xFA, "ú"}, {0xFC, "ü"}, {0xFB, "ű"}, {0xC1, "Á"}, {0xC9, "É"}, {0xCD, "Í"},
    {0xD3, "Ó"}, {0xD6, "Ö"}, {0xD5, "Ő"}, {0xDA, "Ú"}, {0xDC, "Ü"}, {0xDB, "Ű"},
};
// Covers codes 0x20 to 0x7F, one glyph each.
constexpr int AsciiGlyphs = 96;
// Returned for any cell that matches no glyph.
constexpr const char* Unknown = "\u25a1";

// Where the console's picture lies in the 592 x 512 frame: the 50 Hz raster draws five border
// characters before the first displayed one, and its first displayed line is the second visible
// one; every line fills two rows.
constexpr int PictureLeft = 40;
constexpr int PictureTop = 2;
// 592 = 512 + 2 × 40, so the picture sits between equal borders.
constexpr int FrameWidth = 592;
constexpr int FrameHeight = 512;
// Only pixels of this colour index count as set bits when a screenshot is decoded.
constexpr uint8_t ConsoleInk = 15;

const uint8_t* Pixels(const std::vector<uint8_t>& bmp) {
    // Pixel data is taken as one byte per pixel after a 118-byte header, which is 118 + 303,104
    // bytes in all. On any other size the failure is recorded and null is returned.
    EXPECT_EQ(bmp.size(), 118u + FrameWidth * FrameHeight) << "not a screenshot";
    return bmp.size() == 118u + FrameWidth * FrameHeight ? bmp.data() + 118 : nullptr;
}

// Trailing blanks are dropped, so an empty screen row compares equal to "".
std::string TrimRight(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

} // namespace

Font::Font() {
    const auto bytes = test::ReadBytes(std::string(VOKREL_FIRMWARE_DIR) + "/vokrel-font.bin");
    const size_t count = AsciiGlyphs + std::size(HungarianLetters);
    // The file holds 114 glyphs of 8 bytes, followed by one code byte per Hungarian glyph, 912 +
    // 18 = 930 bytes. On a mismatch the font stays empty and every cell decodes as Unknown.
    if (bytes.size() != count * 8 + std::size(HungarianLetters)) {
        ADD_FAILURE() << "vokrel-font.bin has " << bytes.size() << " bytes";
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        std::array<uint8_t, 8> g{};
        std::copy(bytes.begin() + long(i * 8), bytes.begin() + long(i * 8 + 8), g.begin());
        glyphs_.push_back(g);
        if (i < AsciiGlyphs) {
            // Glyph i stands for character 0x20+i, so i=33 is 'A'.
            texts_.push_back(std::string(1, char(0x20 + i)));
            continue;
        }
        // For example, the code byte of glyph 96 sits at offset 912.
        const uint8_t code = bytes[count * 8 + i - AsciiGlyphs];
        std::string text = Unknown;
        for (const Letter& l : HungarianLetters) {
            if (l.code == code) text = l.text;
        }
        texts_.push_back(text);
    }
}

// Tries each glyph first as stored and then inverted, so reverse-video cells decode too. Only the
// first `lines` rows are compared, and the earliest matching glyph wins.
std::string Font::Decode(const std::array<uint8_t, 8>& cell, int lines) const {
    for (uint8_t invert : {0x00, 0xFF}) {
        for (size_t i = 0; i < glyphs_.size(); ++i) {
            bool same = true;
            for (int k = 0; k < lines && same; ++k) same = (cell[k] ^ invert) == glyphs_[i][k];
            if (same) return texts_[i];
        }
    }
    return Unknown;
}

std::array<uint8_t, 8> Font::Glyph(char32_t c) const {
    // Non-printable characters, and any character on an empty font, give an all-zero glyph.
    if (c >= 0x20 && c < 0x80 && size_t(c - 0x20) < glyphs_.size()) return glyphs_[c - 0x20];
    return {};
}

ScreenText TextFromVideoRam(const Font& font, const uint8_t* videoRam) {
    ScreenText screen;
    for (int row = 0; row < ScreenRows; ++row) {
        std::string text;
        for (int col = 0; col < ScreenColumns; ++col) {
            std::array<uint8_t, 8> cell{};
            // Line k of cell (row, col) is at byte (row*8+k)*64+col. For row 1, col 2 and k 0 that
            // is 514.
            for (int k = 0; k < 8; ++k) cell[k] = videoRam[(row * 8 + k) * 64 + col];
            text += font.Decode(cell);
        }
        screen.push_back(TrimRight(text));
    }
    return screen;
}

ScreenText TextFromScreenshot(const Font& font, const std::vector<uint8_t>& bmp) {
    ScreenText screen;
    const uint8_t* pixels = Pixels(bmp);
    if (!pixels) return screen;
    for (int row = 0; row < ScreenRows; ++row) {
        std::string text;
        for (int col = 0; col < ScreenColumns; ++col) {
            std::array<uint8_t, 8> cell{};
            int lines = 0;
            for (int k = 0; k < 8; ++k) {
                const int y = PictureTop + 2 * (row * 8 + k);
                if (y >= FrameHeight) break; // the last picture line lies below the window
                ++lines;
                for (int bit = 0; bit < 8; ++bit) {
                    const uint8_t index = pixels[y * FrameWidth + PictureLeft + col * 8 + bit];
                    if (index == ConsoleInk) cell[k] |= uint8_t(0x80 >> bit);
                }
            }
            text += font.Decode(cell, lines);
        }
        screen.push_back(TrimRight(text));
    }
    return screen;
}

uint8_t PicturePixel(const std::vector<uint8_t>& bmp, int x, int y) {
    const uint8_t* pixels = Pixels(bmp);
    // Reads the upper of the two frame rows for line y. Returns 0xFF when there is no valid
    // screenshot.
    return pixels ? pixels[(PictureTop + 2 * y) * FrameWidth + PictureLeft + x] : 0xFF;
}

std::vector<bool> PictureColours(const std::vector<uint8_t>& bmp) {
    std::vector<bool> seen(16);
    const uint8_t* pixels = Pixels(bmp);
    if (!pixels) return seen;
    for (int y = PictureTop; y < FrameHeight; ++y) {
        // & 15 folds the byte into the 16 flags. Both copies of each doubled line are scanned.
        for (int x = PictureLeft; x < PictureLeft + 512; ++x) seen[pixels[y * FrameWidth + x] & 15] = true;
    }
    return seen;
}

FirmwareDir::FirmwareDir() {
    // A recursive copy, so each test's changes to emu.ini and its output files stay private.
    std::filesystem::copy(VOKREL_RUN_DIR, dir_.path(), std::filesystem::copy_options::recursive);
}

std::vector<uint8_t> WavSamples(const std::vector<uint8_t>& wav) {
    // Skips the 12-byte RIFF header, then walks chunks of an id followed by a 32-bit size. A
    // 16-byte fmt chunk at 12 moves the walk to 36.
    size_t chunk = 12;
    while (chunk + 8 <= wav.size()) {
        uint32_t size = 0;
        std::memcpy(&size, &wav[chunk + 4], 4);
        if (std::memcmp(&wav[chunk], "data", 4) == 0) {
            // A data chunk that runs past the end, like a missing one, gives no samples.
            if (chunk + 8 + size > wav.size()) return {};
            return {wav.begin() + long(chunk + 8), wav.begin() + long(chunk + 8 + size)};
        }
        chunk += 8 + size;
    }
    return {};
}

RunResult FirmwareDir::Run(const RunOptions& options) {
    if (!options.extraSettings.empty()) {
        // Appended, so these settings follow those already in emu.ini.
        std::ofstream(dir_ / "emu.ini", std::ios::app) << options.extraSettings;
    }
    std::ostringstream seconds;
    seconds << options.seconds;
    std::vector<std::string> args = {"--dir",        dir_.str(), "--seconds",      seconds.str(),
                                     "--screenshot", "--dump",   dir_ / "dump.bin"};
    if (!options.type.empty()) args.insert(args.end(), {"--type", options.type});
    if (!options.cursor.empty()) {
        dir_.Write("cursor.txt", options.cursor);
        args.insert(args.end(), {"--cursor", dir_ / "cursor.txt"});
    }
    if (!options.events.empty()) {
        dir_.Write("events.txt", options.events);
        args.insert(args.end(), {"--events", dir_ / "events.txt"});
    }
    if (options.wav) args.insert(args.end(), {"--wav", dir_ / "sound.wav"});
    // Caller arguments come last, after every option built here.
    args.insert(args.end(), options.args.begin(), options.args.end());
    RunResult r;
    r.tool = test::RunTool("vokrel-headless", args);
    r.dump = test::ReadBytes(dir_ / "dump.bin");
    r.screenshot = test::ReadBytes(dir_ / "screen.bmp");
    if (options.wav) r.wav = test::ReadBytes(dir_ / "sound.wav");
    EXPECT_EQ(r.tool.exitCode, 0) << r.tool.err;
    EXPECT_EQ(r.dump.size(), MainRamSize + 16384) << "no RAM dump";
    // Zero-fills a missing or short dump to main RAM plus 16 KB of video RAM, so later indexing
    // into it stays in range.
    if (r.dump.size() != MainRamSize + 16384) r.dump.assign(MainRamSize + 16384, 0);
    return r;
}

double TypingSeconds(const std::string& text, double afterwards) {
    // A key is held 60 ms and followed by 60 ms of nothing ("\n" is one key).
    size_t keys = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') ++i;
        ++keys;
    }
    // One second for boot plus 0.12 s for each key.
    return 1.0 + 0.12 * double(keys) + afterwards;
}

bool HasLine(const ScreenText& screen, const std::string& line) {
    for (const std::string& row : screen) {
        // Compares against whole rows, already trimmed on the right.
        if (row == line) return true;
    }
    return false;
}

std::string Dump(const ScreenText& screen) {
    std::string all;
    // The leading | makes leading blanks visible in failure output.
    for (const std::string& row : screen) all += "|" + row + "\n";
    return all;
}

} // namespace vokrel::fwtest
