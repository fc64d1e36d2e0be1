// The firmware's keyboard layout, in process: host keys pressed one after another at the prompt,
// each held 60 ms, and the line they typed read back from the screen.
#include "core/emulation.h"
#include "core/keyboard.h"
#include "core/machine.h"
#include "core/program_start.h"
#include "firmware_run.h"
#include "platform/headless/headless_host.h"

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

// The machine of the ready-to-run directory in process, booted to the prompt; keys go straight
// into the matrix at chosen guest times.
class FirmwareKeyboard : public testing::Test {
protected:
    void SetUp() override {
        m.platform.host = &host;
        m.Pacing = false;
        std::filesystem::copy(VOKREL_RUN_DIR, dir.path(), std::filesystem::copy_options::recursive);
        StartMachine(m, dir.str());
        ASSERT_TRUE(host.Messages().empty()) << host.Messages()[0].caption << ": " << host.Messages()[0].text;
        RunUntil(m, at); // the start screen is up by then
    }
    void TearDown() override { EmulationStop(m); }

    // Holds the key (with the guest Shift) for `ms` milliseconds, then lets go for 60 ms.
    void HoldKey(int key, bool shift, uint64_t ms = 60) {
        if (shift) MatrixSetKey(m, key::Shift, true);
        MatrixSetKey(m, key, true);
        RunUntil(m, at += TStatesPerSecond * ms / 1000);
        MatrixSetKey(m, key, false);
        if (shift) MatrixSetKey(m, key::Shift, false);
        RunUntil(m, at += TStatesPerSecond * 60 / 1000);
    }

    // The prompt line: the eighth of the start screen.
    std::string PromptLine() { return TextFromVideoRam(Font(), m.VideoRam.data())[7]; }

    HeadlessHost host{false};
    std::unique_ptr<Machine> machine = std::make_unique<Machine>();
    Machine& m = *machine;
    test::TempDir dir;
    uint64_t at = TStatesPerSecond;
};

// The guest types each key of the table at the prompt; the line shows their characters.
TEST_F(FirmwareKeyboard, HungarianLayoutTypesWhatTheKeysShow) {
    std::string expected = "> ";
    for (const Press& p : Presses) {
        HoldKey(p.key, p.shift);
        expected += p.types;
    }
    expected.pop_back(); // the w that Backspace took back, and the blank before it on the screen
    expected.pop_back();
    EXPECT_EQ(PromptLine(), expected);
}

// A key held for 0.69 s types once, again 0.5 s later and then every 60 ms: four times.
TEST_F(FirmwareKeyboard, HeldKeyRepeats) {
    HoldKey('A', false, 690);
    EXPECT_EQ(PromptLine(), "> aaaa");
}

} // namespace
} // namespace vokrel::fwtest
