// "Debug": the breakpoint (an address, optionally in one memory block and, for slot 0's I/O
// memory, one ROM page), Run, Step and Stop, the stopped machine's instruction, registers, flags,
// memory blocks and clock count, and the hex memory view below. Modeless, owned by the main window.
//
// The emulation thread stops in the debugger hook and hands the stop to the GUI thread (ShowStop),
// waiting until the dialog has shown it; then it waits for Run or Step. While the machine is held
// the dialog reads guest memory directly, with the side effects such reads have on card registers
// (the disassembly and the hex view do, as the machine's own reads would); while it runs, the hex
// view shows a copy of the address space that the emulation thread takes for it, without side
// effects, a snapshot of changing memory.
//
// The developer's debugger (developer_window.h) opens beside it and shares its stop and run: the
// dialog tells it when its own buttons let the machine go on, and is told when that window did.
// With a symbol file loaded, an address field holding exactly a symbol's name arms that address.
#pragma once

#include <QDialog>

#include <array>
#include <cstdint>
#include <memory>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace vokrel {

class HexView;
class SymbolTable;
struct Machine;

class DebuggerDialog : public QDialog {
    Q_OBJECT
public:
    // `held` is the main window's knowledge that the emulation thread waits for Run or Step: set
    // when a stop has been shown, cleared by Run and Step. It outlives the dialog.
    DebuggerDialog(Machine& m, bool& held, QWidget* owner, const SymbolTable* symbols = nullptr);
    ~DebuggerDialog() override;

    // The emulation thread has stopped and waits until this returns: show its state.
    void ShowStop();
    // Another window let the machine go on: running shows as Run shows it; one instruction changes nothing.
    void ShowResumed(bool running);

    // "Futtat" and "Stop", as the buttons do.
    void Run();
    void Stop();

    // Control ids, used as object names ("id1002") so that tests find the controls.
    static constexpr int AddressId = 1002, MemoryId = 1003, RomPageId = 1000, EnableId = 1001,
                         StatusId = 1004, RunId = 1, StepId = 1005, StopId = 1006, CloseId = 2;

    HexView& Hex() { return *hex_; }
    QString StatusText() const;

signals:
    // Run (running) or Step (one instruction) let the machine go on.
    void resumed(bool running);

protected:
    void reject() override; // Esc and the close box: as "Bezár"

private:
    void Step();
    void SetStopped(bool stopped);
    void ShowState();
    void FieldsFollowCheckBox();
    uint8_t ReadForView(uint16_t address);
    void ViewRedrawn();
    void PollSnapshot();

    Machine& m_;
    bool& held_;
    const SymbolTable* symbols_;
    QLineEdit* address_;
    QComboBox* memory_;
    QLineEdit* romPage_;
    QCheckBox* enable_;
    QPlainTextEdit* status_;
    QPushButton* run_;
    QPushButton* step_;
    QPushButton* stop_;
    HexView* hex_;

    // The running machine's address space as last copied for the view.
    std::unique_ptr<std::array<uint8_t, 0x10000>> snapshot_;
    QTimer* snapshotPoll_;
    int snapshotPolls_ = 0;
    bool redrawFromSnapshot_ = false;
};

} // namespace vokrel
