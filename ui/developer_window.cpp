/*
 * Builds and drives the developer debugger window. While the machine is held, held_ is true (the
 * flag is shared with the main window), and the views read and write guest memory directly. The
 * toolbar commands first place a request through the Debugger* functions; Release then clears
 * held_ and sets stepEvent so the emulation thread goes on. While the machine runs, the refresh
 * timer asks that thread for a memory snapshot, and the poll timer checks every 10 ms until both
 * the memory and CPU copies are taken; the views then show that copy. ShowStop, called when the
 * thread stops, ends both timers and shows the held state with the stop reason.
 */
#include "ui/developer_window.h"

#include "core/breakpoints.h"
#include "core/debug_expression.h"
#include "core/emulation.h"
#include "core/machine.h"
#include "core/memory.h"
#include "core/symbols.h"
#include "ui/breakpoint_panel.h"
#include "ui/debugger_dialog.h"
#include "ui/debugger_text.h"
#include "ui/disassembly_view.h"
#include "ui/hex_view.h"
#include "ui/qt_text.h"
#include "ui/register_panel.h"

#include <QAction>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSplitter>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

namespace vokrel {

namespace {

// 250 ms gives the four refreshes a second.
constexpr int RefreshMilliseconds = 250; // a few times a second while the machine runs
constexpr int CopyPollMilliseconds = 10;
// With 10 ms polls this is about one second of waiting per request.
constexpr int CopyPollLimit = 100; // a machine that does not run makes no copy: stop asking
// The trace dialog's starting count; the dialog accepts 1 to 2,000,000,000.
constexpr int DefaultTraceCount = 100'000;

// A labelled frame around a view, with a go-to field above it where one is given.
QWidget* Section(const QString& title, QWidget* view, QLineEdit* goTo, QWidget* parent) {
    auto* box = new QGroupBox(title, parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(4, 4, 4, 4);
    // Without a go-to field the view fills the box alone.
    if (goTo) {
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(QString::fromUtf8("Ugrás:"), box));
        row->addWidget(goTo, 1);
        layout->addLayout(row);
    }
    layout->addWidget(view, 1);
    return box;
}

} // namespace

// Builds the actions, the panels, the layout and the two timers. What is shown at the end depends
// on whether the machine is already held when the window opens.
DeveloperWindow::DeveloperWindow(Machine& m, bool& held, SymbolTable& symbols,
                                 std::function<DebuggerDialog*()> dialog, QWidget* owner)
    : QWidget(owner, Qt::Window), m_(m), held_(held), symbols_(symbols), dialog_(std::move(dialog)),
      copy_(std::make_unique<AddressSpace>()) {
    setWindowTitle(QString::fromUtf8("Hibakereső"));
    setObjectName("developerWindow");
    setAttribute(Qt::WA_DeleteOnClose);

    auto* toolbar = new QToolBar(this);
    toolbar->setObjectName("developerToolbar");
    toolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Each action is both a toolbar button and one of the window's own actions with a window-scope
    // shortcut, so its key works only while this window has the focus. Action() finds it by its
    // object name.
    const auto action = [this, toolbar](const char* name, const char* text, QKeySequence key, auto slot) {
        auto* a = new QAction(QString::fromUtf8(text), this);
        a->setObjectName(QString::fromLatin1(name));
        if (!key.isEmpty()) {
            a->setShortcut(key);
            a->setShortcutContext(Qt::WindowShortcut);
            a->setToolTip(QString::fromUtf8(text) + " (" + key.toString(QKeySequence::NativeText) + ")");
        }
        connect(a, &QAction::triggered, this, slot);
        toolbar->addAction(a);
        addAction(a);
        return a;
    };
    action("run", "Futtat", QKeySequence(Qt::Key_F5), &DeveloperWindow::Run);
    action("stop", "Stop", QKeySequence(Qt::SHIFT | Qt::Key_F5), &DeveloperWindow::Stop);
    toolbar->addSeparator();
    action("stepInto", "Léptet", QKeySequence(Qt::Key_F11), &DeveloperWindow::StepInto);
    action("stepOver", "Átlép", QKeySequence(Qt::Key_F10), &DeveloperWindow::StepOver);
    action("stepOut", "Kilép", QKeySequence(Qt::SHIFT | Qt::Key_F11), &DeveloperWindow::StepOut);
    action("runToCursor", "Futtatás a kurzorig", QKeySequence(Qt::CTRL | Qt::Key_F10),
           &DeveloperWindow::RunToCursor);
    action("toggleBreakpoint", "Töréspont", QKeySequence(Qt::Key_F9),
           &DeveloperWindow::ToggleBreakpointAtCursor);
    toolbar->addSeparator();
    action("symbols", "Szimbólumok…", QKeySequence(), &DeveloperWindow::ChooseSymbols);
    action("trace", "Nyomkövetés…", QKeySequence(), &DeveloperWindow::ChooseTrace);
    // Ctrl+G has no button: it is a hidden window action that moves the focus to the code go-to
    // field with its text selected.
    auto* goTo = new QAction(this);
    goTo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
    goTo->setShortcutContext(Qt::WindowShortcut);
    connect(goTo, &QAction::triggered, this, [this] {
        codeGoTo_->setFocus();
        codeGoTo_->selectAll();
    });
    addAction(goTo);

    // The mark callback returns 1 for an enabled execute breakpoint at the address, 2 when only
    // disabled ones are there, and 0 for none. An enabled one returns at once, so a disabled
    // duplicate cannot hide it.
    disassembly_ = new DisassemblyView([this](uint16_t a) { return Read(a); },
                                       [this](uint16_t a) {
                                           // The list as the panel last read it: no lock per line.
                                           int mark = 0;
                                           for (const Breakpoint& b : breakpoints_->List())
                                               if (b.kind == BreakKind::Execute && b.from == a) {
                                                   if (b.enabled) return 1;
                                                   mark = 2;
                                               }
                                           return mark;
                                       },
                                       this);
    disassembly_->SetSymbols(&symbols_);
    connect(disassembly_, &DisassemblyView::toggleBreakpoint, this, &DeveloperWindow::ToggleBreakpoint);
    // A run-to from the context menu is ignored while running. Otherwise the target is set before
    // the release, so the thread finds it when it goes on.
    connect(disassembly_, &DisassemblyView::runTo, this, [this](uint16_t a) {
        if (!held_) return;
        DebuggerRunTo(m_, a);
        Release(true);
    });
    codeGoTo_ = new QLineEdit(this);
    codeGoTo_->setObjectName("codeGoTo");
    codeGoTo_->setPlaceholderText(QString::fromUtf8("cím vagy név, pl. 8000, main+3, PC"));
    connect(codeGoTo_, &QLineEdit::returnPressed, this, &DeveloperWindow::GoToCode);

    registers_ = new RegisterPanel(this);
    // Edits are dropped while the machine runs, since the panel then shows a copy.
    connect(registers_, &RegisterPanel::edited, this, [this](const Z80State& cpu) {
        if (!held_) return;
        m_.cpu = cpu; // the emulation thread waits: it takes the record as it is when it goes on
        ShowHeld();
    });

    breakpoints_ = new BreakpointPanel(
        m_, [this] { return &symbols_; }, this);
    // A breakpoint change repaints the disassembly so its margin dots follow the list.
    connect(breakpoints_, &BreakpointPanel::changed, disassembly_, [this] { disassembly_->update(); });

    memory_ = new HexView([this](uint16_t a) { return Read(a); }, this);
    memory_->SetEditable([this](uint16_t a, uint8_t v) { Write(a, v); });
    // Sized so that 54 characters of a memory line, fixed pixel margins and the scroll bar fit.
    memory_->setMinimumWidth(54 * memory_->CharacterWidth() + 73 + 4 +
                             memory_->ScrollBar().sizeHint().width());
    memory_->setMinimumHeight(8 * memory_->LineHeight());
    memoryGoTo_ = new QLineEdit(this);
    memoryGoTo_->setObjectName("memoryGoTo");
    memoryGoTo_->setPlaceholderText(QString::fromUtf8("cím vagy név, pl. C000, buffer, HL"));
    connect(memoryGoTo_, &QLineEdit::returnPressed, this, &DeveloperWindow::GoToMemory);

    status_ = new QLabel(this);
    status_->setObjectName("developerStatus");
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* top = new QSplitter(Qt::Horizontal, this);
    top->addWidget(Section(QString::fromUtf8("Visszafejtés"), disassembly_, codeGoTo_, top));
    top->addWidget(Section(QString::fromUtf8("Regiszterek"), registers_, nullptr, top));
    top->setStretchFactor(0, 3);
    top->setStretchFactor(1, 1);
    auto* bottom = new QSplitter(Qt::Horizontal, this);
    bottom->addWidget(
        Section(QString::fromUtf8("Töréspontok és figyelőpontok"), breakpoints_, nullptr, bottom));
    bottom->addWidget(Section(QString::fromUtf8("Memória"), memory_, memoryGoTo_, bottom));
    bottom->setStretchFactor(0, 1);
    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(top);
    split->addWidget(bottom);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 0, 4, 4);
    layout->setSpacing(4);
    layout->addWidget(toolbar);
    layout->addWidget(split, 1);
    layout->addWidget(status_);

    refresh_ = new QTimer(this);
    refresh_->setInterval(RefreshMilliseconds);
    connect(refresh_, &QTimer::timeout, this, &DeveloperWindow::AskForCopy);
    copyPoll_ = new QTimer(this);
    copyPoll_->setInterval(CopyPollMilliseconds);
    connect(copyPoll_, &QTimer::timeout, this, &DeveloperWindow::PollCopy);

    resize(1100, 760);
    // The memory view covers the whole 64 KiB address space.
    memory_->SetRange(0, 0x10000, 0);
    // A window opened on a held machine shows it at once; otherwise it starts the running refresh.
    if (held_) {
        ShowHeld();
        disassembly_->Follow(m_.cpu.PC);
    } else {
        ShowResumed(true);
    }
}

DeveloperWindow::~DeveloperWindow() = default;

QAction* DeveloperWindow::Action(const QString& name) const {
    return findChild<QAction*>(name);
}

QString DeveloperWindow::StatusText() const {
    return status_->text();
}

uint8_t DeveloperWindow::Read(uint16_t address) const {
    if (held_) return PeekMemory(m_, address); // no side effects on the cards
    // While running, every byte reads as 0 until the first copy arrives.
    return haveCopy_ ? (*copy_)[address] : 0;
}

void DeveloperWindow::Write(uint16_t address, uint8_t value) {
    if (held_) {
        // The disassembly is refreshed because the written byte may change the decoded
        // instructions.
        PokeMemory(m_, address, value);
        disassembly_->Refresh();
        return;
    }
    // A running machine takes it between two instructions; the copy shows it from the next refresh.
    (*copy_)[address] = value;
    // The lambda captures the address and value by value, since it runs later on the emulation
    // thread.
    RunOnEmulationThread(m_, [address, value](Machine& m) { PokeMemory(m, address, value); });
}

void DeveloperWindow::ShowStop() {
    // The timers are stopped first, so no later poll replaces the held state with an older copy.
    refresh_->stop();
    copyPoll_->stop();
    const StopReason& r = m_.debugger.stopReason;
    // For example, a pc of 0x8000 shows as "8000h".
    const QString at = QStringLiteral("%1h").arg(Hex(r.pc, 4));
    switch (r.cause) {
    case StopCause::Requested: stopText_ = QString::fromUtf8("Megállt"); break;
    case StopCause::Step: stopText_ = QString::fromUtf8("Megállt a lépés végén"); break;
    case StopCause::DialogBreakpoint:
        stopText_ = QString::fromUtf8("A Debug ablak töréspontja: ") + at;
        break;
    case StopCause::Breakpoint: stopText_ = QString::fromUtf8("%1. töréspont: %2").arg(r.id).arg(at); break;
    case StopCause::Watchpoint:
        stopText_ = QString::fromUtf8("%1. figyelőpont: %2 %3h %4 %5h (az utasítás: %6)")
                        .arg(r.id)
                        .arg(QString::fromUtf8(r.access == AccessWrite ? "írás" : "olvasás"))
                        .arg(Hex(r.address, r.address > 0xFF ? 4 : 2))
                        .arg(QString::fromUtf8(r.access == AccessWrite ? "←" : "→"))
                        .arg(Hex(r.value, 2))
                        .arg(at);
        break;
    }
    ShowHeld();
    disassembly_->Follow(m_.cpu.PC);
}

// Everything from the held machine itself.
void DeveloperWindow::ShowHeld() {
    ShowState(m_.cpu, true);
    // The register panel's note carries the memory line for PC and the total clock count.
    registers_->SetNote(Utf8(MemoryLineText(m_, m_.cpu.PC)) +
                        QString::fromUtf8("\nÓraütemek indulás óta: %1").arg(m_.TotalTStates));
    memory_->Refresh();
    disassembly_->Refresh();
    breakpoints_->Refresh();
    UpdateStatus();
}

// Called with current false for a copy, so SetPc(-1) marks no line. Run and the step commands are
// enabled only while held, Stop only while running.
void DeveloperWindow::ShowState(const Z80State& cpu, bool current) {
    registers_->Show(cpu);
    registers_->SetEditable(held_);
    disassembly_->SetPc(current ? int32_t(cpu.PC) : -1);
    for (const char* name : {"run", "stepInto", "stepOver", "stepOut", "runToCursor"})
        Action(QString::fromLatin1(name))->setEnabled(held_);
    Action("stop")->setEnabled(!held_);
}

void DeveloperWindow::ShowResumed(bool running) {
    // With running false nothing on screen changes, since ShowStop follows at once.
    if (!running) return; // one instruction: the stop follows at once
    stopText_ = QString::fromUtf8("Emuláció fut...");
    // The registers stay as last seen, marked not current and not editable.
    ShowState(registers_->State(), false); // the registers as last seen, until the first copy
    registers_->SetNote(QString());
    UpdateStatus();
    AskForCopy();
    refresh_->start();
}

void DeveloperWindow::AskForCopy() {
    // Each refresh tick sends a new request and restarts the poll count.
    if (held_) return;
    RequestMemorySnapshot(m_);
    copyPolls_ = 0;
    copyPoll_->start();
}

void DeveloperWindow::PollCopy() {
    // Polling gives up after CopyPollLimit polls, or as soon as the machine is held again.
    if (held_ || ++copyPolls_ > CopyPollLimit) {
        copyPoll_->stop();
        return;
    }
    Z80State cpu;
    // Polling goes on until the memory and CPU copies are both taken in the same poll.
    if (!TakeMemorySnapshot(m_, *copy_) || !TakeCpuSnapshot(m_, cpu)) return;
    copyPoll_->stop();
    // From now on Read answers from the copy.
    haveCopy_ = true;
    ShowState(cpu, false);
    memory_->Refresh();
    disassembly_->Refresh();
    breakpoints_->Refresh();
    UpdateStatus();
}

void DeveloperWindow::UpdateStatus() {
    QStringList parts;
    // PC appears only while held; the parts are joined with a spaced em dash.
    if (held_) parts << QStringLiteral("PC %1h").arg(Hex(m_.cpu.PC, 4));
    parts << stopText_;
    const DebuggerState& d = m_.debugger;
    // Both values are written by the emulation thread and are only displayed here, so relaxed
    // loads are used.
    if (d.tracing.load(std::memory_order_relaxed))
        parts << QString::fromUtf8("Nyomkövetés: %1 utasítás")
                     .arg(d.traceWritten.load(std::memory_order_relaxed));
    if (d.traceFailed.load(std::memory_order_relaxed))
        parts << QString::fromUtf8("A nyomkövetés fájlja nem írható!");
    if (!symbols_.Empty()) parts << QString::fromUtf8("Szimbólumok: %1 név").arg(symbols_.Size());
    status_->setText(parts.join(QString::fromUtf8("   —   ")));
}

// Lets the emulation thread go on, as the "Debug" dialog's Step does; the requests made before
// (a step over, a run to) are taken up when it does.
void DeveloperWindow::Release(bool running) {
    // held_ is cleared before the thread is signalled, so the held-only commands refuse at once.
    held_ = false;
    m_.debugger.stepEvent.Set();
    ShowResumed(running);
    emit resumed(running);
}

// With the Debug dialog open, its Run is used so its breakpoint fields are read. Otherwise
// DebugStopped is cleared and the clock count since the last Run restarts at 0 before the release.
void DeveloperWindow::Run() {
    if (!held_) return;
    if (DebuggerDialog* dialog = dialog_()) {
        dialog->Run(); // as "Futtat" there: its breakpoint fields are read; it says it resumed
        return;
    }
    m_.debugger.DebugStopped.store(false, std::memory_order_relaxed);
    m_.ClockCounter.store(0, std::memory_order_relaxed);
    Release(true);
}

// Goes through the dialog when it is open. The stop itself shows later, through ShowStop.
void DeveloperWindow::Stop() {
    if (DebuggerDialog* dialog = dialog_()) {
        dialog->Stop();
        return;
    }
    DebuggerRequestStop(m_);
}

void DeveloperWindow::StepInto() {
    // A single instruction: ShowResumed(false) changes nothing and the stop follows.
    if (held_) Release(false);
}

void DeveloperWindow::StepOver() {
    // DebuggerStepOver's result is passed on as `running`: true when the machine is to run for
    // more than one instruction.
    if (held_) Release(DebuggerStepOver(m_));
}

void DeveloperWindow::StepOut() {
    if (!held_) return;
    // The request is placed before the release, so the thread finds it when it goes on.
    DebuggerStepOut(m_);
    Release(true);
}

void DeveloperWindow::RunToCursor() {
    if (!held_) return;
    DebuggerRunTo(m_, disassembly_->Cursor());
    Release(true);
}

void DeveloperWindow::ToggleBreakpointAtCursor() {
    ToggleBreakpoint(disassembly_->Cursor());
}

// Works held or running. The panel is refreshed before the repaint so the margin dots read the new
// list.
void DeveloperWindow::ToggleBreakpoint(uint16_t address) {
    ToggleBreakpointAt(m_, address);
    breakpoints_->Refresh();
    disassembly_->update();
}

// The address a go-to field holds (registers only while the machine is held), or the reason shown.
bool DeveloperWindow::GoToAddress(const QLineEdit& field, uint16_t& address) {
    std::string error;
    if (ParseAddressText(field.text().toStdString(), &symbols_, held_ ? &m_ : nullptr, address, error))
        return true;
    // The reason stays on the status line until the next UpdateStatus.
    status_->setText(QString::fromUtf8("Ugrás: ") + Utf8(error));
    return false;
}

void DeveloperWindow::GoToCode() {
    uint16_t address = 0;
    // On failure the address is unused and the view does not move.
    if (!GoToAddress(*codeGoTo_, address)) return;
    disassembly_->GoTo(address);
    disassembly_->setFocus();
}

void DeveloperWindow::GoToMemory() {
    uint16_t address = 0;
    if (!GoToAddress(*memoryGoTo_, address)) return;
    memory_->GoTo(address);
    memory_->setFocus();
}

bool DeveloperWindow::LoadSymbols(const QString& path) {
    // The file is loaded into a temporary first, so a failed load leaves the current table
    // unchanged.
    SymbolTable loaded;
    std::string error;
    if (!loaded.Load(path.toStdString(), error)) {
        status_->setText(Utf8(error));
        return false;
    }
    // symbols_ refers to the table shared with the Debug dialog, so the move replaces it there
    // too.
    symbols_ = std::move(loaded);
    // SetSymbols decodes again, so the new names appear at once.
    disassembly_->SetSymbols(&symbols_);
    UpdateStatus();
    emit symbolsChanged();
    return true;
}

bool DeveloperWindow::StartTrace(const QString& path, uint64_t count) {
    std::string error;
    if (!DebuggerStartTrace(m_, path.toStdString(), count, error)) {
        status_->setText(Utf8(error));
        return false;
    }
    UpdateStatus();
    return true;
}

void DeveloperWindow::ChooseSymbols() {
    const QString path = QFileDialog::getOpenFileName(
        this, QString::fromUtf8("Szimbólumfájl betöltése"), QString(),
        QString::fromUtf8("Szimbólumfájlok (*.sym *.noi *.map *.txt *.lst);;Minden fájl (*)"));
    if (!path.isEmpty()) LoadSymbols(path);
}

void DeveloperWindow::ChooseTrace() {
    const QString path = QFileDialog::getSaveFileName(
        this, QString::fromUtf8("Nyomkövetés fájlja"), QStringLiteral("trace.txt"),
        QString::fromUtf8("Szövegfájlok (*.txt);;Minden fájl (*)"));
    if (path.isEmpty()) return;
    bool ok = false;
    // Count from 1 to 2,000,000,000 in steps of 1000; Cancel starts no trace.
    const int count =
        QInputDialog::getInt(this, QString::fromUtf8("Nyomkövetés"),
                             QString::fromUtf8("Legfeljebb ennyi utasítás (a következő megállásig):"),
                             DefaultTraceCount, 1, 2'000'000'000, 1000, &ok);
    if (ok) StartTrace(path, uint64_t(count));
}

} // namespace vokrel
