// The developer's debugger window over a running machine: it opens with the "Debug" dialog and
// follows every stop; stepping into, over and out of a call and running to a line; edits of
// memory and registers that the guest sees when it goes on; the breakpoint list with its
// conditions and refusals; breakpoints from the disassembly's margin; symbols; the trace; the
// views refreshed while the machine runs; and its keys, which work only inside it.
#include "core/breakpoints.h"
#include "core/machine.h"
#include "core/memory.h"
#include "desktop_fixture.h"
#include "ui/breakpoint_panel.h"
#include "ui/debugger_dialog.h"
#include "ui/developer_window.h"
#include "ui/disassembly_view.h"
#include "ui/hex_view.h"
#include "ui/register_panel.h"
#include "ui/toolbar.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include <fstream>

namespace vokrel {
namespace {

using test::DesktopFixture;
using test::WaitFor;

// The guest calls a routine, then copies the byte at 4000h to 4001h, for ever:
// 0000 LD SP,8000h; 0003 CALL 0010h; 0006 LD A,(4000h); 0009 LD (4001h),A; 000C JR 0003h;
// 0010 NOP; 0011 RET.
const std::string Program("\x31\x00\x80\xCD\x10\x00\x3A\x00\x40\x32\x01\x40\x18\xF5\x00\x00\x00\xC9", 18);

class DeveloperWindowTest : public DesktopFixture {
protected:
    void PrepareDirectory() override {
        dir.Write("call.bin", Program);
        dir.Write("empty.bin", std::string());
        dir.Write("emu.ini",
                  "SysLowROMfile = call.bin\nSysHighROMfile = empty.bin\nExtROMfile = empty.bin\n");
    }
    bool DrawsAPicture() const override { return false; }

    DeveloperWindow& Open() {
        window->findChild<QToolButton*>(QStringLiteral("command%1").arg(CommandDebugger))->click();
        EXPECT_NE(window->Developer(), nullptr);
        return *window->Developer();
    }
    DeveloperWindow& Dev() { return *window->Developer(); }
    void Trigger(const char* action) { Dev().Action(QString::fromLatin1(action))->trigger(); }
    bool Held() { return Dev().Disassembly().Pc() >= 0; }
    // Waits until the machine is held at `pc` and the window shows it.
    bool HeldAt(uint16_t pc) {
        return WaitFor([&] { return Dev().Disassembly().Pc() == pc; }) && m->cpu.PC == pc;
    }
    // Stops the running machine from the window.
    void Stop() {
        Trigger("stop");
        ASSERT_TRUE(WaitFor([&] { return Held(); })) << "the machine did not stop";
    }
    // From a held machine, runs to `address` with the window's "run to the cursor".
    void RunTo(uint16_t address) {
        Dev().Disassembly().GoTo(address);
        Trigger("runToCursor");
        ASSERT_TRUE(HeldAt(address)) << std::hex << address;
    }
    // The disassembly's line of the instruction at `address`, -1 when it is not on the page.
    int LineOf(uint16_t address) {
        const QStringList lines = Dev().Disassembly().LineTexts();
        for (int i = 0; i < lines.size(); ++i)
            if (Dev().Disassembly().AddressAtLine(i) == address && !lines[i].endsWith(':')) return i;
        return -1;
    }
};

TEST_F(DeveloperWindowTest, OpensWithTheDialogAndFollowsEachStop) {
    DeveloperWindow& dev = Open();
    ASSERT_NE(window->Debugger(), nullptr) << "the specified dialog opens as before";
    EXPECT_EQ(dev.windowTitle(), QString::fromUtf8("Hibakereső"));
    // Running: nothing to step, the registers not editable, no instruction marked.
    EXPECT_FALSE(dev.Action("stepInto")->isEnabled());
    EXPECT_TRUE(dev.Action("stop")->isEnabled());
    EXPECT_TRUE(dev.Registers().Field("PC")->isReadOnly());
    EXPECT_EQ(dev.Disassembly().Pc(), -1);

    Stop();
    EXPECT_EQ(dev.Disassembly().Pc(), m->cpu.PC);
    EXPECT_EQ(dev.Registers().Field("PC")->text(), QString::asprintf("%04X", m->cpu.PC));
    EXPECT_FALSE(dev.Registers().Field("PC")->isReadOnly());
    EXPECT_TRUE(dev.Action("stepInto")->isEnabled());
    EXPECT_FALSE(dev.Action("stop")->isEnabled());
    EXPECT_TRUE(window->Debugger()->StatusText().startsWith(QString::asprintf("%04X: ", m->cpu.PC)))
        << "the dialog shows the same stop";
    EXPECT_NE(LineOf(m->cpu.PC), -1) << "the marked instruction is on the page";

    // A stop far from the page brings the page to it.
    RunTo(0x0010);
    EXPECT_NE(LineOf(0x0010), -1);
    const QStringList lines = dev.Disassembly().LineTexts();
    EXPECT_TRUE(lines[LineOf(0x0011)].contains("RET")) << lines.join('\n').toStdString();

    // The dialog's Run lets the machine go on for this window too.
    window->Debugger()->findChild<QPushButton*>(QStringLiteral("id%1").arg(DebuggerDialog::RunId))->click();
    EXPECT_EQ(dev.Disassembly().Pc(), -1);
    EXPECT_TRUE(dev.Action("stop")->isEnabled());
    EXPECT_TRUE(dev.Registers().Field("PC")->isReadOnly());
}

TEST_F(DeveloperWindowTest, StepsIntoOverAndOutOfACall) {
    Open();
    Stop();
    RunTo(0x0003);
    Trigger("stepInto");
    ASSERT_TRUE(HeldAt(0x0010)) << "into the routine";
    EXPECT_EQ(m->cpu.SP, 0x7FFE);
    Trigger("stepInto");
    ASSERT_TRUE(HeldAt(0x0011));
    Trigger("stepOut");
    ASSERT_TRUE(HeldAt(0x0006)) << "back after the call";
    EXPECT_EQ(m->cpu.SP, 0x8000);

    RunTo(0x0003);
    Trigger("stepOver");
    ASSERT_TRUE(HeldAt(0x0006)) << "over the whole call";
    EXPECT_EQ(m->cpu.SP, 0x8000);
    Trigger("stepOver"); // no call: one instruction
    ASSERT_TRUE(HeldAt(0x0009));
}

TEST_F(DeveloperWindowTest, EditedMemoryAndRegistersAreWhatTheGuestGoesOnWith) {
    DeveloperWindow& dev = Open();
    Stop();
    RunTo(0x0006);

    // Hex digits into the byte at 4000h, a character into the next one.
    dev.MemoryGoTo().setText("4000");
    QTest::keyClick(&dev.MemoryGoTo(), Qt::Key_Return);
    EXPECT_EQ(dev.Memory().CursorAddress(), 0x4000);
    QTest::keyClicks(&dev.Memory(), "5a");
    EXPECT_EQ(PeekMemory(*m, 0x4000), 0x5A);
    EXPECT_EQ(dev.Memory().CursorAddress(), 0x4001) << "the cursor moves on after two digits";
    QTest::keyClick(&dev.Memory(), Qt::Key_Tab);
    EXPECT_TRUE(dev.Memory().InCharacters());
    QTest::keyClicks(&dev.Memory(), "Q");
    EXPECT_EQ(PeekMemory(*m, 0x4001), 'Q');
    EXPECT_TRUE(dev.Memory().LineText(0).startsWith("4000: 5A 51")) << dev.Memory().LineText(0).toStdString();

    // A register pair and a flag.
    QLineEdit* hl = dev.Registers().Field("HL");
    hl->setFocus();
    hl->selectAll();
    QTest::keyClicks(hl, "1234");
    QTest::keyClick(hl, Qt::Key_Return);
    EXPECT_EQ(m->cpu.HL, 0x1234);
    const bool carry = m->cpu.AF & 1;
    dev.Registers().Flag(0)->click();
    EXPECT_EQ(bool(m->cpu.AF & 1), !carry);

    // The guest copies 4000h to 4001h through A and leaves HL alone.
    Trigger("stepInto");
    ASSERT_TRUE(HeldAt(0x0009));
    EXPECT_EQ(m->cpu.AF >> 8, 0x5A);
    Trigger("stepInto");
    ASSERT_TRUE(HeldAt(0x000C));
    EXPECT_EQ(PeekMemory(*m, 0x4001), 0x5A);
    EXPECT_EQ(m->cpu.HL, 0x1234);
    EXPECT_TRUE(dev.Memory().LineText(0).startsWith("4000: 5A 5A")) << "refreshed at the stop";

    // PC itself: the guest goes on where it says.
    QLineEdit* pc = dev.Registers().Field("PC");
    pc->setFocus();
    pc->selectAll();
    QTest::keyClicks(pc, "10");
    QTest::keyClick(pc, Qt::Key_Return);
    EXPECT_EQ(dev.Disassembly().Pc(), 0x0010);
    Trigger("stepInto");
    ASSERT_TRUE(HeldAt(0x0011));
}

TEST_F(DeveloperWindowTest, TheBreakpointListAddsWatchpointsWithConditionsAndNamesWrongFields) {
    DeveloperWindow& dev = Open();
    BreakpointPanel& list = dev.BreakpointList();
    Stop();
    RunTo(0x0006);
    PokeMemory(*m, 0x4000, 0x77);

    struct Refusal {
        int kind;
        const char *address, *end, *condition, *field;
    };
    const Refusal refusals[] = {
        {0, "zork", "", "", "Cím"},         // no such symbol or number
        {1, "4001", "", "A==", "Feltétel"}, // the condition ends too soon
        {1, "4001", "4000", "", "Vége"},    // the range runs backwards
        {4, "1234", "", "", "Port"},        // a port number is one byte
    };
    for (const Refusal& r : refusals) {
        list.KindBox().setCurrentIndex(r.kind);
        list.AddressField().setText(QString::fromUtf8(r.address));
        list.EndField().setText(QString::fromUtf8(r.end));
        list.ConditionField().setText(QString::fromUtf8(r.condition));
        EXPECT_FALSE(list.Add()) << r.address << " " << r.condition;
        EXPECT_TRUE(list.Problem().startsWith(QString::fromUtf8(r.field))) << list.Problem().toStdString();
    }
    EXPECT_TRUE(Breakpoints(*m).empty());

    // A write watchpoint on 4001h that holds only when the byte written is 77h.
    list.KindBox().setCurrentIndex(1);
    list.AddressField().setText("4001");
    list.EndField().clear();
    list.ConditionField().setText("VAL==0x77");
    ASSERT_TRUE(list.Add()) << list.Problem().toStdString();
    EXPECT_TRUE(list.Problem().isEmpty());
    ASSERT_EQ(list.Table().rowCount(), 2) << "the dialog's breakpoint and the new entry";
    EXPECT_TRUE(list.Table().item(1, 3)->text().contains("VAL==0x77"));

    Trigger("run");
    ASSERT_TRUE(HeldAt(0x000C)) << "stopped after the writing instruction";
    EXPECT_TRUE(dev.StatusText().contains(QString::fromUtf8("figyelőpont")))
        << dev.StatusText().toStdString();
    EXPECT_EQ(list.Table().item(1, 5)->text(), "1") << "one hit";

    // Switched off in the list, it no longer stops the machine: a breakpoint at 0010h does.
    list.Table().item(1, 0)->setCheckState(Qt::Unchecked);
    ASSERT_EQ(Breakpoints(*m).size(), 1u);
    EXPECT_FALSE(Breakpoints(*m)[0].enabled);
    list.KindBox().setCurrentIndex(0);
    list.AddressField().setText("10");
    list.ConditionField().clear();
    ASSERT_TRUE(list.Add());
    Trigger("run");
    ASSERT_TRUE(HeldAt(0x0010));
    EXPECT_EQ(list.Table().item(1, 5)->text(), "1") << "a switched-off entry counts nothing";

    // Removed.
    list.Table().selectRow(1);
    list.findChild<QPushButton*>("breakRemove")->click();
    ASSERT_EQ(Breakpoints(*m).size(), 1u);
    EXPECT_EQ(Breakpoints(*m)[0].kind, BreakKind::Execute);
}

TEST_F(DeveloperWindowTest, TheMarginTogglesBreakpointsAndRunToHereRuns) {
    DeveloperWindow& dev = Open();
    Stop();
    DisassemblyView& code = dev.Disassembly();
    code.GoTo(0x0000);
    const int line = LineOf(0x0009);
    ASSERT_GE(line, 0);
    const QPoint margin(code.contentsRect().left() + 3,
                        code.contentsRect().top() + line * code.LineHeight() + 3);
    QTest::mouseClick(&code, Qt::LeftButton, Qt::NoModifier, margin);
    EXPECT_NE(BreakpointAt(*m, 0x0009), 0);
    EXPECT_EQ(dev.BreakpointList().Table().rowCount(), 2);
    Trigger("run");
    ASSERT_TRUE(HeldAt(0x0009));
    QTest::mouseClick(&code, Qt::LeftButton, Qt::NoModifier,
                      QPoint(margin.x(), code.contentsRect().top() + LineOf(0x0009) * code.LineHeight() + 3));
    EXPECT_EQ(BreakpointAt(*m, 0x0009), 0);

    // The context menu's "run to here" is the runTo signal: a click on a line and run to the cursor.
    const QPoint text(code.MarginWidth() + 40,
                      code.contentsRect().top() + LineOf(0x000C) * code.LineHeight() + 3);
    QTest::mouseClick(&code, Qt::LeftButton, Qt::NoModifier, text);
    EXPECT_EQ(code.Cursor(), 0x000C);
    emit code.runTo(0x000C);
    ASSERT_TRUE(HeldAt(0x000C));
}

TEST_F(DeveloperWindowTest, SymbolsNameTheListingAndEveryAddressField) {
    DeveloperWindow& dev = Open();
    Stop();
    dir.Write("call.sym", "0010 helper\n4000 source\n");
    const QString before = dev.StatusText();
    EXPECT_FALSE(dev.LoadSymbols(QString::fromStdString((dir.path() / "missing.sym").string())));
    EXPECT_NE(dev.StatusText(), before) << "the reason is shown";
    ASSERT_TRUE(dev.LoadSymbols(QString::fromStdString((dir.path() / "call.sym").string())));

    dev.Disassembly().GoTo(0x0000);
    const QStringList lines = dev.Disassembly().LineTexts();
    EXPECT_TRUE(lines.contains("helper:")) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.filter("CALL helper").size() == 1) << lines.join('\n').toStdString();

    dev.DisassemblyGoTo().setText("helper");
    QTest::keyClick(&dev.DisassemblyGoTo(), Qt::Key_Return);
    EXPECT_EQ(dev.Disassembly().Top(), 0x0010);
    dev.MemoryGoTo().setText("source+1");
    QTest::keyClick(&dev.MemoryGoTo(), Qt::Key_Return);
    EXPECT_EQ(dev.Memory().CursorAddress(), 0x4001);

    // The dialog's address field takes a name too.
    DebuggerDialog& dialog = *window->Debugger();
    dialog.findChild<QCheckBox*>(QStringLiteral("id%1").arg(DebuggerDialog::EnableId))->setChecked(true);
    dialog.findChild<QLineEdit*>(QStringLiteral("id%1").arg(DebuggerDialog::AddressId))->setText("helper");
    dialog.Run();
    ASSERT_TRUE(HeldAt(0x0010));
    EXPECT_TRUE(dev.StatusText().contains("Debug")) << dev.StatusText().toStdString();
}

TEST_F(DeveloperWindowTest, TracesTheInstructionsRunToAFile) {
    DeveloperWindow& dev = Open();
    Stop();
    RunTo(0x0003);
    const std::filesystem::path trace = dir.path() / "trace.txt";
    ASSERT_TRUE(dev.StartTrace(QString::fromStdString(trace.string()), 4));
    Trigger("stepOver");
    ASSERT_TRUE(HeldAt(0x0006));
    ASSERT_TRUE(WaitFor([&] { return !m->debugger.tracing.load(); }));
    std::ifstream in(trace);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 3u) << "CALL, NOP, RET";
    EXPECT_EQ(lines[0].substr(0, 4), "0003");
    EXPECT_NE(lines[0].find("CALL"), std::string::npos);
    EXPECT_EQ(lines[1].substr(0, 4), "0010");
    EXPECT_EQ(lines[2].substr(0, 4), "0011");

    EXPECT_FALSE(dev.StartTrace(QString::fromStdString((dir.path() / "no" / "such.txt").string()), 4));
}

TEST_F(DeveloperWindowTest, WhileRunningTheViewsFollowTheCopyAndAnEditReachesTheGuest) {
    DeveloperWindow& dev = Open();
    EXPECT_TRUE(WaitFor([&] { return dev.Memory().LineText(0).startsWith("0000: 31 00 80 CD 10 00"); }))
        << dev.Memory().LineText(0).toStdString();
    EXPECT_TRUE(WaitFor([&] {
        const QString sp = dev.Registers().Field("SP")->text();
        return sp == "8000" || sp == "7FFE";
    })) << "the registers of the running machine";

    dev.MemoryGoTo().setText("4000");
    QTest::keyClick(&dev.MemoryGoTo(), Qt::Key_Return);
    QTest::keyClicks(&dev.Memory(), "a5");
    EXPECT_TRUE(WaitFor([&] { return dev.Memory().LineText(0).startsWith("4000: A5 A5"); }))
        << "the guest copied the byte written while it ran: " << dev.Memory().LineText(0).toStdString();
}

TEST_F(DeveloperWindowTest, ItsKeysWorkWhileItHasTheFocusAndNotElsewhere) {
    DeveloperWindow& dev = Open();
    Stop();
    RunTo(0x0003);
    ASSERT_TRUE(WaitFor([&] {
        dev.activateWindow();
        return QApplication::activeWindow() == &dev;
    }));
    dev.Disassembly().setFocus();

    QTest::keyClick(&dev.Disassembly(), Qt::Key_F11); // step into; the main window's full screen elsewhere
    ASSERT_TRUE(HeldAt(0x0010));
    EXPECT_FALSE(window->isFullScreen());
    QTest::keyClick(&dev.Disassembly(), Qt::Key_F11, Qt::ShiftModifier); // step out
    ASSERT_TRUE(HeldAt(0x0006));
    QTest::keyClick(&dev.Disassembly(), Qt::Key_F9); // a breakpoint at the cursor; reset elsewhere
    EXPECT_NE(BreakpointAt(*m, 0x0006), 0);
    EXPECT_FALSE(m->ResetRequested.load());
    QTest::keyClick(&dev.Disassembly(), Qt::Key_G, Qt::ControlModifier);
    EXPECT_TRUE(dev.DisassemblyGoTo().hasFocus());

    // With the focus in another window the keys are not this window's: nothing steps.
    DebuggerDialog& dialog = *window->Debugger();
    ASSERT_TRUE(WaitFor([&] {
        dialog.activateWindow();
        return QApplication::activeWindow() == &dialog;
    }));
    QTest::keyClick(&dialog, Qt::Key_F11);
    QTest::keyClick(&dialog, Qt::Key_F10);
    QTest::qWait(100);
    EXPECT_EQ(m->cpu.PC, 0x0006);
    EXPECT_EQ(dev.Disassembly().Pc(), 0x0006);
}

} // namespace
} // namespace vokrel
