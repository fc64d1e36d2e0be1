/*
 * Builds the modeless Debug dialog and passes the machine's stop and run between the GUI and the
 * emulation thread. The constructor lays out the controls in dialog units, loads the stored
 * breakpoint from `m_.debugger`, and adds the hex view in a strip below them. Run writes the
 * fields back into the debugger state, clears the stop flag and the clock counter, and sets
 * `stepEvent`; Step sets only `stepEvent`. The shared `held_` flag decides where the hex view
 * reads: live memory while the machine is held, otherwise `snapshot_`, which ViewRedrawn requests
 * and PollSnapshot collects on a timer.
 */
#include "ui/debugger_dialog.h"

#include "core/machine.h"
#include "core/memory.h"
#include "core/symbols.h"
#include "ui/debugger_text.h"
#include "ui/dialog_units.h"
#include "ui/hex_view.h"
#include "ui/list_entry.h"
#include "ui/qt_text.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QTimer>

namespace vokrel {

namespace {

// The control area is sized in dialog units and converted to pixels by DialogUnits, while the hex
// strip's height is already in pixels.
constexpr int DialogWidth = 365, DialogHeight = 180; // dialog units
constexpr int HexStripHeight = 132;                  // pixels added below the controls
constexpr int SnapshotPollMilliseconds = 5;
// At 5 ms per poll, 200 polls give up after about one second.
constexpr int SnapshotPollLimit = 200; // a machine that does not run gives no snapshot: stop asking

const char* const RunningText = "Emuláció fut...";

} // namespace

DebuggerDialog::DebuggerDialog(Machine& m, bool& held, QWidget* owner, const SymbolTable* symbols)
    : QDialog(owner), m_(m), held_(held), symbols_(symbols),
      snapshot_(std::make_unique<std::array<uint8_t, 0x10000>>()) {
    setWindowTitle("Debug");
    setObjectName("debuggerDialog");
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    const DialogUnits du(font());
    auto place = [&du](QWidget* w, int x, int y, int width, int height) { du.Place(w, x, y, width, height); };
    auto name = [](QWidget* w, int id) { w->setObjectName(QStringLiteral("id%1").arg(id)); };

    place(new QGroupBox(QString::fromUtf8("Töréspont"), this), 7, 7, 351, 55);
    place(new QLabel(QString::fromUtf8("Cím:"), this), 16, 25, 17, 8);
    address_ = new QLineEdit(this);
    name(address_, AddressId);
    place(address_, 39, 23, 44, 13);
    place(new QLabel("hex.", this), 89, 25, 20, 8);
    place(new QLabel(QString::fromUtf8("Memória:"), this), 121, 25, 34, 8);
    memory_ = new QComboBox(this);
    name(memory_, MemoryId);
    // Typed text is never added as an item; Run maps it back to an index by exact match.
    memory_->setEditable(true);
    memory_->setInsertPolicy(QComboBox::NoInsert);
    for (int id = 0; id < 13; ++id) memory_->addItem(Utf8(ListEntry(PageLongNames, id)));
    place(memory_, 159, 23, 59, 13);
    place(new QLabel("ROM lap:", this), 234, 25, 32, 8);
    romPage_ = new QLineEdit(this);
    name(romPage_, RomPageId);
    place(romPage_, 270, 23, 30, 13);
    enable_ = new QCheckBox(QString::fromUtf8("Töréspont engedélyezése"), this);
    name(enable_, EnableId);
    place(enable_, 16, 43, 117, 13);
    place(new QLabel(QString::fromUtf8("Aktuális utasítás és processzor állapot:"), this), 7, 67, 136, 11);
    status_ = new QPlainTextEdit(this);
    name(status_, StatusId);
    status_->setReadOnly(true);
    status_->setLineWrapMode(QPlainTextEdit::NoWrap);
    status_->document()->setDocumentMargin(1); // the eight lines of a stop fit the box
    QPalette blackOnWhite = status_->palette();
    blackOnWhite.setColor(QPalette::Base, Qt::white);
    blackOnWhite.setColor(QPalette::Text, Qt::black);
    status_->setPalette(blackOnWhite);
    place(status_, 7, 80, 351, 68);
    run_ = new QPushButton("Futtat", this);
    name(run_, RunId);
    place(run_, 45, 158, 50, 14);
    step_ = new QPushButton(QString::fromUtf8("Léptet"), this);
    name(step_, StepId);
    place(step_, 119, 158, 50, 14);
    stop_ = new QPushButton("Stop", this);
    name(stop_, StopId);
    place(stop_, 194, 158, 50, 14);
    auto* close = new QPushButton(QString::fromUtf8("Bezár"), this);
    name(close, CloseId);
    close->setDefault(true);
    place(close, 269, 158, 50, 14);

    connect(run_, &QPushButton::clicked, this, &DebuggerDialog::Run);
    connect(step_, &QPushButton::clicked, this, &DebuggerDialog::Step);
    connect(stop_, &QPushButton::clicked, this, &DebuggerDialog::Stop);
    connect(close, &QPushButton::clicked, this, &DebuggerDialog::reject);
    connect(enable_, &QCheckBox::clicked, this, &DebuggerDialog::FieldsFollowCheckBox);

    // The stored breakpoint and state.
    const DebuggerState& d = m_.debugger;
    address_->setText(
        QString::fromStdString(AddressFieldText(d.BreakpointAddress.load(std::memory_order_relaxed))));
    romPage_->setText(QString::number(d.BreakpointRomPage.load(std::memory_order_relaxed)));
    memory_->setCurrentIndex(d.BreakpointMemory.load(std::memory_order_relaxed));
    enable_->setChecked(d.BreakpointEnabled.load(std::memory_order_relaxed));
    const bool stopped = d.DebugStopped.load(std::memory_order_relaxed);
    SetStopped(stopped);
    // The machine's state is shown only when a stop has already been handed over (`held_`). A set
    // DebugStopped without that still shows the running text.
    if (stopped && held_) {
        ShowState();
    } else {
        status_->setPlainText(QString::fromUtf8(RunningText));
    }

    // The hex view in a strip added below the controls.
    const QSize controls = du.Size(DialogWidth, DialogHeight);
    // The height is the control area plus HexStripHeight, and the strip starts exactly where the
    // controls end.
    setFixedSize(controls.width(), controls.height() + HexStripHeight);
    snapshotPoll_ = new QTimer(this);
    snapshotPoll_->setInterval(SnapshotPollMilliseconds);
    connect(snapshotPoll_, &QTimer::timeout, this, &DebuggerDialog::PollSnapshot);
    hex_ = new HexView([this](uint16_t address) { return ReadForView(address); }, this);
    connect(hex_, &HexView::redrawn, this, &DebuggerDialog::ViewRedrawn);
    hex_->PlaceInStrip(QRect(0, controls.height(), controls.width(), HexStripHeight));
    hex_->SetRange(0, 0x10000, 0);
}

DebuggerDialog::~DebuggerDialog() = default;

QString DebuggerDialog::StatusText() const {
    return status_->toPlainText();
}

// Run, Step and the enable box work only while the machine is stopped, and Stop only while it
// runs. The address fields follow the stored BreakpointEnabled, not the box, because the box's
// state reaches the debugger only on Run.
void DebuggerDialog::SetStopped(bool stopped) {
    enable_->setEnabled(stopped);
    run_->setEnabled(stopped);
    step_->setEnabled(stopped);
    stop_->setEnabled(!stopped);
    const bool fields = stopped && m_.debugger.BreakpointEnabled.load(std::memory_order_relaxed);
    for (QWidget* field :
         {static_cast<QWidget*>(address_), static_cast<QWidget*>(romPage_), static_cast<QWidget*>(memory_)})
        field->setEnabled(fields);
}

// The box can be clicked only while the machine is stopped, so the fields follow it only then.
void DebuggerDialog::FieldsFollowCheckBox() {
    for (QWidget* field :
         {static_cast<QWidget*>(address_), static_cast<QWidget*>(romPage_), static_cast<QWidget*>(memory_)})
        field->setEnabled(enable_->isChecked());
}

void DebuggerDialog::ShowStop() {
    // `held_` is set before the refresh, so ReadForView reads live memory for this redraw. The
    // poll is stopped so no late snapshot redraws over it.
    held_ = true;
    snapshotPoll_->stop();
    SetStopped(true);
    ShowState();
    hex_->Refresh();
}

// The status text as the box shows it: its CR LF line ends as plain new lines.
void DebuggerDialog::ShowState() {
    status_->setPlainText(Utf8(DebuggerStateText(m_)).replace("\r\n", "\n"));
}

void DebuggerDialog::Run() {
    DebuggerState& d = m_.debugger;
    // An unchecked box stores only `BreakpointEnabled = false`; address, page and block keep their
    // earlier values.
    const bool armed = enable_->isChecked();
    d.BreakpointEnabled.store(armed, std::memory_order_relaxed);
    if (armed) {
        const std::string field = address_->text().toStdString();
        uint16_t named = 0;
        // A text that exactly names a symbol wins over a hex reading, so a symbol called "C0DE"
        // arms that symbol's address, not 0xC0DE.
        const bool symbol = symbols_ && symbols_->Find(field, named);
        d.BreakpointAddress.store(symbol ? int32_t(named) : ReadAddressField(field),
                                  std::memory_order_relaxed);
        d.BreakpointRomPage.store(ReadRomPageField(romPage_->text().toStdString()),
                                  std::memory_order_relaxed);
        // A typed text that is no entry of the list selects nothing.
        d.BreakpointMemory.store(memory_->findText(memory_->currentText(), Qt::MatchExactly),
                                 std::memory_order_relaxed);
    }
    d.DebugStopped.store(false, std::memory_order_relaxed);
    // The clock count is zeroed so that the next stop reports the clocks since this Run.
    m_.ClockCounter.store(0, std::memory_order_relaxed);
    SetStopped(false);
    status_->setPlainText(QString::fromUtf8(RunningText));
    held_ = false;
    // The fields and flags above are stored before the event wakes the emulation thread.
    d.stepEvent.Set();
    emit resumed(true);
}

// The buttons stay in their stopped state, because the hook stops again after one instruction and
// ShowStop follows.
void DebuggerDialog::Step() {
    held_ = false;
    m_.debugger.stepEvent.Set(); // one instruction, then the hook stops again
    emit resumed(false);
}

void DebuggerDialog::ShowResumed(bool running) {
    // A single step from another window changes nothing here, since the next stop is shown through
    // ShowStop.
    if (!running) return;
    SetStopped(false);
    status_->setPlainText(QString::fromUtf8(RunningText));
}

// The buttons switch to stopped at once, but `held_` stays false until ShowStop, so the hex view
// keeps reading the snapshot until then.
void DebuggerDialog::Stop() {
    DebuggerRequestStop(m_);
    SetStopped(true);
}

void DebuggerDialog::reject() {
    snapshotPoll_->stop();
    QDialog::reject(); // closes; the dialog deletes itself and the machine keeps its state
}

// While held, each read goes to guest memory with the effects such reads have; while running, it
// reads the last copy.
uint8_t DebuggerDialog::ReadForView(uint16_t address) {
    return held_ ? ReadMemory(m_, address) : (*snapshot_)[address];
}

// A redraw while the machine runs showed the last copy of memory: ask for a fresh one and redraw
// once it is there.
void DebuggerDialog::ViewRedrawn() {
    // PollSnapshot sets `redrawFromSnapshot_` before its own refresh. That redraw clears the flag
    // and returns here, which stops one snapshot from requesting the next without end.
    if (held_ || redrawFromSnapshot_) {
        redrawFromSnapshot_ = false;
        return;
    }
    RequestMemorySnapshot(m_);
    snapshotPolls_ = 0;
    snapshotPoll_->start();
}

void DebuggerDialog::PollSnapshot() {
    // The polling stops when a stop has arrived meanwhile, or after SnapshotPollLimit attempts if
    // the machine never provides a copy.
    if (held_ || ++snapshotPolls_ > SnapshotPollLimit) {
        snapshotPoll_->stop();
        return;
    }
    // No copy yet, so the next timer tick tries again.
    if (!TakeMemorySnapshot(m_, *snapshot_)) return;
    snapshotPoll_->stop();
    redrawFromSnapshot_ = true;
    hex_->Refresh();
}

} // namespace vokrel
