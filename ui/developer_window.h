// "Hibakereső": the developer's debugger, a window beside the "Debug" dialog that opens with it.
// A toolbar (run, stop, step into, over and out, run to the cursor, the symbol file, a trace),
// the disassembly with a go-to field, the registers, the breakpoints and watchpoints, and an
// editable memory view with its own go-to field; a line below says why the machine stopped.
//
// While the machine is held, the views read guest memory without side effects on the cards and
// the registers and memory can be edited (the guest sees the edits when it goes on). While it runs,
// the registers and the memory view are refreshed four times a second from the copy of the
// address space the emulation thread makes for the debugger; the disassembly marks no
// instruction then. Its keys (F5 run, Shift+F5 stop, F11 step into, F10 step over, Shift+F11 step
// out, Ctrl+F10 run to the cursor, F9 a breakpoint at the cursor, Ctrl+G go to) work while it has
// the focus; the main window's keys are the main window's.
#pragma once

#include "core/debugger_hook.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QAction;
class QLabel;
class QLineEdit;
class QTimer;

namespace vokrel {

class BreakpointPanel;
class DebuggerDialog;
class DisassemblyView;
class HexView;
class RegisterPanel;
class SymbolTable;
struct Machine;

class DeveloperWindow : public QWidget {
    Q_OBJECT
public:
    // `held` is the main window's: the emulation thread waits in the debugger. `symbols` is the
    // loaded symbol file, shared with the "Debug" dialog; `dialog` gives that dialog when it is open.
    DeveloperWindow(Machine& m, bool& held, SymbolTable& symbols, std::function<DebuggerDialog*()> dialog,
                    QWidget* owner);
    ~DeveloperWindow() override;

    // The emulation thread has stopped (and waits until this returns): show it, following PC.
    void ShowStop();
    // The machine goes on: running (a refresh a few times a second) or for one instruction.
    void ShowResumed(bool running);

    // The toolbar's commands.
    void Run();
    void Stop();
    void StepInto();
    void StepOver();
    void StepOut();
    void RunToCursor();
    void ToggleBreakpointAtCursor();
    bool LoadSymbols(const QString& path);
    bool StartTrace(const QString& path, uint64_t count);

    DisassemblyView& Disassembly() { return *disassembly_; }
    HexView& Memory() { return *memory_; }
    RegisterPanel& Registers() { return *registers_; }
    BreakpointPanel& BreakpointList() { return *breakpoints_; }
    QLineEdit& DisassemblyGoTo() { return *codeGoTo_; }
    QLineEdit& MemoryGoTo() { return *memoryGoTo_; }
    QString StatusText() const;
    QAction* Action(const QString& name) const;

signals:
    // This window let the machine go on; `running`: for longer than one instruction.
    void resumed(bool running);
    // A new symbol file was loaded.
    void symbolsChanged();

private:
    void Release(bool running);
    void ShowHeld();
    void ShowState(const Z80State& cpu, bool current);
    void ToggleBreakpoint(uint16_t address);
    bool GoToAddress(const QLineEdit& field, uint16_t& address);
    void GoToCode();
    void GoToMemory();
    void AskForCopy();
    void PollCopy();
    void ChooseSymbols();
    void ChooseTrace();
    void UpdateStatus();
    uint8_t Read(uint16_t address) const;
    void Write(uint16_t address, uint8_t value);

    Machine& m_;
    bool& held_;
    SymbolTable& symbols_;
    std::function<DebuggerDialog*()> dialog_;
    DisassemblyView* disassembly_;
    RegisterPanel* registers_;
    BreakpointPanel* breakpoints_;
    HexView* memory_;
    QLineEdit* codeGoTo_;
    QLineEdit* memoryGoTo_;
    QLabel* status_;
    QString stopText_;
    QTimer* refresh_;  // while running: ask for a copy of memory
    QTimer* copyPoll_; // until the copy is there
    int copyPolls_ = 0;
    std::unique_ptr<AddressSpace> copy_;
    bool haveCopy_ = false;
};

} // namespace vokrel
