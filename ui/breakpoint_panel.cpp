/*
 * Shows the developer's breakpoints as a table and adds, switches and removes them through the
 * core breakpoint calls. Row 0 always holds the Debug dialog's breakpoint, read from the machine's
 * debugger state, with id 0 and no checkable box. Rows 1 onward hold `list_`, the list Refresh
 * last read, and each row's id is stored in the UserRole of its "Be" cell. Refresh sets `filling_`
 * while it rebuilds the rows, so the itemChanged handler ignores the table's own writes and acts
 * only on a user's click. Add, RemoveSelected and a checkbox click each emit changed after they
 * change the machine's list.
 */
#include "ui/breakpoint_panel.h"

#include "core/breakpoints.h"
#include "core/machine.h"
#include "ui/debugger_text.h"
#include "ui/list_entry.h"
#include "ui/qt_text.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

namespace vokrel {

namespace {

// One choice of the kind combo box. Items are added in the order of Kinds, so
// `Kinds[currentIndex()]` is the entry shown. `access` is a mask of AccessRead and AccessWrite,
// and it is 0 for execution.
struct KindEntry {
    const char* text;
    BreakKind kind;
    uint8_t access;
};

constexpr KindEntry Kinds[] = {
    {"Végrehajtás", BreakKind::Execute, 0},
    {"Memória írás", BreakKind::Memory, AccessWrite},
    {"Memória olvasás", BreakKind::Memory, AccessRead},
    {"Memória olvasás/írás", BreakKind::Memory, AccessRead | AccessWrite},
    {"Port írás", BreakKind::Port, AccessWrite},
    {"Port olvasás", BreakKind::Port, AccessRead},
    {"Port olvasás/írás", BreakKind::Port, AccessRead | AccessWrite},
};

// ColumnCount stays last because it sizes Headers and sets the table's column count.
enum Column { ColumnOn, ColumnWhat, ColumnBlock, ColumnCondition, ColumnStopAt, ColumnHits, ColumnCount };
constexpr const char* Headers[ColumnCount] = {"Be",       "Fajta és hely", "Blokk",
                                              "Feltétel", "Megáll",        "Találat"};

// Cells are selectable but not editable; fill adds the user-checkable flag to the "Be" cell only
// for rows that may be switched.
QTableWidgetItem* Item(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return item;
}

// Memory ids 1..12 give the block's long name; 0 and anything above 12 give empty text, and a
// negative id gives "?". Block 9 also names its ROM page, so memory 9 with page 3 gives the name
// followed by " lap 3".
QString BlockText(int32_t memory, int32_t romPage) {
    if (memory <= 0 || memory > 12) return memory < 0 ? QStringLiteral("?") : QString();
    QString text = Utf8(ListEntry(PageLongNames, memory));
    if (memory == 9) text += QStringLiteral(" lap %1").arg(romPage);
    return text;
}

} // namespace

// `symbols` is a callable, so each Add asks for the table current at that moment, and a symbol
// file loaded later is used.
BreakpointPanel::BreakpointPanel(Machine& m, std::function<const SymbolTable*()> symbols, QWidget* parent)
    : QWidget(parent), m_(m), symbols_(std::move(symbols)) {
    setObjectName("breakpoints");
    table_ = new QTableWidget(0, ColumnCount, this);
    table_->setObjectName("breakpointTable");
    for (int c = 0; c < ColumnCount; ++c)
        table_->setHorizontalHeaderItem(c, new QTableWidgetItem(QString::fromUtf8(Headers[c])));
    table_->verticalHeader()->hide();
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->horizontalHeader()->setStretchLastSection(false);
    table_->horizontalHeader()->setSectionResizeMode(ColumnWhat, QHeaderView::ResizeToContents);
    table_->horizontalHeader()->setSectionResizeMode(ColumnCondition, QHeaderView::Stretch);
    table_->setColumnWidth(ColumnOn, 30);
    table_->setColumnWidth(ColumnBlock, 80);
    table_->setColumnWidth(ColumnStopAt, 50);
    table_->setColumnWidth(ColumnHits, 60);
    // itemChanged also fires while Refresh fills the cells, hence the `filling_` guard. Only the
    // "Be" column matters here, and id 0 (the dialog's row) is never passed on.
    connect(table_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (filling_ || item->column() != ColumnOn) return;
        const int32_t id = item->data(Qt::UserRole).toInt();
        if (id > 0) EnableBreakpoint(m_, id, item->checkState() == Qt::Checked);
        emit changed();
    });

    kind_ = new QComboBox(this);
    kind_->setObjectName("breakKind");
    for (const KindEntry& k : Kinds) kind_->addItem(QString::fromUtf8(k.text));
    address_ = new QLineEdit(this);
    address_->setObjectName("breakAddress");
    address_->setPlaceholderText(QString::fromUtf8("cím"));
    end_ = new QLineEdit(this);
    end_->setObjectName("breakEnd");
    end_->setPlaceholderText(QString::fromUtf8("–ig"));
    memory_ = new QComboBox(this);
    memory_->setObjectName("breakMemory");
    // Items 0..12 are added, so the combo index is the memory id that Add stores in `b.memory` and
    // that BlockText reads back.
    for (int id = 0; id < 13; ++id) memory_->addItem(Utf8(ListEntry(PageLongNames, id)));
    romPage_ = new QSpinBox(this);
    romPage_->setObjectName("breakRomPage");
    romPage_->setRange(0, 7);
    romPage_->setPrefix(QStringLiteral("lap "));
    condition_ = new QLineEdit(this);
    condition_->setObjectName("breakCondition");
    condition_->setPlaceholderText(QString::fromUtf8("feltétel, pl. A==3 && (HL)!=0"));
    stopAt_ = new QSpinBox(this);
    stopAt_->setObjectName("breakStopAt");
    // `stopAt` is at least 1, the value Refresh also shows for the dialog's row.
    stopAt_->setRange(1, 1'000'000'000);
    stopAt_->setPrefix(QString::fromUtf8("megáll: "));
    stopAt_->setSuffix(QString::fromUtf8(". találattól"));
    auto* add = new QPushButton(QString::fromUtf8("Hozzáad"), this);
    add->setObjectName("breakAdd");
    auto* remove = new QPushButton(QString::fromUtf8("Töröl"), this);
    remove->setObjectName("breakRemove");
    auto* reset = new QPushButton(QString::fromUtf8("Találatok nullázása"), this);
    reset->setObjectName("breakReset");
    problem_ = new QLabel(this);
    problem_->setObjectName("breakProblem");
    QPalette red = problem_->palette();
    red.setColor(QPalette::WindowText, QColor(190, 0, 0));
    problem_->setPalette(red);

    connect(kind_, &QComboBox::currentIndexChanged, this, &BreakpointPanel::KindChanged);
    connect(add, &QPushButton::clicked, this, [this] { Add(); });
    // Enter in the address, end or condition field adds the entry just as the button does.
    for (QLineEdit* field : {address_, end_, condition_})
        connect(field, &QLineEdit::returnPressed, this, [this] { Add(); });
    connect(remove, &QPushButton::clicked, this, &BreakpointPanel::RemoveSelected);
    connect(reset, &QPushButton::clicked, this, [this] {
        ResetBreakpointHits(m_);
        Refresh();
    });

    auto* row1 = new QHBoxLayout;
    row1->addWidget(kind_);
    row1->addWidget(address_, 1);
    row1->addWidget(end_, 1);
    row1->addWidget(memory_);
    row1->addWidget(romPage_);
    auto* row2 = new QHBoxLayout;
    row2->addWidget(condition_, 3);
    row2->addWidget(stopAt_);
    row2->addWidget(add);
    auto* row3 = new QHBoxLayout;
    row3->addWidget(problem_, 1);
    row3->addWidget(remove);
    row3->addWidget(reset);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(table_, 1);
    layout->addLayout(row1);
    layout->addLayout(row2);
    layout->addLayout(row3);
    // currentIndexChanged does not fire for the initial item, so the field enable states for the
    // first kind (execution) are set by this direct call.
    KindChanged();
    Refresh();
}

QString BreakpointPanel::Problem() const {
    return problem_->text();
}

void BreakpointPanel::KindChanged() {
    // An execution breakpoint takes a block and a ROM page but no end address, and a memory or
    // port watch takes a range but no block.
    const bool execute = Kinds[kind_->currentIndex()].kind == BreakKind::Execute;
    end_->setEnabled(!execute);
    memory_->setEnabled(execute);
    romPage_->setEnabled(execute);
}

// The fields are checked in the order address, end, port range, range order, condition. The first
// failure is shown and returns false, and nothing reaches the machine until every check passes.
bool BreakpointPanel::Add() {
    const KindEntry& k = Kinds[kind_->currentIndex()];
    Breakpoint b;
    b.kind = k.kind;
    b.access = k.access;
    std::string error;
    const SymbolTable* symbols = symbols_();
    // Writes "Field: reason" into the problem label and yields false, so each check can `return
    // fail(...)`.
    const auto fail = [this](const QString& field, const std::string& why) {
        problem_->setText(field + ": " + Utf8(why));
        return false;
    };
    if (!ParseAddressText(address_->text().toStdString(), symbols, nullptr, b.from, error))
        return fail(QString::fromUtf8("Cím"), error);
    // A single address unless an end is given. The end field is read only for memory and port
    // kinds, and only when it holds more than blanks.
    b.to = b.from;
    if (b.kind != BreakKind::Execute && !end_->text().trimmed().isEmpty() &&
        !ParseAddressText(end_->text().toStdString(), symbols, nullptr, b.to, error))
        return fail(QString::fromUtf8("Vége"), error);
    // Both ends must fit in a byte: from 0x3F to 0x100 fails here, while 0x3F to 0xFF passes.
    if (b.kind == BreakKind::Port && (b.from > 0xFF || b.to > 0xFF))
        return fail(QStringLiteral("Port"), "a port száma 00..FF (a cím alsó bájtja)");
    // A reversed range is refused, for example from 0x4000 to 0x3FFF.
    if (b.to < b.from) return fail(QString::fromUtf8("Vége"), "a tartomány vége az eleje előtt van");
    // Memory and ROM page are taken only for execution breakpoints; other kinds keep the
    // Breakpoint defaults.
    if (b.kind == BreakKind::Execute) {
        b.memory = memory_->currentIndex();
        b.romPage = romPage_->value();
    }
    if (!b.condition.Compile(condition_->text().toStdString(), NumberBase::Decimal, symbols, error))
        return fail(QString::fromUtf8("Feltétel"), error);
    b.stopAt = uint32_t(stopAt_->value());
    // The problem text is cleared only after a successful add, so a failed attempt leaves its
    // reason visible.
    AddBreakpoint(m_, std::move(b));
    problem_->clear();
    Refresh();
    emit changed();
    return true;
}

// With single selection the first selected row is the only one, and its id is read from the "Be"
// cell.
void BreakpointPanel::RemoveSelected() {
    const auto rows = table_->selectionModel()->selectedRows();
    if (rows.isEmpty()) return;
    const int32_t id = table_->item(rows.first().row(), ColumnOn)->data(Qt::UserRole).toInt();
    if (id <= 0) return; // the dialog's breakpoint is the dialog's
    RemoveBreakpoint(m_, id);
    Refresh();
    emit changed();
}

// Rebuilds every row from the machine's current list. Entry i of `list_` goes to row i+1, below
// the dialog's row.
void BreakpointPanel::Refresh() {
    list_ = Breakpoints(m_);
    const std::vector<Breakpoint>& list = list_;
    const DebuggerState& d = m_.debugger;
    filling_ = true;
    // The selected row index is kept and reselected afterwards when it still exists. After the
    // last entry is removed the index may be past the end, and then nothing is selected.
    const int selected = table_->currentRow();
    table_->setRowCount(int(list.size()) + 1);
    const auto fill = [this](int row, int32_t id, bool on, bool switchable, const QString& what,
                             const QString& block, const QString& condition, uint32_t stopAt, uint32_t hits) {
        auto* box = Item(QString());
        box->setData(Qt::UserRole, id);
        box->setCheckState(on ? Qt::Checked : Qt::Unchecked);
        if (switchable) box->setFlags(box->flags() | Qt::ItemIsUserCheckable);
        table_->setItem(row, ColumnOn, box);
        table_->setItem(row, ColumnWhat, Item(what));
        table_->setItem(row, ColumnBlock, Item(block));
        table_->setItem(row, ColumnCondition, Item(condition));
        table_->setItem(row, ColumnStopAt, Item(QString::number(stopAt)));
        table_->setItem(row, ColumnHits, Item(QString::number(hits)));
    };
    // The "Debug" dialog's breakpoint, as that dialog set it at its last Run.
    const int32_t address = d.BreakpointAddress.load(std::memory_order_relaxed);
    const QString place = address < 0 || address > 0xFFFF
                              ? QString::fromUtf8("(Debug ablak) –")
                              : QStringLiteral("(Debug ablak) %1h").arg(Hex(unsigned(address), 4));
    // The dialog's row has id 0, cannot be switched here, shows stop-at 1 and takes its hit count
    // from `dialogHits`.
    fill(0, 0, d.BreakpointEnabled.load(std::memory_order_relaxed), false, place,
         BlockText(d.BreakpointMemory.load(std::memory_order_relaxed),
                   d.BreakpointRomPage.load(std::memory_order_relaxed)),
         QString(), 1, d.dialogHits.load(std::memory_order_relaxed));
    table_->item(0, ColumnOn)->setToolTip(QString::fromUtf8("A Debug ablakban állítható"));
    for (size_t i = 0; i < list.size(); ++i) {
        const Breakpoint& b = list[i];
        fill(int(i) + 1, b.id, b.enabled, true, Utf8(DescribeBreakpoint(b)),
             b.kind == BreakKind::Execute ? BlockText(b.memory, b.romPage) : QString(),
             QString::fromStdString(b.condition.Text()), b.stopAt, b.Hits());
    }
    if (selected >= 0 && selected < table_->rowCount()) table_->selectRow(selected);
    // `filling_` is cleared only after the last setItem, so no itemChanged raised during the fill
    // is taken as a user click.
    filling_ = false;
}

} // namespace vokrel
