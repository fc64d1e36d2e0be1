// The debugger's core on a machine driven pass by pass, as the runner and the page drive it (a
// stop ends the run): conditions, execution breakpoints with their qualifiers and hit counts,
// watchpoints on memory and ports, stepping over and out, running to an address, the trace, and
// address fields with symbols.
#include "core/breakpoints.h"
#include "core/debug_expression.h"
#include "core/disassembly.h"
#include "core/emulation.h"
#include "core/machine.h"
#include "core/symbols.h"
#include "core/trace.h"
#include "platform/headless/headless_host.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>

namespace vokrel {
namespace {

// Fixture for the debugger tests: one Machine on the heap with a headless host and a temporary
// start directory, pacing off and marked running, so each test drives it pass by pass. The tests
// place their code at 0000h and rely on the CPU starting there.
class DebuggerCoreTest : public ::testing::Test {
protected:
    test::TempDir dir;
    HeadlessHost host{false};
    // owner is declared before m, so members are built in that order and m binds to a Machine that
    // already exists; the Machine is only reached through the reference.
    std::unique_ptr<Machine> owner = std::make_unique<Machine>();
    Machine& m = *owner;

    DebuggerCoreTest() {
        m.platform.host = &host;
        m.StartDirectory = dir.str();
        m.Pacing = false;
        m.EmulationRunning = true;
        // With HoldOnStop cleared, a stop ends the run and leaves EmulationRunning false;
        // RunToStop reads exactly that.
        m.debugger.HoldOnStop = false;
        m.PortLatches[2] = 0xB0; // RAM in all four pages
        m.PortInputs[0x59] = 0xFF;
        // The stack sits far above the test programs and data at 0000h to 4200h, so a CALL from
        // 0000h pushes to EFFEh, as the stepping tests expect.
        m.cpu.SP = 0xF000;
    }

    // Indexes MainRam directly, so `at` is a RAM offset; it matches the CPU address only under the
    // paging the constructor sets. `at` is 16-bit, so writing past FFFFh wraps to 0000h.
    void Program(uint16_t at, std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) m.MainRam[at++] = b;
    }
    // Runs until the debugger stops the machine (true) or `limit` instructions have run.
    bool RunToStop(uint64_t limit = 10'000) {
        // true only when the run was left stopped; running out of `limit` instructions leaves
        // EmulationRunning set and returns false.
        RunInstructions(m, limit);
        return !m.EmulationRunning.load();
    }
    // Goes on from a stop, as the page's buttons do: Continue one step (while DebugStopped stays
    // set) or as far as it goes, Run on.
    bool Continue(uint64_t limit = 10'000) {
        DebuggerContinue(m);
        return RunToStop(limit);
    }
    bool Run(uint64_t limit = 10'000) {
        // Clearing DebugStopped before DebuggerContinue turns what would be a single step into a
        // free run up to the next stop.
        m.debugger.DebugStopped = false;
        return Continue(limit);
    }
    // Builds a breakpoint over from..to with its condition compiled in decimal without symbols. An
    // empty condition compiles and always holds; a bad one fails the current test, but the
    // breakpoint is still returned.
    Breakpoint Watch(BreakKind kind, uint8_t access, uint16_t from, uint16_t to, const char* condition = "") {
        Breakpoint b;
        b.kind = kind;
        b.access = access;
        b.from = from;
        b.to = to;
        std::string error;
        EXPECT_TRUE(b.condition.Compile(condition, NumberBase::Decimal, nullptr, error)) << error;
        return b;
    }
    // An execution breakpoint on one address; access is 0 because only the address matters for
    // execution.
    Breakpoint At(uint16_t address, const char* condition = "") {
        return Watch(BreakKind::Execute, 0, address, address, condition);
    }
};

// --- Conditions --------------------------------------------------------------------------------

TEST_F(DebuggerCoreTest, ConditionsReadRegistersFlagsAndMemory) {
    m.cpu.AF = 0x0341; // A 3, ZF and CF
    m.cpu.BC = 0x0101;
    m.cpu.HL = 0x4000;
    m.cpu.IX = 0x4100;
    m.cpu.AltHL = 0xBEEF;
    m.MainRam[0x4000] = 0;
    m.MainRam[0x4105] = 0x7E;
    m.MainRam[0x4106] = 0x12;
    SymbolTable symbols;
    std::string error;
    ASSERT_TRUE(symbols.Parse("4105 table\n", error)) << error;
    struct Case {
        const char* text;
        int32_t value;
    };
    // Worked results: "[A+1]*2" is 8 because brackets group while "A+1*2" is 5 because * binds
    // first; "7 % 3 + 7 / 0" is 1, so division by zero gives 0; "A = 3" compares; W() reads a word
    // low byte first, so 7Eh at 4105h and 12h at 4106h give 127Eh.
    const Case cases[] = {
        {"A==3 && (HL)!=0", 0},
        {"A==3 && (HL)==0", 1},
        {"BC>0x100", 1},
        {"BC>$101", 0},
        {"bc >= 101h", 1},
        {"(IX+5)", 0x7E},
        {"W(IX+5)", 0x127E},
        {"(table)", 0x7E},
        {"table+1", 0x4106},
        {"ZF && CF && !SF", 1},
        {"HL'", 0xBEEF},
        {"[A+1]*2", 8},
        {"A+1*2", 5},
        {"-A", -3},
        {"~0 & 0xFF", 0xFF},
        {"1 << 4 | 1", 17},
        {"7 % 3 + 7 / 0", 1},
        {"A = 3", 1},
        {"0b1010 ^ 0b0110", 12},
        {"H == 0x40 || L", 1},
        {"ADDR + VAL", 0x4000 + 9},
    };
    for (const Case& c : cases) {
        Expression e;
        ASSERT_TRUE(e.Compile(c.text, NumberBase::Decimal, &symbols, error)) << c.text << ": " << error;
        // Evaluate's second and third arguments are what ADDR and VAL read, here 4000h and 9, so
        // "ADDR + VAL" is 4009h.
        EXPECT_EQ(e.Evaluate(m, 0x4000, 9), c.value) << c.text;
    }
}

TEST_F(DebuggerCoreTest, BadConditionsAreRefusedWithAReason) {
    // Each is refused for a different reason: an unfinished operator or bracket, an unknown name
    // with no symbol table, two numbers side by side, a prefix without digits, a number too big,
    // an unknown operator, a bad digit, and nesting 70 brackets deep.
    const std::string bad[] = {"A==", "(HL",         "[A",    "foo > 1", "1 2",
                               "0x",  "99999999999", "A # 1", "12G",     std::string(70, '(') + "1"};
    for (const std::string& text : bad) {
        Expression e;
        std::string error;
        EXPECT_FALSE(e.Compile(text, NumberBase::Decimal, nullptr, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
        // A failed Compile leaves the expression empty as well as setting the error.
        EXPECT_TRUE(e.Empty());
    }
    Expression empty;
    std::string error;
    // Text of only spaces compiles to an empty expression, which Holds treats as true.
    EXPECT_TRUE(empty.Compile("  ", NumberBase::Decimal, nullptr, error));
    EXPECT_TRUE(empty.Holds(m)) << "no condition holds always";
}

TEST_F(DebuggerCoreTest, AddressFieldsAreHexadecimalAndTakeSymbolsAndRegisters) {
    SymbolTable symbols;
    std::string error;
    ASSERT_TRUE(symbols.Parse("8000 main\nC0DE cafe\n", error));
    m.cpu.HL = 0x1234;
    struct Case {
        const char* text;
        uint16_t address;
    };
    // Address text is hexadecimal first: "BC" reads as the number 00BCh, not the register, while
    // "HL" is no hex number and falls to the register, 1234h. "main+10" adds hex 10 to 8000h to
    // give 8010h, and "10000" keeps only its low 16 bits.
    const Case cases[] = {{"8000", 0x8000}, {"c000", 0xC000}, {"main+10", 0x8010},
                          {"MAIN", 0x8000}, {"BC", 0x00BC},   {"HL", 0x1234},
                          {"0x10", 0x0010}, {"cafe", 0xC0DE}, {"10000", 0x0000}};
    for (const Case& c : cases) {
        uint16_t address = 0;
        EXPECT_TRUE(ParseAddressText(c.text, &symbols, &m, address, error)) << c.text << ": " << error;
        EXPECT_EQ(address, c.address) << c.text;
    }
    uint16_t address = 0;
    // Register names need the machine pointer; with nullptr, "HL" has nothing to resolve to.
    EXPECT_FALSE(ParseAddressText("HL", &symbols, nullptr, address, error))
        << "no registers without a machine";
    EXPECT_FALSE(ParseAddressText("", &symbols, &m, address, error));
    EXPECT_FALSE(ParseAddressText("nowhere", &symbols, &m, address, error));
}

// --- Execution breakpoints ---------------------------------------------------------------------

// 0000 LD B,0; 0002 INC B; 0003 JR 0002
TEST_F(DebuggerCoreTest, ExecutionBreakpointsStopBeforeTheInstructionWithConditionsAndHitCounts) {
    Program(0x0000, {0x06, 0x00, 0x04, 0x18, 0xFD});
    // The breakpoint is checked before the instruction runs, so it stops at 0003h, before the JR,
    // with B already 5.
    Breakpoint b = At(0x0003, "B==5");
    const int32_t conditional = AddBreakpoint(m, b);
    ASSERT_TRUE(RunToStop());
    EXPECT_EQ(m.cpu.PC, 0x0003);
    EXPECT_EQ(m.cpu.BC >> 8, 5);
    EXPECT_EQ(m.debugger.stopReason.cause, StopCause::Breakpoint);
    EXPECT_EQ(m.debugger.stopReason.id, conditional);

    RemoveBreakpoint(m, conditional);
    Breakpoint third = At(0x0002);
    // stopAt 3 stops on the third hit and on each one after it. Traced from the stop at 0003h with
    // B 5: the JR reaches 0002h with B 5 (hit 1), then B 6 (hit 2), then B 7 (hit 3).
    third.stopAt = 3;
    const int32_t id = AddBreakpoint(m, third);
    ASSERT_TRUE(Run());
    EXPECT_EQ(m.cpu.PC, 0x0002);
    EXPECT_EQ(m.cpu.BC >> 8, 7) << "the third time at 0002h after the stop at B 5";
    // With the conditional entry removed, the hit-count breakpoint is the only one in the list.
    EXPECT_EQ(Breakpoints(m)[0].Hits(), 3u);
    ASSERT_TRUE(Run()) << "and every time after";
    EXPECT_EQ(m.cpu.BC >> 8, 8);

    EnableBreakpoint(m, id, false);
    EXPECT_FALSE(Run(1000)) << "a disabled entry never stops";
}

TEST_F(DebuggerCoreTest, TheDialogsBreakpointIsOneOfTheList) {
    Program(0x0000, {0x06, 0x00, 0x04, 0x18, 0xFD});
    // The dialog's single breakpoint lives in these fields and takes effect only through
    // DebuggerChanged; RAM_U0 is the block shown in page 0 under latch B0h.
    m.debugger.BreakpointAddress = 0x0003;
    m.debugger.BreakpointMemory = RAM_U0;
    m.debugger.BreakpointEnabled = true;
    DebuggerChanged(m);
    ASSERT_TRUE(RunToStop());
    EXPECT_EQ(m.cpu.PC, 0x0003);
    EXPECT_EQ(m.debugger.stopReason.cause, StopCause::DialogBreakpoint);

    // Another block at that address: no hit, however long it runs.
    m.debugger.BreakpointMemory = RAM_U3;
    DebuggerChanged(m);
    EXPECT_FALSE(Run(1000));
}

TEST_F(DebuggerCoreTest, ExecutionBreakpointsTakeTheBlockAndRomPageQualifiers) {
    Program(0x0000, {0x06, 0x00, 0x04, 0x18, 0xFD});
    Breakpoint b = At(0x0002);
    b.memory = RAM_U3; // page 0 shows RAM_U0
    AddBreakpoint(m, b);
    EXPECT_FALSE(RunToStop(1000));
    m.PortLatches[2] = 0x98; // RAM_U3 in page 0 (and in page 3)
    // Copies the loop into RAM_U3's bytes, so once RAM_U3 is paged into page 0 the CPU at 0000h
    // runs the same program and the qualified breakpoint can match.
    for (uint16_t i = 0; i < 5; ++i) m.MainRam[0xC000 + i] = m.MainRam[i];
    // The earlier run left PC inside the loop; restarting at 0000h runs the copy from its start.
    m.cpu.PC = 0;
    EXPECT_TRUE(RunToStop(1000));
    EXPECT_EQ(m.cpu.PC, 0x0002);
}

// --- Watchpoints -------------------------------------------------------------------------------

TEST_F(DebuggerCoreTest, WatchpointsStopAfterTheAccessingInstruction) {
    // 0000 LD A,12h; 0002 LD (4100h),A; 0005 LD A,(4105h); 0008 OUT (20h),A; 000A IN A,(58h);
    // 000C LD HL,4100h; 000F INC (HL); 0010 JR 0010
    const std::initializer_list<uint8_t> program = {0x3E, 0x12, 0x32, 0x00, 0x41, 0x3A, 0x05, 0x41, 0xD3,
                                                    0x20, 0xDB, 0x58, 0x21, 0x00, 0x41, 0x34, 0x18, 0xFE};
    struct Case {
        const char* what;
        Breakpoint b;
        int32_t pc;       // where it stops; -1 never
        uint16_t address; // the access it names
        uint8_t value;
    };
    // Traced: LD A,(4105h) reads outside 4100h..4104h, so the range's first read is INC (HL) at
    // 000Fh, which stops at 0010h. The first write to 4100h stores 12h, so VAL==0x13 and
    // "(ADDR)==0x12" both hold only at INC (HL), whose condition still sees the old byte.
    const Case cases[] = {
        {"write in a range", Watch(BreakKind::Memory, AccessWrite, 0x4100, 0x41FF), 0x0005, 0x4100, 0x12},
        {"read of one byte", Watch(BreakKind::Memory, AccessRead, 0x4105, 0x4105), 0x0008, 0x4105, 0},
        {"read, not the range read first", Watch(BreakKind::Memory, AccessRead, 0x4100, 0x4104), 0x0010,
         0x4100, 0x12},
        {"write with a value condition", Watch(BreakKind::Memory, AccessWrite, 0x4100, 0x4100, "VAL==0x13"),
         0x0010, 0x4100, 0x13},
        {"write seeing memory before it",
         Watch(BreakKind::Memory, AccessWrite, 0x4100, 0x4100, "(ADDR)==0x12"), 0x0010, 0x4100, 0x13},
        {"port write", Watch(BreakKind::Port, AccessWrite, 0x20, 0x20), 0x000A, 0x0020, 0},
        {"port read in a range", Watch(BreakKind::Port, AccessRead, 0x50, 0x5F), 0x000C, 0x0058, 0xFF},
        {"fetches are no reads", Watch(BreakKind::Memory, AccessRead, 0x0000, 0x00FF), -1, 0, 0},
        {"a register condition",
         Watch(BreakKind::Port, AccessWrite | AccessRead, 0x00, 0xFF, "A==0 && ADDR==0x58"), 0x000C, 0x0058,
         0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing RAM resets 4100h to 0 for each case, so the LD (4100h),A always writes 12h and
        // INC (HL) always turns it into 13h.
        m.MainRam.fill(0);
        Program(0x0000, program);
        m.cpu.PC = 0;
        m.cpu.AF = 0;
        // One watchpoint per case; earlier ones would otherwise stop first.
        ClearBreakpoints(m);
        AddBreakpoint(m, c.b);
        // 100 instructions reach the closing JR $ well within the limit, so a case with no stop
        // ends with the run not stopped.
        const bool stopped = Run(100);
        if (c.pc < 0) {
            EXPECT_FALSE(stopped);
            continue;
        }
        ASSERT_TRUE(stopped);
        EXPECT_EQ(m.cpu.PC, c.pc);
        const StopReason& r = m.debugger.stopReason;
        EXPECT_EQ(r.cause, StopCause::Watchpoint);
        EXPECT_EQ(r.address, c.address);
        EXPECT_EQ(r.value, c.value);
    }
}

TEST_F(DebuggerCoreTest, WatchpointsCountTheirHitsAndStopFromTheNthOn) {
    // 0000 LD HL,4000h; 0003 LD (HL),A; 0004 INC HL; 0005 JR 0003
    Program(0x0000, {0x21, 0x00, 0x40, 0x77, 0x23, 0x18, 0xFC});
    Breakpoint b = Watch(BreakKind::Memory, AccessWrite, 0x4000, 0x40FF);
    b.stopAt = 4;
    AddBreakpoint(m, b);
    ASSERT_TRUE(RunToStop());
    // Writes go to 4000h, 4001h, 4002h, 4003h in turn, so the fourth hit names 4003h.
    EXPECT_EQ(m.debugger.stopReason.address, 0x4003);
    EXPECT_EQ(Breakpoints(m)[0].Hits(), 4u);
    ResetBreakpointHits(m);
    EXPECT_EQ(Breakpoints(m)[0].Hits(), 0u);
}

// --- Stepping ----------------------------------------------------------------------------------

// 0000 CALL 0040h; 0003 RST 18h; 0004 LD B,3; 0006 DJNZ 0006; 0008 LD HL,0100h; 000B LD DE,0200h;
// 000E LD BC,4; 0011 LDIR; 0013 JR 0013; 0018 RET
// 0040 NOP; 0041 CALL 0050h; 0044 RET; 0050 RET
class SteppingTest : public DebuggerCoreTest {
protected:
    SteppingTest() {
        Program(0x0000, {0xCD, 0x40, 0x00, 0xDF, 0x06, 0x03, 0x10, 0xFE, 0x21, 0x00, 0x01,
                         0x11, 0x00, 0x02, 0x01, 0x04, 0x00, 0xED, 0xB0, 0x18, 0xFE});
        Program(0x0018, {0xC9});
        Program(0x0040, {0x00, 0xCD, 0x50, 0x00, 0xC9});
        Program(0x0050, {0xC9});
        Program(0x0100, {1, 2, 3, 4});
        // Starting stopped makes the first Continue a single step rather than a free run.
        m.debugger.DebugStopped = true; // stopped before the first instruction
    }
    // Runs to `pc` one step at a time.
    void StepTo(uint16_t pc) {
        // At most 100 single steps, each of which must end stopped again, before PC has to equal
        // `pc`.
        for (int i = 0; i < 100 && m.cpu.PC != pc; ++i) ASSERT_TRUE(Continue()) << "a step stops again";
        ASSERT_EQ(m.cpu.PC, pc);
    }
    // Sets up a step over and continues; the T-state check shows the instruction really ran rather
    // than being skipped.
    void StepOver(uint16_t to) {
        const uint64_t before = m.TotalTStates;
        DebuggerStepOver(m);
        ASSERT_TRUE(Continue());
        EXPECT_EQ(m.cpu.PC, to);
        EXPECT_GT(m.TotalTStates, before);
    }
};

TEST_F(SteppingTest, StepOverRunsThroughCallRstDjnzAndBlockInstructions) {
    StepOver(0x0003); // CALL, with a call inside
    EXPECT_EQ(m.cpu.SP, 0xF000);
    StepOver(0x0004); // RST 18h
    // LD B,3 neither calls nor loops, so no step over is set up and the next Continue is a plain
    // single step.
    EXPECT_FALSE(DebuggerStepOver(m)) << "LD B,3 is one step";
    ASSERT_TRUE(Continue());
    EXPECT_EQ(m.cpu.PC, 0x0006);
    StepOver(0x0008); // DJNZ round its loop
    EXPECT_EQ(m.cpu.BC >> 8, 0);
    StepTo(0x0011);
    StepOver(0x0013); // LDIR, all four bytes
    // LDIR copies 1, 2, 3, 4 from 0100h to 0200h; the fourth byte landing at 0203h and BC at 0
    // show the whole block ran in one step over.
    EXPECT_EQ(m.MainRam[0x0203], 4);
    EXPECT_EQ(m.cpu.BC, 0);
    EXPECT_EQ(m.debugger.stopReason.cause, StopCause::Step);
}

TEST_F(SteppingTest, StepOverStopsAtABreakpointOnTheWay) {
    // The inner CALL 0050h is reached during the step over of CALL 0040h, and the breakpoint wins.
    AddBreakpoint(m, At(0x0050));
    DebuggerStepOver(m);
    ASSERT_TRUE(Continue());
    EXPECT_EQ(m.cpu.PC, 0x0050);
    EXPECT_EQ(m.debugger.stopReason.cause, StopCause::Breakpoint);
    // The step over is over: going on runs to the end, and nothing stops at 0003h.
    EXPECT_FALSE(Run(1000));
}

TEST_F(SteppingTest, StepOutLeavesTheRoutineNotTheRoutinesItCalls) {
    StepTo(0x0041);
    EXPECT_EQ(m.cpu.SP, 0xEFFE);
    // From 0041h, the inner CALL pushes to EFFCh and its RET brings SP back only to EFFEh, which
    // does not end the step out; the RET at 0044h does, returning to 0003h with SP at F000h.
    DebuggerStepOut(m);
    ASSERT_TRUE(Continue());
    EXPECT_EQ(m.cpu.PC, 0x0003) << "past the inner CALL's RET, out at the outer RET";
    EXPECT_EQ(m.cpu.SP, 0xF000);
}

TEST_F(SteppingTest, RunToStopsAtTheAddressAndForgetsIt) {
    DebuggerRunTo(m, 0x0011);
    ASSERT_TRUE(Continue());
    EXPECT_EQ(m.cpu.PC, 0x0011);
    // DebuggerRunTo's target is one-shot: after the stop it is forgotten, so a second pass over
    // 0011h runs on.
    m.cpu.PC = 0; // run it all again: no stop at 0011h now
    EXPECT_FALSE(Run(1000));
}

// --- Trace -------------------------------------------------------------------------------------

TEST_F(SteppingTest, TraceWritesALinePerInstructionAndEndsAtItsCount) {
    const std::string path = dir / "trace.txt";
    std::string error;
    ASSERT_TRUE(DebuggerStartTrace(m, path, 3, error)) << error;
    // Ending the trace at its count does not stop the machine, so the run goes on for all 50
    // instructions.
    EXPECT_FALSE(Run(50));
    EXPECT_FALSE(m.debugger.tracing.load());
    EXPECT_EQ(m.debugger.traceWritten.load(), 3u);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(
        text.str(),
        "0000  CD 40 00     CALL 0040h       AF=0000 BC=0000 DE=0000 HL=0000 IX=0000 IY=0000 SP=F000 T=0\n"
        "0040  00           NOP              AF=0000 BC=0000 DE=0000 HL=0000 IX=0000 IY=0000 SP=EFFE T=17\n"
        "0041  CD 50 00     CALL 0050h       AF=0000 BC=0000 DE=0000 HL=0000 IX=0000 IY=0000 SP=EFFE T=21\n");
}

TEST_F(SteppingTest, TraceEndsAtAStop) {
    const std::string path = dir / "trace.txt";
    std::string error;
    ASSERT_TRUE(DebuggerStartTrace(m, path, 1000, error));
    DebuggerRunTo(m, 0x0004);
    ASSERT_TRUE(Continue());
    EXPECT_FALSE(m.debugger.tracing.load());
    // The seven are CALL 0040h, NOP, CALL 0050h, RET at 0050h, RET at 0044h, RST 18h and RET at
    // 0018h, after which PC is 0004h and the run-to stop ends the trace.
    EXPECT_EQ(m.debugger.traceWritten.load(), 7u) << "CALL NOP CALL RET RET RST RET";
    std::string error2;
    // A path inside a directory that does not exist is refused with a reason and starts no trace.
    EXPECT_FALSE(DebuggerStartTrace(m, dir / "no/such/dir", 5, error2));
    EXPECT_FALSE(error2.empty());
}

// --- A halted machine ---------------------------------------------------------------------------

// The loop takes the passes of a HALT in one go unless the debugger looks at them: breakpoints
// elsewhere must leave it doing so with the same outcome, one on the HALT must see every pass.
TEST_F(DebuggerCoreTest, BreakpointsElsewhereLeaveAHaltedMachineAsItWouldBe) {
    struct Variant {
        const char* name;
        void (*arm)(Machine&);
    };
    const Variant variants[] = {
        {"nothing armed", [](Machine&) {}},
        {"100 breakpoints elsewhere",
         [](Machine& machine) {
             // 100 execution breakpoints spread from 5000h in steps of 7, none of them on the HALT
             // at 0001h.
             for (uint16_t i = 0; i < 100; ++i) {
                 Breakpoint b;
                 b.from = uint16_t(0x5000 + 7 * i);
                 AddBreakpoint(machine, b);
             }
         }},
        {"a breakpoint on the HALT that never holds (every pass looked at)",
         [](Machine& machine) {
             Breakpoint b;
             b.from = 0x0001;
             std::string error;
             ASSERT_TRUE(b.condition.Compile("A==99", NumberBase::Decimal, nullptr, error)) << error;
             AddBreakpoint(machine, b);
         }},
    };
    struct Outcome {
        uint64_t tstates;
        uint8_t r;
        uint16_t pc;
        int32_t clock;
        bool operator==(const Outcome&) const = default;
    };
    std::vector<Outcome> outcomes;
    for (const Variant& v : variants) {
        auto machine = std::make_unique<Machine>();
        machine->platform.host = &host;
        machine->StartDirectory = dir.str();
        machine->Pacing = false;
        machine->EmulationRunning = true;
        machine->debugger.HoldOnStop = false;
        machine->PortLatches[2] = 0xB0;
        // DI then HALT: with interrupts off nothing wakes the CPU, so all remaining time is passes
        // of the HALT.
        machine->MainRam[0] = 0xF3; // DI
        machine->MainRam[1] = 0x76; // HALT, for ever
        v.arm(*machine);
        RunUntil(*machine, 200'000);
        EXPECT_TRUE(machine->EmulationRunning.load()) << v.name;
        // Time, R, PC and ClockCounter together show any difference in how the halted passes were
        // taken.
        outcomes.push_back(
            {machine->TotalTStates, machine->cpu.R, machine->cpu.PC, machine->ClockCounter.load()});
        // Each variant must match the first one, which has nothing armed.
        EXPECT_EQ(outcomes.back(), outcomes.front()) << v.name;
    }

    Program(0, {0xF3, 0x76});
    Breakpoint third = At(0x0001);
    third.stopAt = 3;
    AddBreakpoint(m, third);
    RunUntil(m, 200'000);
    ASSERT_FALSE(m.EmulationRunning.load()) << "stopped on the HALT";
    // Traced: DI takes 4 T-states and each HALT pass 4, and stopAt 3 stops before the third pass,
    // so 4 + 2 * 4 = 12.
    EXPECT_EQ(m.TotalTStates, 4u + 2 * 4) << "after DI and two passes of the HALT";
}

// --- Listings ----------------------------------------------------------------------------------

TEST_F(DebuggerCoreTest, ListingsNameSymbolsAndJumpTargets) {
    SymbolTable symbols;
    std::string error;
    ASSERT_TRUE(symbols.Parse("0040 routine\n0002 loop\n", error));
    Program(0x0000, {0xCD, 0x40, 0x00, 0x20, 0xFD, 0xC9});
    EXPECT_EQ(InstructionText(DisassemblePeeked(m, 0), &symbols), "CALL routine");
    // JR NZ at 0003h has offset FDh, -3, so the target is 0003h + 2 - 3 = 0002h, which the table
    // names loop; without symbols only the offset is shown.
    EXPECT_EQ(InstructionText(DisassemblePeeked(m, 3), &symbols), "JR NZ,-03h  ; 0002h loop");
    EXPECT_EQ(InstructionText(DisassemblePeeked(m, 3), nullptr), "JR NZ,-03h");
    EXPECT_EQ(InstructionBytes(DisassemblePeeked(m, 0)), "CD 40 00");
    // The byte C9h at 0005h is RET.
    EXPECT_TRUE(Returns(DisassemblePeeked(m, 5)));
    EXPECT_EQ(RegisterLine(m.cpu).substr(0, 16), "PC=0000 AF=0000 ");
}

// --- Symbol files ------------------------------------------------------------------------------

TEST(SymbolFiles, EachFormatGivesItsNames) {
    struct Case {
        const char* format;
        const char* text;
        std::vector<std::pair<const char*, uint16_t>> names;
        size_t count;
    };
    // Counts differ from names: pasmo keeps _under as well, so 4; the sdcc files leave out the
    // .__.ABS., l__CODE and s__CODE lines, so 3; z88dk leaves out __head, so 2.
    const Case cases[] = {
        {"pasmo",
         "_under\t\tEQU 08004H\nloop\t\tEQU 08002H\nstart\t\tEQU 08000H\nvalue\t\tEQU 01234H\n",
         {{"start", 0x8000}, {"loop", 0x8002}, {"value", 0x1234}},
         4},
        {"sdcc .noi",
         "DEF .__.ABS. 0x0\nDEF l__CODE 0x14\nDEF s__CODE 0x8000\nDEF _helper 0x8000\n"
         "DEF _main 0x800F\nDEF _counter 0xC000\nLOAD m.ihx\n",
         {{"_helper", 0x8000}, {"_main", 0x800F}, {"_counter", 0xC000}},
         3},
        {"sdcc .map",
         "Area                                    Addr        Size        Decimal Bytes (Attributes)\n"
         "_CODE                               00008000    00000014 =          20. bytes (REL,CON)\n\n"
         "      Value  Global                              Global Defined In Module\n"
         "      -----  --------------------------------   ------------------------\n"
         "     00008000  _helper                            m\n"
         "     0000800F  _main                              m\n\n"
         "      Value  Global                              Global Defined In Module\n"
         "     00000014  l__CODE\n"
         "     0000C000  _counter                           m\n",
         {{"_helper", 0x8000}, {"_main", 0x800F}, {"_counter", 0xC000}},
         3},
        {"z88dk .map",
         "_main                           = $800F ; addr, public, , main_c, code_compiler, main.c:3\n"
         "__head                          = $0000 ; const, public, def, , ,\n"
         "_helper                         = $8000 ; addr, public, , main_c, code_compiler, main.c:1\n",
         {{"_main", 0x800F}, {"_helper", 0x8000}},
         2},
        {"plain",
         "; a comment\n8000 start\n0x8010 next\n$8020 third\n8030h fourth\n",
         {{"start", 0x8000}, {"next", 0x8010}, {"third", 0x8020}, {"fourth", 0x8030}},
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        SymbolTable symbols;
        std::string error;
        ASSERT_TRUE(symbols.Parse(c.text, error)) << error;
        EXPECT_EQ(symbols.Size(), c.count);
        for (const auto& [name, address] : c.names) {
            uint16_t found = 0;
            EXPECT_TRUE(symbols.Find(name, found)) << name;
            EXPECT_EQ(found, address) << name;
            ASSERT_NE(symbols.NameAt(address), nullptr);
        }
    }
}

TEST(SymbolFiles, NamesAreFoundInAnyCaseAndNearestBelow) {
    SymbolTable symbols;
    std::string error;
    // Two names on 8000h: NameAt keeps the one first in the file, while Find matches names in any
    // case.
    ASSERT_TRUE(symbols.Parse("8000 Print\n8000 alias\n8100 other\n", error));
    uint16_t address = 0;
    EXPECT_TRUE(symbols.Find("PRINT", address));
    EXPECT_EQ(*symbols.NameAt(0x8000), "Print") << "the file's first name of an address";
    uint16_t offset = 0;
    // Nearest gives the closest symbol at or below the address within the distance, here Print at
    // 8000h with offset 3; at 7FFFh nothing lies below, so it gives nullptr.
    const Symbol* near = symbols.Nearest(0x8003, 16, offset);
    ASSERT_NE(near, nullptr);
    EXPECT_EQ(near->name, "Print");
    EXPECT_EQ(offset, 3);
    EXPECT_EQ(symbols.Nearest(0x7FFF, 16, offset), nullptr);
}

TEST(SymbolFiles, WhatIsNoSymbolFileIsRefused) {
    test::TempDir dir;
    SymbolTable symbols;
    std::string error;
    EXPECT_FALSE(symbols.Parse("nothing to see here\n", error));
    // The string length of 8 keeps the NUL byte inside the text, so the parser sees binary data.
    EXPECT_FALSE(symbols.Parse(std::string("8000 a\0b", 8), error)) << "binary";
    EXPECT_FALSE(symbols.Load(dir / "missing.sym", error));
    // A missing file's error names the file.
    EXPECT_NE(error.find("missing.sym"), std::string::npos);
    EXPECT_FALSE(symbols.Load(dir.str(), error)) << "a directory";
    dir.Write("big.sym", "8000 " + std::string(200, 'x') + "\n");
    // A name of 200 characters is refused, so the whole file fails to load.
    EXPECT_FALSE(symbols.Load(dir / "big.sym", error)) << "an overlong name is no name";
}

} // namespace
} // namespace vokrel
