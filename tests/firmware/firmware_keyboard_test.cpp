// The firmware's keyboard layout, in process: host keys pressed one after another at the prompt,
// each held 60 ms, and the line they typed read back from the screen.
#include "cards/sd_interface.h"
#include "core/emulation.h"
#include "core/keyboard.h"
#include "core/machine.h"
#include "core/settings_file.h"
#include "firmware_run.h"
#include "platform/headless_host.h"

#include <memory>

namespace vokrel::fwtest {
namespace {

struct Press {
    int key;    // a virtual-key code, or a guest symbol key's code
    bool shift; // with the guest Shift
    const char* types;
};

// Keys of every kind: letters (the Hungarian Y and Z places), digits and their shifted signs, the
// Hungarian letters, the machine's own symbol keys, Caps Lock and Backspace.
const Press Presses[] = {
    {'Y', false, "y"},
    {'Z', true, "Z"},
    {'0', false, "0"},
    {'0', true, "&"},
    {'1', true, "'"},
    {'3', true, "+"},
    {'6', true, "/"},
    {'7', true, "="},
    {'9', true, ")"},
    {key::Oem7, false, "á"},
    {key::Oem1, true, "É"},
    {key::Oem102, false, "í"},
    {key::OemPlus, false, "ó"},
    {key::Oem3, true, "Ö"},
    {key::Oem4, false, "ő"},
    {key::Oem6, false, "ú"},
    {key::Oem2, true, "Ü"},
    {key::Oem5, false, "ű"},
    {key::OemComma, true, "?"},
    {key::OemPeriod, true, ":"},
    {key::OemMinus, true, "_"},
    {key::SymAt, false, "@"},
    {key::SymStar, true, "#"},
    {key::SymSemicolon, true, "$"},
    {key::SymLess, true, ">"},
    {key::SymBackslash, false, "\\"},
    {key::SymLeftBracket, true, "{"},
    {key::SymCaret, true, "~"},
    {key::Capital, false, ""}, // Caps Lock on: letters change case, the rest stays
    {'Q', false, "Q"},
    {key::Oem7, false, "Á"},
    {'Q', true, "q"},
    {'5', false, "5"},
    {key::Capital, false, ""},
    {'X', false, "x"},
    {key::Space, false, " "},
    {'W', false, "w"},
    {key::Delete, false, ""}, // Backspace: takes the w back
};

TEST(FirmwareKeyboard, HungarianLayoutTypesWhatTheKeysShow) {
    HeadlessHost host(false);
    auto owner = std::make_unique<Machine>();
    Machine& m = *owner;
    m.platform.host = &host;
    m.Pacing = false;
    test::TempDir dir;
    std::filesystem::copy(VOKREL_RUN_DIR, dir.path(), std::filesystem::copy_options::recursive);
    ClearSocketSettings(m.settings);
    m.StartDirectory = dir.str();
    ASSERT_TRUE(LoadConfig(m));
    EmulationPrepare(m);
    SdSocketsApplySettings(m);
    EmulationBegin(m);
    const uint64_t hold = TStatesPerSecond * 60 / 1000;
    uint64_t at = TStatesPerSecond; // the start screen is up by then
    RunUntil(m, at);
    std::string expected = ">";
    bool first = true;
    for (const Press& p : Presses) {
        if (first) expected += " ";
        first = false;
        if (p.shift) MatrixSetKey(m, key::Shift, true);
        MatrixSetKey(m, p.key, true);
        RunUntil(m, at += hold);
        MatrixSetKey(m, p.key, false);
        if (p.shift) MatrixSetKey(m, key::Shift, false);
        RunUntil(m, at += hold);
        expected += p.types;
    }
    expected.pop_back(); // the w that Backspace took back, and the blank before it on the screen
    expected.pop_back();
    EmulationStop(m);
    const ScreenText screen = TextFromVideoRam(Font(), m.VideoRam.data());
    EXPECT_EQ(screen[7], expected) << Dump(screen);
}

} // namespace
} // namespace vokrel::fwtest
