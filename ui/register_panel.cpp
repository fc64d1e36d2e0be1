/*
 * Shows a Z80State as hexadecimal fields and F's bits as check boxes, and turns edits back into a
 * whole state. Show copies the given state into cpu_, which every edit starts from. Take (on a
 * field's editingFinished) and a flag box's click each change one register of cpu_, redraw through
 * Show and emit edited with the full record. SetEditable sets editable_, which both edit paths
 * check first.
 */
#include "ui/register_panel.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace vokrel {

namespace {

// The bits of F from bit 7 down: sign, zero, bit 5, half carry, bit 3, parity/overflow, subtract, carry.
constexpr const char* FlagNames[8] = {"C", "N", "P/V", "3", "H", "5", "Z", "S"};

} // namespace

RegisterPanel::RegisterPanel(QWidget* parent) : QWidget(parent) {
    setObjectName("registers");
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPixelSize(13);
    const QFontMetrics metrics(fixed);
    // Each entry sets exactly one of pair and byte, with four digits for a 16-bit member and two
    // for an 8-bit one; field is filled in by the loop below.
    registers_ = {
        {"PC", 4, &Z80State::PC, nullptr, nullptr},   {"SP", 4, &Z80State::SP, nullptr, nullptr},
        {"AF", 4, &Z80State::AF, nullptr, nullptr},   {"AF'", 4, &Z80State::AltAF, nullptr, nullptr},
        {"BC", 4, &Z80State::BC, nullptr, nullptr},   {"BC'", 4, &Z80State::AltBC, nullptr, nullptr},
        {"DE", 4, &Z80State::DE, nullptr, nullptr},   {"DE'", 4, &Z80State::AltDE, nullptr, nullptr},
        {"HL", 4, &Z80State::HL, nullptr, nullptr},   {"HL'", 4, &Z80State::AltHL, nullptr, nullptr},
        {"IX", 4, &Z80State::IX, nullptr, nullptr},   {"IY", 4, &Z80State::IY, nullptr, nullptr},
        {"I", 2, nullptr, &Z80State::I, nullptr},     {"R", 2, nullptr, &Z80State::R, nullptr},
        {"IFF", 2, nullptr, &Z80State::IFF, nullptr},
    };
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(3);
    for (size_t i = 0; i < registers_.size(); ++i) {
        Register& r = registers_[i];
        auto* label = new QLabel(QString::fromLatin1(r.name), this);
        label->setFont(fixed);
        r.field = new QLineEdit(this);
        r.field->setObjectName(QStringLiteral("reg_%1").arg(QString::fromLatin1(r.name)));
        r.field->setFont(fixed);
        r.field->setMaxLength(r.digits);
        r.field->setValidator(new QRegularExpressionValidator(
            QRegularExpression(QStringLiteral("[0-9A-Fa-f]{1,%1}").arg(r.digits)), r.field));
        r.field->setFixedWidth(metrics.horizontalAdvance(QString(r.digits + 1, QLatin1Char('0'))) + 10);
        // Two registers per row, each taking a label column and a field column: entry 5 (BC') goes
        // to row 2, label in column 2, field in column 3.
        const int row = int(i) / 2, column = int(i) % 2 * 2;
        grid->addWidget(label, row, column, Qt::AlignRight);
        grid->addWidget(r.field, row, column + 1, Qt::AlignLeft);
        // The lambda keeps the index and looks registers_[i] up when the signal fires; registers_
        // gets no entries after this loop.
        connect(r.field, &QLineEdit::editingFinished, this, [this, i] { Take(registers_[i]); });
    }
    auto* flagRow = new QHBoxLayout;
    flagRow->setSpacing(4);
    flags_.resize(8);
    // Boxes are added from bit 7 down, so S is leftmost and C rightmost, yet each is stored at
    // flags_[bit] so Flag(bit) and Show index them by their bit in AF.
    for (int bit = 7; bit >= 0; --bit) {
        auto* box = new QCheckBox(QString::fromLatin1(FlagNames[bit]), this);
        box->setObjectName(QStringLiteral("flag%1").arg(bit));
        box->setFont(fixed);
        flags_[size_t(bit)] = box;
        flagRow->addWidget(box);
        connect(box, &QCheckBox::clicked, this, [this, bit](bool on) {
            if (!editable_) return;
            // The flags are AF's low byte: bit 6 (Z) gives mask 0x0040 and leaves A untouched.
            const uint16_t mask = uint16_t(1u << bit);
            cpu_.AF = on ? uint16_t(cpu_.AF | mask) : uint16_t(cpu_.AF & ~mask);
            Show(cpu_);
            emit edited(cpu_);
        });
    }
    flagRow->addStretch();
    note_ = new QLabel(this);
    note_->setObjectName("registerNote");
    note_->setFont(fixed);
    note_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addLayout(grid);
    layout->addLayout(flagRow);
    layout->addWidget(note_);
    layout->addStretch();
    SetEditable(false);
}

QLineEdit* RegisterPanel::Field(const QString& name) const {
    for (const Register& r : registers_) {
        if (QString::fromLatin1(r.name) == name) return r.field;
    }
    return nullptr;
}

void RegisterPanel::Show(const Z80State& cpu) {
    cpu_ = cpu;
    for (Register& r : registers_) {
        const unsigned value = r.pair ? cpu.*r.pair : cpu.*r.byte;
        const QString text = QStringLiteral("%1").arg(value, r.digits, 16, QLatin1Char('0')).toUpper();
        if (!r.field->hasFocus() || !r.field->isModified()) r.field->setText(text); // not over a typing
    }
    // setChecked from code does not emit clicked, so redrawing the boxes does not run the flag
    // handler again.
    for (int bit = 0; bit < 8; ++bit) flags_[size_t(bit)]->setChecked(cpu.AF & (1u << bit));
}

void RegisterPanel::SetEditable(bool editable) {
    editable_ = editable;
    for (Register& r : registers_) r.field->setReadOnly(!editable);
    for (QCheckBox* box : flags_) box->setEnabled(editable);
}

void RegisterPanel::SetNote(const QString& text) {
    note_->setText(text);
}

void RegisterPanel::Take(Register& r) {
    // Enter followed by a loss of focus fires editingFinished twice; clearing the modified flag
    // below makes the second call return here.
    if (!editable_ || !r.field->isModified()) return;
    bool ok = false;
    const unsigned value = r.field->text().toUInt(&ok, 16);
    r.field->setModified(false);
    // An empty field fails the parse, so cpu_ keeps its value and the Show below puts the old text
    // back. Otherwise typing 1f into HL stores 0x001F and shows 001F.
    if (ok) {
        if (r.pair) {
            cpu_.*r.pair = uint16_t(value);
        } else {
            cpu_.*r.byte = uint8_t(value);
        }
    }
    Show(cpu_);
    if (ok) emit edited(cpu_);
}

} // namespace vokrel
