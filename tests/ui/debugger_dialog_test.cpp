// The debugger dialog over a running machine, and the hex view on its own: stopping, stepping,
// the breakpoint as typed, closing and reopening, quitting while held; the view's scrolling,
// its rendering and its repaints.
#include "core/machine.h"
#include "desktop_fixture.h"
#include "ui/debugger_dialog.h"
#include "ui/debugger_text.h"
#include "ui/dialog_units.h"
#include "ui/hex_view.h"
#include "ui/toolbar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>

namespace vokrel {
namespace {

using test::DesktopFixture;
using test::WaitFor;

// The guest spins reading the keyboard: 0000 IN A,(58h) (11 T-states); 0002 JR 0000 (12 T-states).
class DebuggerTest : public DesktopFixture {
protected:
    // Page 0 holds the 4-byte loop: the JR at 0002 jumps by FC, which is -4 from the next address
    // 0004, so back to 0000. The other two ROMs are empty files, so the machine runs only this
    // loop and never the firmware.
    void PrepareDirectory() override {
        dir.Write("spin.bin", std::string("\xDB\x58\x18\xFC", 4));
        dir.Write("empty.bin", std::string());
        dir.Write("emu.ini",
                  "SysLowROMfile = spin.bin\nSysHighROMfile = empty.bin\nExtROMfile = empty.bin\n");
    }
    // The loop draws nothing, so Start must not wait for a shown frame; it would otherwise fail
    // with "no picture".
    bool DrawsAPicture() const override { return false; }

    // The dialog is reached through the toolbar button named "command" plus the command's id, the
    // same path that reopens it after Close.
    DebuggerDialog& Open() {
        window->findChild<QToolButton*>(QStringLiteral("command%1").arg(CommandDebugger))->click();
        EXPECT_NE(window->Debugger(), nullptr);
        return *window->Debugger();
    }
    // Dialog controls carry the object name "id" plus their id, so each test finds them by the ids
    // DebuggerDialog exposes.
    template <class T> T* Control(int id) {
        return window->Debugger()->findChild<T*>(QStringLiteral("id%1").arg(id));
    }
    void Click(int id) { Control<QPushButton>(id)->click(); }
    // Empty while no dialog exists, so polling across a close or reopen reads an empty text
    // instead of touching a missing dialog.
    QString Status() { return window->Debugger() ? window->Debugger()->StatusText() : QString(); }
    // Waits until the status shows the machine stopped at `pc`.
    bool StoppedAt(const char* pc) {
        // While running the status reads "Emuláció fut..."; only a stopped machine's status begins
        // with its PC and ": ".
        return WaitFor([&] { return Status().startsWith(QString(pc) + ": "); });
    }
    // The counter is atomic because the emulation thread advances it; tests compare differences
    // against T-state counts.
    int32_t Clock() const { return m->ClockCounter.load(); }
};

TEST_F(DebuggerTest, OpensWithItsControlsForARunningMachine) {
    DebuggerDialog& dialog = Open();
    EXPECT_EQ(dialog.windowTitle(), "Debug");
    EXPECT_FALSE(dialog.isModal());
    EXPECT_EQ(Control<QLineEdit>(DebuggerDialog::AddressId)->text(), "0000");
    EXPECT_EQ(Control<QLineEdit>(DebuggerDialog::RomPageId)->text(), "0");
    auto* memory = Control<QComboBox>(DebuggerDialog::MemoryId);
    // Entry 0 is the "any block" choice and the rest name memory blocks; entries 5 and 12 are
    // checked as samples.
    ASSERT_EQ(memory->count(), 13);
    EXPECT_EQ(memory->itemText(0), QString::fromUtf8("--bármelyik--"));
    EXPECT_EQ(memory->itemText(5), "RAM_VID");
    EXPECT_EQ(memory->itemText(12), "IOMEM3");
    EXPECT_EQ(Control<QCheckBox>(DebuggerDialog::EnableId)->text(),
              QString::fromUtf8("Töréspont engedélyezése"));
    EXPECT_EQ(Control<QPushButton>(DebuggerDialog::RunId)->text(), "Futtat");
    EXPECT_EQ(Control<QPushButton>(DebuggerDialog::StepId)->text(), QString::fromUtf8("Léptet"));
    EXPECT_EQ(Control<QPushButton>(DebuggerDialog::CloseId)->text(), QString::fromUtf8("Bezár"));
    EXPECT_EQ(Status(), QString::fromUtf8("Emuláció fut..."));
    // Running: only Stop and Close work.
    EXPECT_TRUE(Control<QPushButton>(DebuggerDialog::StopId)->isEnabled());
    EXPECT_FALSE(Control<QPushButton>(DebuggerDialog::RunId)->isEnabled());
    EXPECT_FALSE(Control<QPushButton>(DebuggerDialog::StepId)->isEnabled());
    EXPECT_FALSE(Control<QCheckBox>(DebuggerDialog::EnableId)->isEnabled());
    EXPECT_FALSE(Control<QLineEdit>(DebuggerDialog::AddressId)->isEnabled());
    // 365 x 180 dialog units, and the strip of the hex view below.
    const DialogUnits du(dialog.font());
    // The dialog-unit size depends on the font, so it is computed from it; the 132 pixels are the
    // hex view's strip below.
    EXPECT_EQ(dialog.size(), du.Size(365, 180) + QSize(0, 132));
    // The view shows a copy of memory taken between instructions, so it fills in only after the
    // emulation thread hands it over.
    EXPECT_TRUE(WaitFor([&] { return dialog.Hex().LineText(0).startsWith("0000: DB 58 18 FC"); }))
        << "the running machine's memory, copied for the view";
}

TEST_F(DebuggerTest, StopStopsBeforeTheNextInstructionAndShowsTheState) {
    Open();
    Click(DebuggerDialog::StopId);
    // Stop may land before either instruction of the loop, so both addresses are accepted.
    ASSERT_TRUE(WaitFor([&] { return Status().startsWith("0000: ") || Status().startsWith("0002: "); }));
    // The state text uses CRLF line ends while the label shows LF.
    EXPECT_EQ(Status(), QString::fromUtf8(DebuggerStateText(*m)).replace("\r\n", "\n"));
    const int32_t clock = Clock();
    // Letting events run for 50 ms would give a running machine time to add cycles; an unchanged
    // clock shows it is held.
    QApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(Clock(), clock) << "held";
    EXPECT_TRUE(Control<QPushButton>(DebuggerDialog::RunId)->isEnabled());
    EXPECT_TRUE(Control<QPushButton>(DebuggerDialog::StepId)->isEnabled());
    EXPECT_FALSE(Control<QPushButton>(DebuggerDialog::StopId)->isEnabled());
    EXPECT_TRUE(window->Debugger()->Hex().LineText(0).startsWith("0000: DB 58 18 FC"));
}

TEST_F(DebuggerTest, StepRunsExactlyOneInstructionPerPress) {
    Open();
    Click(DebuggerDialog::StopId);
    ASSERT_TRUE(WaitFor([&] { return Status().startsWith("0000: ") || Status().startsWith("0002: "); }));
    // Tracks which instruction comes next: from 0000 a step runs IN (11 T-states) and stops at
    // 0002, from 0002 JR (12) back to 0000.
    bool atIn = Status().startsWith("0000: ");
    for (int press = 0; press < 4; ++press) {
        const int32_t clock = Clock();
        Click(DebuggerDialog::StepId);
        ASSERT_TRUE(StoppedAt(atIn ? "0002" : "0000")) << "press " << press;
        EXPECT_EQ(Clock() - clock, atIn ? 11 : 12);
        atIn = !atIn;
    }
}

TEST_F(DebuggerTest, BreakpointAsTypedHitsWhereItsBlockIsMapped) {
    Open();
    Click(DebuggerDialog::StopId);
    ASSERT_TRUE(WaitFor([&] { return !Status().startsWith(QString::fromUtf8("Emuláció")); }));
    auto* enable = Control<QCheckBox>(DebuggerDialog::EnableId);
    enable->click();
    EXPECT_TRUE(Control<QLineEdit>(DebuggerDialog::AddressId)->isEnabled()) << "the fields follow the box";
    // The field takes a 0x prefix, so this reads as address 2.
    Control<QLineEdit>(DebuggerDialog::AddressId)->setText("0x2");
    Control<QComboBox>(DebuggerDialog::MemoryId)->setCurrentText("RAM_U2"); // never at 0002h here
    Click(DebuggerDialog::RunId);
    EXPECT_EQ(Status(), QString::fromUtf8("Emuláció fut..."));
    // Run restarts the count from zero; one loop pass is 11 + 12 = 23 T-states, so 200000 T-states
    // pass 0002 about 8700 times without a hit.
    EXPECT_EQ(Clock() < 100, true) << "Run starts the clock count again";
    ASSERT_TRUE(WaitFor([&] { return Clock() > 200'000; }));
    EXPECT_EQ(Status(), QString::fromUtf8("Emuláció fut...")) << "no hit while another block is mapped";

    Click(DebuggerDialog::StopId);
    ASSERT_TRUE(WaitFor([&] { return !Status().startsWith(QString::fromUtf8("Emuláció")); }));
    // SYSROM is the block mapped at 0002 here, so the next pass through 0002 stops.
    Control<QComboBox>(DebuggerDialog::MemoryId)->setCurrentText("SYSROM");
    Click(DebuggerDialog::RunId);
    ASSERT_TRUE(StoppedAt("0002"));
    // Run writes the typed fields into the machine's atomic breakpoint values, read by the
    // emulation thread.
    EXPECT_EQ(m->debugger.BreakpointAddress.load(), 2);
    EXPECT_EQ(m->debugger.BreakpointMemory.load(), int32_t(SYSROM));
}

TEST_F(DebuggerTest, ClosedWhileStoppedTheMachineStaysHeldAndReopeningShowsIt) {
    Open();
    Click(DebuggerDialog::StopId);
    ASSERT_TRUE(WaitFor([&] { return !Status().startsWith(QString::fromUtf8("Emuláció")); }));
    const QString state = Status();
    Click(DebuggerDialog::CloseId);
    // The dialog goes away after the click returns, so the test waits for the window to drop it.
    ASSERT_TRUE(WaitFor([&] { return window->Debugger() == nullptr; }));
    const int32_t clock = Clock();
    QApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(Clock(), clock);
    Open();
    EXPECT_EQ(Status(), state);
    EXPECT_FALSE(Control<QPushButton>(DebuggerDialog::StopId)->isEnabled());
    // Step works right after reopening because the machine stayed held while the dialog was
    // closed.
    Click(DebuggerDialog::StepId);
    EXPECT_TRUE(WaitFor([&] { return Status() != state; })) << "and steps on";
}

TEST_F(DebuggerTest, AnEmptyAddressNeverHitsAndShowsAsFFFFFFFF) {
    Open();
    Click(DebuggerDialog::StopId);
    ASSERT_TRUE(WaitFor([&] { return !Status().startsWith(QString::fromUtf8("Emuláció")); }));
    Control<QCheckBox>(DebuggerDialog::EnableId)->click();
    // An empty field reads as -1, an address no PC can equal, so the run below never stops.
    Control<QLineEdit>(DebuggerDialog::AddressId)->clear();
    Click(DebuggerDialog::RunId);
    ASSERT_TRUE(WaitFor([&] { return Clock() > 200'000; }));
    EXPECT_EQ(m->debugger.BreakpointAddress.load(), -1);
    Click(DebuggerDialog::CloseId);
    ASSERT_TRUE(WaitFor([&] { return window->Debugger() == nullptr; }));
    Open();
    // -1 is written back as FFFFFFFF when the dialog rebuilds its fields.
    EXPECT_EQ(Control<QLineEdit>(DebuggerDialog::AddressId)->text(), "FFFFFFFF");
}

TEST_F(DebuggerTest, QuittingWhileHeldWithTheDialogOpenEndsAtOnce) {
    Open();
    Click(DebuggerDialog::StopId);
    ASSERT_TRUE(WaitFor([&] { return !Status().startsWith(QString::fromUtf8("Emuláció")); }));
    // The close succeeds and ends the emulation even though its thread was held in the debugger.
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(m->EmulationRunning.load());
}

// --- The hex view on its own ------------------------------------------------------------------

struct HexViewTest : testing::Test {
    // Counts every call into the memory callback, so a repaint can be shown to read nothing.
    int reads = 0;
    // Each address reads as its own low byte, so every line's bytes are predictable.
    std::function<uint8_t(uint16_t)> memory = [](uint16_t address) { return uint8_t(address); };
    HexView view{[this](uint16_t address) {
                     ++reads;
                     return memory(address);
                 },
                 nullptr};

    // A client area of exactly `lines` lines.
    void Lines(int lines) {
        // The frame appears on both sides, so the client area is exactly `lines` line heights and
        // LinesPerPage equals `lines`.
        view.resize(600, lines * view.LineHeight() + 2 * view.frameWidth());
        view.show();
        QApplication::processEvents();
    }
    // Acts as a click on the scroll bar's arrows or track would.
    void Act(QAbstractSlider::SliderAction action) { view.ScrollBar().triggerAction(action); }
};

TEST_F(HexViewTest, ScrollsByLinesAndPagesOfSixteenToTheLastLine) {
    Lines(7);
    // 0x10000 bytes make 4096 lines of 16; with 7 visible the last top line is 4096 - 7 = 4089.
    view.SetRange(0, 0x10000, 0);
    ASSERT_EQ(view.LinesPerPage(), 7);
    EXPECT_EQ(view.MaxLine(), 4095);
    EXPECT_EQ(view.ScrollBar().maximum(), 4089) << "the last reachable line";
    Act(QAbstractSlider::SliderSingleStepSub);
    EXPECT_EQ(view.ScrollLine(), 0) << "nothing above the first line";
    for (int i = 0; i < 10; ++i) Act(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(view.ScrollLine(), 10);
    Act(QAbstractSlider::SliderPageStepSub);
    EXPECT_EQ(view.ScrollLine(), 0) << "page up from line 10";
    Act(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(view.ScrollLine(), 16) << "pages are 16 lines";
    view.ScrollBar().setSliderPosition(4080); // the thumb
    EXPECT_EQ(view.ScrollLine(), 4080);
    Act(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(view.ScrollLine(), 4089) << "page down near the end lands on the last page";
    Act(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(view.ScrollLine(), 4089);
    EXPECT_TRUE(view.LineText(0).startsWith("FF90: "));
    EXPECT_TRUE(view.LineText(6).startsWith("FFF0: "));
    EXPECT_TRUE(view.LineText(7).isEmpty());
}

TEST_F(HexViewTest, ShowsBytesAsHexAndCharactersAndDashesPastTheRange) {
    memory = [](uint16_t address) -> uint8_t {
        switch (address) {
        case 0x100: return 0x41;
        case 0x101: return 0x0A;
        case 0x102: return 0xC1;
        default: return 0x7E;
        }
    };
    Lines(4);
    // The third argument becomes the first line's address; 20 bytes fill one line and 4 bytes of
    // the next.
    view.SetRange(0, 20, 0x100);
    // 41h shows as A, 7Eh as ~, and the control byte 0Ah and the byte C1h as dots.
    EXPECT_EQ(view.LineText(0), "0100: 41 0A C1 7E 7E 7E 7E 7E 7E 7E 7E 7E 7E 7E 7E 7E A..~~~~~~~~~~~~~");
    EXPECT_EQ(view.LineText(1), "0110: 7E 7E 7E 7E -- -- -- -- -- -- -- -- -- -- -- -- ~~~~            ");
    EXPECT_TRUE(view.LineText(2).isEmpty());
    // Two lines fit in four, so the scroll bar is disabled.
    EXPECT_FALSE(view.ScrollBar().isEnabled()) << "nothing to scroll";
}

TEST_F(HexViewTest, AnEmptyRangeDrawsOneLineOfDashes) {
    Lines(4);
    view.SetRange(0, 0, 0x2000);
    // Even an empty range shows its start address with 16 dash fields and 16 blank characters.
    EXPECT_EQ(view.LineText(0), "2000: " + QString("-- ").repeated(16) + QString(16, ' '));
}

TEST_F(HexViewTest, ARepaintReadsNoMemory) {
    Lines(7);
    view.SetRange(0, 0x10000, 0);
    // 7 lines of 16 bytes are 112 bytes, each read twice: 224 reads.
    EXPECT_EQ(reads, 2 * 7 * 16) << "each byte once for its field and once for its character";
    view.repaint();
    view.update();
    QApplication::processEvents();
    EXPECT_EQ(reads, 2 * 7 * 16);
    // Paints draw a cached page image, so changing memory changes nothing until Refresh reads it
    // again.
    const QImage before = view.Surface();
    memory = [](uint16_t) { return uint8_t(0); };
    view.repaint();
    EXPECT_EQ(view.Surface(), before) << "the old page until a redraw";
    view.Refresh();
    EXPECT_NE(view.Surface(), before);
}

TEST_F(HexViewTest, TakesTheWidthItsLinesNeedInTheStrip) {
    view.PlaceInStrip(QRect(0, 300, 2000, 132));
    // The view leaves 15 pixels of the strip's height unused and is only as wide as its lines
    // need.
    EXPECT_EQ(view.height(), 132 - 15);
    EXPECT_LT(view.width(), 2000);
    EXPECT_EQ(view.x(), (2000 - view.width()) / 2) << "centred";
    view.PlaceInStrip(QRect(0, 300, 200, 132));
    EXPECT_EQ(view.width(), 200) << "no wider than the strip";
}

} // namespace
} // namespace vokrel
