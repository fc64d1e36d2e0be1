/*
 * Draws a disassembly whose bytes are read through a callback. Starting at top_, Decode turns one
 * page plus one line into lines_, with a label line before each address the symbol table names.
 * Instructions vary in length, so scrolling moves top_ forward with Next and backward with
 * Previous, which estimates the preceding boundary. The scroll bar holds top_ as a raw address,
 * and SyncBar sets it with its signals blocked. Painting marks PC, the cursor and the breakpoint
 * dots from the marks callback; clicks, keys and the menu move the cursor or emit toggleBreakpoint
 * and runTo for the owner to act on.
 */
#include "ui/disassembly_view.h"

#include "core/disassembly.h"
#include "core/symbols.h"

#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace vokrel {

namespace {

constexpr int MarginCharacters = 3; // the breakpoint dot and the arrow of the current instruction
constexpr int BytesWidth = 11;      // "DD CB 05 46"
// Also caps how many instructions one backward try may decode.
constexpr int SyncBytes = 16;       // how far back a line up looks for an instruction boundary

const QColor PcBand(255, 241, 168);
const QColor CursorBand(214, 232, 255);
const QColor LabelColour(0, 0, 160);
const QColor AddressColour(0, 0, 255);
const QColor BreakpointColour(210, 30, 30);

} // namespace

DisassemblyView::DisassemblyView(Reader read, Marks marks, QWidget* parent)
    : QFrame(parent), read_(std::move(read)), marks_(std::move(marks)) {
    setObjectName("disassembly");
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    font_ = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font_.setPixelSize(13);
    const QFontMetrics metrics(font_);
    lineHeight_ = metrics.height();
    charWidth_ = metrics.horizontalAdvance(QLatin1Char('0'));
    bar_ = new QScrollBar(Qt::Vertical, this);
    // The slider's value is the top address, not a line index.
    bar_->setRange(0, 0xFFFF);
    bar_->setFocusPolicy(Qt::NoFocus);
    connect(bar_, &QScrollBar::actionTriggered, this, [this](int action) {
        switch (action) {
        case QAbstractSlider::SliderSingleStepAdd: ScrollLines(1); break;
        case QAbstractSlider::SliderSingleStepSub: ScrollLines(-1); break;
        case QAbstractSlider::SliderPageStepAdd: ScrollLines(LinesPerPage() - 1); break;
        case QAbstractSlider::SliderPageStepSub: ScrollLines(-(LinesPerPage() - 1)); break;
        // A drag sets top_ to the raw address, which may fall inside an instruction; decoding then
        // starts there.
        case QAbstractSlider::SliderMove:
            top_ = uint16_t(bar_->sliderPosition());
            Decode();
            return;
        default: return;
        }
        // Steps and pages move by whole instructions, then the bar takes the new top.
        SyncBar();
    });
    setMinimumSize(48 * charWidth_, 8 * lineHeight_);
    Decode();
}

void DisassemblyView::SetSymbols(const SymbolTable* symbols) {
    symbols_ = symbols;
    Decode();
}

int DisassemblyView::MarginWidth() const {
    return MarginCharacters * charWidth_;
}

int DisassemblyView::LinesPerPage() const {
    return std::max(1, contentsRect().height() / lineHeight_);
}

uint16_t DisassemblyView::Next(uint16_t address) const {
    // Wraps at 0xFFFF: a 3-byte instruction at 0xFFFE gives 0x0001.
    return uint16_t(address + DisassembleWith(address, read_).length);
}

// The start of the instruction that ends at `address`: decoding from further back falls into
// step with the instruction stream within a few instructions; the longest run that lands exactly
// on `address` wins.
uint16_t DisassemblyView::Previous(uint16_t address) const {
    // The farthest start is tried first. With one-byte instructions and an address of 0x8003, the
    // run from 0x7FF3 lands there after 16 steps and returns 0x8002.
    for (int back = SyncBytes; back >= 1; --back) {
        uint16_t at = uint16_t(address - back);
        uint16_t last = at;
        int steps = 0;
        // An instruction that steps past `address` makes address - at wrap to a large value, which
        // ends the run.
        while (steps < SyncBytes && uint16_t(address - at) <= SyncBytes && at != address) {
            last = at;
            at = Next(at);
            ++steps;
        }
        if (at == address) return last;
    }
    // No run lands exactly, so the view falls back one byte.
    return uint16_t(address - 1);
}

void DisassemblyView::Decode() {
    lines_.clear();
    // One more line than fits, so a partly visible last line is drawn.
    const int wanted = LinesPerPage() + 1;
    uint16_t a = top_;
    // The guard stops after 65536 decodes.
    for (int guard = 0; int(lines_.size()) < wanted && guard < 0x10000; ++guard) {
        if (const std::string* name = symbols_ ? symbols_->NameAt(a) : nullptr)
            lines_.push_back({a, true, QString::fromStdString(*name) + ':'});
        const Instruction in = DisassembleWith(a, read_);
        const QString bytes = QString::fromStdString(InstructionBytes(in)).leftJustified(BytesWidth);
        const QString text = QString::fromStdString(InstructionText(in, symbols_));
        lines_.push_back(
            {a, false,
             QStringLiteral("%1  %2  %3").arg(a, 4, 16, QLatin1Char('0')).toUpper().arg(bytes, text)});
        a = uint16_t(a + in.length);
    }
    update();
}

QStringList DisassemblyView::LineTexts() const {
    QStringList texts;
    for (const Line& line : lines_) texts << line.text;
    return texts;
}

int32_t DisassemblyView::AddressAtLine(int line) const {
    // -1 for a line out of range.
    return line >= 0 && line < int(lines_.size()) ? lines_[size_t(line)].address : -1;
}

void DisassemblyView::ScrollLines(int lines) {
    // Positive counts move forward and negative ones backward, one instruction each, followed by a
    // single decode.
    for (int i = 0; i < lines; ++i) top_ = Next(top_);
    for (int i = 0; i > lines; --i) top_ = Previous(top_);
    Decode();
}

void DisassemblyView::SyncBar() {
    const QSignalBlocker quiet(bar_);
    bar_->setValue(top_);
}

void DisassemblyView::SetPc(int32_t pc) {
    pc_ = pc;
    update();
}

void DisassemblyView::Follow(uint16_t pc) {
    pc_ = pc;
    const int visible = LinesPerPage() - 1; // the last line may be cut
    bool shown = false;
    for (int i = 0; i < std::min<int>(visible, int(lines_.size())); ++i)
        shown |= !lines_[size_t(i)].label && lines_[size_t(i)].address == pc;
    // A PC that is not among the fully visible lines goes about a quarter page from the top: with
    // 20 lines per page, top_ moves 5 instructions back from pc.
    if (!shown) {
        top_ = pc;
        for (int i = 0; i < LinesPerPage() / 4; ++i) top_ = Previous(top_);
    }
    cursor_ = pc;
    SyncBar();
    Decode();
}

void DisassemblyView::GoTo(uint16_t address) {
    top_ = address;
    cursor_ = address;
    SyncBar();
    Decode();
    emit cursorMoved(cursor_);
}

void DisassemblyView::Refresh() {
    Decode();
}

void DisassemblyView::SetCursor(uint16_t address) {
    cursor_ = address;
    update();
    emit cursorMoved(cursor_);
}

void DisassemblyView::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    const QRect inside = contentsRect();
    const int width = bar_->sizeHint().width();
    bar_->setGeometry(inside.right() + 1 - width, inside.top(), width, inside.height());
    Decode();
}

void DisassemblyView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawFrame(&painter);
    QRect inside = contentsRect();
    inside.setRight(inside.right() - bar_->width());
    painter.setClipRect(inside);
    painter.fillRect(inside, Qt::white);
    painter.setFont(font_);
    const QFontMetrics metrics(font_);
    const int textX = inside.left() + MarginWidth();
    for (size_t i = 0; i < lines_.size(); ++i) {
        const Line& line = lines_[i];
        const int y = inside.top() + int(i) * lineHeight_;
        const QRect band(inside.left(), y, inside.width(), lineHeight_);
        const int baseline = y + metrics.ascent();
        if (line.label) {
            painter.setPen(LabelColour);
            painter.drawText(textX, baseline, line.text);
            continue;
        }
        // The PC band wins over the cursor band on the same line.
        if (int32_t(line.address) == pc_) {
            painter.fillRect(band, PcBand);
        } else if (line.address == cursor_) {
            painter.fillRect(band, CursorBand);
        }
        if (line.address == cursor_ && hasFocus()) {
            painter.setPen(QColor(80, 120, 200));
            painter.drawRect(band.adjusted(0, 0, -1, -1));
        }
        // 1 draws a full red dot, 2 a pale one for a disabled breakpoint.
        if (const int mark = marks_ ? marks_(line.address) : 0) {
            const int d = lineHeight_ - 4;
            painter.setPen(Qt::NoPen);
            painter.setBrush(mark == 1 ? BreakpointColour : QColor(230, 170, 170));
            painter.drawEllipse(inside.left() + 2, y + 2, d, d);
            painter.setBrush(Qt::NoBrush);
        }
        if (int32_t(line.address) == pc_) {
            painter.setPen(Qt::black);
            painter.drawText(inside.left() + charWidth_ + charWidth_ / 2, baseline, QString::fromUtf8("▶"));
        }
        painter.setPen(AddressColour);
        painter.drawText(textX, baseline, line.text.left(4));
        painter.setPen(Qt::black);
        painter.drawText(textX + metrics.horizontalAdvance(line.text.left(4)), baseline, line.text.mid(4));
    }
}

void DisassemblyView::wheelEvent(QWheelEvent* event) {
    // 120 units per notch, so one notch up scrolls 3 instructions back.
    const int notches = event->angleDelta().y() / 120;
    ScrollLines(-3 * notches);
    SyncBar();
    event->accept();
}

void DisassemblyView::keyPressEvent(QKeyEvent* event) {
    const int page = LinesPerPage() - 1;
    switch (event->key()) {
    case Qt::Key_Up:
        if (cursor_ == top_) ScrollLines(-1);
        // After the scroll, top_ is the instruction before the cursor, so Previous moves the
        // cursor onto it.
        SetCursor(cursor_ == top_ ? top_ : Previous(cursor_));
        break;
    case Qt::Key_Down: {
        const uint16_t next = Next(cursor_);
        int32_t last = -1;
        // Finds the last fully visible instruction line; pressing Down there scrolls one line so
        // the cursor stays in view.
        for (int i = 0; i < std::min<int>(page, int(lines_.size())); ++i)
            if (!lines_[size_t(i)].label) last = lines_[size_t(i)].address;
        if (cursor_ == uint16_t(last)) ScrollLines(1);
        SetCursor(next);
        break;
    }
    case Qt::Key_PageUp:
        ScrollLines(-page);
        SetCursor(top_);
        break;
    case Qt::Key_PageDown:
        ScrollLines(page);
        SetCursor(top_);
        break;
    default: QFrame::keyPressEvent(event); return;
    }
    SyncBar();
}

int DisassemblyView::LineAt(const QPoint& at) const {
    const int line = (at.y() - contentsRect().top()) / lineHeight_;
    return line >= 0 && line < int(lines_.size()) ? line : -1;
}

void DisassemblyView::mousePressEvent(QMouseEvent* event) {
    setFocus();
    const int line = LineAt(event->position().toPoint());
    if (line < 0 || event->button() != Qt::LeftButton) return;
    const uint16_t address = lines_[size_t(line)].address;
    // A click in the margin toggles a breakpoint without moving the cursor.
    if (event->position().x() < contentsRect().left() + MarginWidth()) {
        emit toggleBreakpoint(address);
        return;
    }
    SetCursor(address);
}

void DisassemblyView::mouseDoubleClickEvent(QMouseEvent* event) {
    const int line = LineAt(event->position().toPoint());
    // A double-click on the text toggles too, after its first click has moved the cursor there.
    if (line >= 0 && event->button() == Qt::LeftButton &&
        event->position().x() >= contentsRect().left() + MarginWidth())
        emit toggleBreakpoint(lines_[size_t(line)].address);
}

void DisassemblyView::contextMenuEvent(QContextMenuEvent* event) {
    const int line = LineAt(event->pos());
    if (line < 0) return;
    const uint16_t address = lines_[size_t(line)].address;
    // The cursor moves to the clicked line first, and the menu actions use that captured address.
    SetCursor(address);
    QMenu menu(this);
    menu.addAction(QString::fromUtf8("Töréspont be/ki\tF9"), this,
                   [this, address] { emit toggleBreakpoint(address); });
    menu.addAction(QString::fromUtf8("Futtatás idáig\tCtrl+F10"), this,
                   [this, address] { emit runTo(address); });
    menu.exec(event->globalPos());
}

} // namespace vokrel
