/*
 * Draws the memory view into an off-screen image that paintEvent only copies to the screen. Layout
 * sizes that image and the scroll bar to the client area and then calls SetRange, which sets the
 * bar's range. The bar's actions and value then move scrollLine_ and viewOffset_, and each change
 * goes through Draw, which reads guest memory in Render and then draws the editing cursor on top.
 * Nothing is drawn until a first Layout, from PlaceInStrip or a resize, has made the image. In an
 * editable view, keys and clicks go through MoveCursor, which either moves the slider (the redraw
 * then comes through ScrollTo) or redraws directly.
 */
#include "ui/hex_view.h"
#include "ui/qt_text.h"

#include <QFontDatabase>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

namespace vokrel {

namespace {

constexpr int Margin = 2;      // left of the address
constexpr int FieldGap = 3;    // after each byte field
constexpr int GroupGap = 7;    // after each group of eight fields
constexpr int ColumnGap = 7;   // before the characters
constexpr int LineChars = 54;  // "%04X: " + 16 "%02X" + 16 characters
// 16 field gaps (48), two group gaps (14) and the column gap (7) make 69, plus two pixels of
// margin on each side.
constexpr int LinePixels = 73; // the gaps above plus a margin on each side
constexpr int StripShortfall = 15;
constexpr int EdgeWidth = 2; // the sunken edge

const QColor AddressColour(0, 0, 255);

} // namespace

HexView::HexView(Reader read, QWidget* parent) : QFrame(parent), read_(std::move(read)) {
    setObjectName("HexView");
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(EdgeWidth);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // A bold fixed-pitch font with 13-pixel characters.
    font_ = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font_.setPixelSize(13);
    font_.setBold(true);
    font_.setStyleStrategy(QFont::PreferAntialias);
    const QFontMetrics metrics(font_);
    charWidth_ = metrics.horizontalAdvance(QLatin1Char('0'));
    lineHeight_ = metrics.height();

    bar_ = new QScrollBar(Qt::Vertical, this);
    bar_->setFocusPolicy(Qt::NoFocus);
    // Action runs before Qt applies the action, so the slider position it sets takes the place of
    // Qt's own step; the value change that follows reaches ScrollTo.
    connect(bar_, &QScrollBar::actionTriggered, this, &HexView::Action);
    connect(bar_, &QScrollBar::valueChanged, this, &HexView::ScrollTo);
}

QRect HexView::Client() const {
    QRect client = contentsRect();
    client.setRight(client.right() - bar_->sizeHint().width());
    return client;
}

void HexView::PlaceInStrip(const QRect& strip) {
    const int frame = 2 * EdgeWidth + bar_->sizeHint().width(); // edges and scroll bar
    // The line's characters and fixed gaps, plus the frame, capped at the strip's width; any spare
    // width is split evenly on both sides.
    const int width = std::min(LineChars * charWidth_ + LinePixels + frame, strip.width());
    setGeometry(strip.left() + (strip.width() - width) / 2, strip.top(), width,
                strip.height() - StripShortfall);
    Layout();
}

void HexView::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    // A resize that leaves the client the size of the image, for example one already laid out by
    // PlaceInStrip, keeps the image and the page.
    if (surface_.size() != Client().size()) Layout();
}

// The scroll bar at the right, the off-screen image as large as the rest, the page it holds.
void HexView::Layout() {
    const QRect client = Client();
    bar_->setGeometry(client.right() + 1, contentsRect().top(), bar_->sizeHint().width(),
                      contentsRect().height());
    // The image is at least 1×1 so it is never null; Draw treats a null image as not laid out.
    surface_ = QImage(client.size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    surface_.fill(Qt::white);
    linesPerPage_ = std::max(1, client.height() / lineHeight_);
    // Reapplies the current range so the bar's range and page step follow the new lines per page,
    // and the page is redrawn.
    SetRange(viewOffset_, viewSize_, viewBase_);
}

void HexView::SetRange(int32_t offset, int32_t size, int32_t base) {
    viewOffset_ = offset;
    viewSize_ = size;
    viewBase_ = base;
    // The index of the last line: 256 bytes give 15, 257 give 16 (one partial line), and 0 bytes
    // give -1.
    maxLine_ = size / 16 - ((size & 0xF) == 0 ? 1 : 0);
    // The bar's positions end where the range's last line is at the bottom of the page; with
    // nothing to scroll it stays, disabled.
    const QSignalBlocker quiet(bar_);
    bar_->setRange(0, std::max(0, maxLine_ - linesPerPage_ + 1));
    bar_->setPageStep(linesPerPage_);
    bar_->setSingleStep(1);
    bar_->setEnabled(maxLine_ - linesPerPage_ + 1 > 0);
    scrollLine_ = offset / 16;
    bar_->setValue(scrollLine_);
    Draw();
}

void HexView::Refresh() {
    Draw();
}

// What each scroll bar action does to the first line shown.
void HexView::Action(int action) {
    // Works from scrollLine_ rather than the bar's pending position, so each action is one step
    // from the page now shown.
    int32_t line = scrollLine_;
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub:
        if (line > 0) --line;
        break;
    case QAbstractSlider::SliderSingleStepAdd:
        if (line <= maxLine_ - linesPerPage_) ++line;
        break;
    // A page step is always 16 lines, whatever the page height.
    case QAbstractSlider::SliderPageStepSub: line = line <= 15 ? 0 : line - 16; break;
    case QAbstractSlider::SliderPageStepAdd:
        line = maxLine_ - line - 15 > linesPerPage_ ? line + 16 : maxLine_ - linesPerPage_ + 1;
        break;
    case QAbstractSlider::SliderMove: line = bar_->sliderPosition(); break;
    default: break;
    }
    bar_->setSliderPosition(line);
}

void HexView::ScrollTo(int32_t line) {
    if (line == scrollLine_) return;
    scrollLine_ = line;
    viewOffset_ = scrollLine_ * 16;
    Draw();
}

void HexView::wheelEvent(QWheelEvent* event) {
    if (!bar_->isEnabled()) return;
    // Integer division drops deltas under one notch (120). Each notch is three single steps, and a
    // positive delta scrolls back.
    const int notches = event->angleDelta().y() / 120;
    for (int i = 0; i < 3 * std::abs(notches); ++i)
        bar_->triggerAction(notches > 0 ? QAbstractSlider::SliderSingleStepSub
                                        : QAbstractSlider::SliderSingleStepAdd);
    event->accept();
}

void HexView::Draw() {
    if (surface_.isNull()) return; // not laid out yet
    int32_t count = linesPerPage_ * 16;
    // Near the end, only the bytes left are rendered: size 256, offset 240 and a 320-byte page
    // give 16.
    if (viewOffset_ >= viewSize_ - count) count = viewSize_ - viewOffset_;
    Render(viewBase_ + viewOffset_, count);
    if (write_) DrawCursor();
    update(Client());
    emit redrawn();
}

void HexView::Render(int32_t start, int32_t count) {
    surface_.fill(Qt::white);
    lines_.clear();
    QPainter painter(&surface_);
    painter.setFont(font_);
    const QFontMetrics metrics(font_);
    int y = 0;
    int32_t a = start;
    const int32_t end = start + count;
    // A do-while always renders at least one line, even when count is zero.
    do {
        int x = Margin;
        const int32_t first = a;
        const int baseline = y + metrics.ascent();
        QString line = Hex(unsigned(first), 4) + ": ";
        painter.setPen(AddressColour);
        painter.drawText(x, baseline, line);
        x += metrics.horizontalAdvance(line);
        painter.setPen(Qt::black);
        for (int group = 0; group < 2; ++group) {
            for (int field = 0; field < 8; ++field, ++a) {
                // Bytes past the range show as "--". Addresses wrap at 16 bits before each read.
                const QString text = a < end ? Hex(read_(uint16_t(a & 0xFFFF)), 2) : QStringLiteral("--");
                painter.drawText(x, baseline, text);
                x += metrics.horizontalAdvance(text) + FieldGap;
                line += text + ' ';
            }
            x += GroupGap;
        }
        x += ColumnGap;
        QString characters;
        for (int32_t c = first; c < first + 16; ++c) {
            if (c >= end) {
                characters += ' ';
                continue;
            }
            const uint8_t byte = read_(uint16_t(c & 0xFFFF));
            // 0x20 to 0x7F show as themselves; every other byte shows as a dot.
            characters += byte >= 0x20 && byte <= 0x7F ? QChar(byte) : QChar('.');
        }
        painter.drawText(x, baseline, characters);
        // lines_ keeps the drawn text for LineText: the fields each followed by a space, then the
        // 16 characters.
        lines_ << line + characters;
        y += lineHeight_;
    } while (a < end);
}

void HexView::SetEditable(Writer write) {
    write_ = std::move(write);
    // Strong focus lets the view take key presses; the cursor starts on the first byte shown.
    setFocusPolicy(Qt::StrongFocus);
    cursor_ = viewBase_ + viewOffset_;
    Draw();
}

int HexView::FieldX(int field) const {
    const QFontMetrics metrics(font_);
    const int pair = metrics.horizontalAdvance(QStringLiteral("00"));
    // Must match Render's advances: each field moves on by a digit pair plus FieldGap, and fields
    // 8 to 15 also sit past the first group's GroupGap.
    return Margin + metrics.horizontalAdvance(QStringLiteral("0000: ")) + field * (pair + FieldGap) +
           (field >= 8 ? GroupGap : 0);
}

int HexView::CharacterX(int field) const {
    const QFontMetrics metrics(font_);
    // FieldX(16) already includes the first GroupGap. Adding the second GroupGap and the ColumnGap
    // reaches where Render starts the characters, and each character then takes one fixed-pitch
    // width.
    return FieldX(16) + GroupGap + ColumnGap + metrics.horizontalAdvance(QString(field, QLatin1Char('0')));
}

// The cursor: a box around the byte's field and its character, filled in the column typed into.
void HexView::DrawCursor() {
    const int32_t first = viewBase_ + viewOffset_;
    // The cursor is drawn only when its byte is on the current page.
    if (cursor_ < first || cursor_ >= first + linesPerPage_ * 16) return;
    // With the page starting at 0x100 and the cursor at 0x123, the offset is 35: row 2, field 3.
    const int offset = int(cursor_ - first);
    const int y = (offset / 16) * lineHeight_;
    const int field = offset % 16;
    const QFontMetrics metrics(font_);
    const QRect hex(FieldX(field) - 1, y, metrics.horizontalAdvance(QStringLiteral("00")) + 2, lineHeight_);
    const QRect character(CharacterX(field), y, charWidth_, lineHeight_);
    QPainter painter(&surface_);
    const QColor active(0, 90, 200);
    const QColor passive(150, 150, 150);
    painter.setPen(inCharacters_ ? passive : active);
    painter.drawRect(hex.adjusted(0, 0, -1, -1));
    painter.setPen(inCharacters_ ? active : passive);
    painter.drawRect(character.adjusted(0, 0, -1, -1));
}

void HexView::GoTo(uint16_t address) {
    cursor_ = address;
    lowNibble_ = false;
    const int32_t line = (int32_t(address) - viewBase_) / 16;
    const int32_t top = std::clamp(line, 0, std::max(0, maxLine_ - linesPerPage_ + 1));
    // A change of slider position redraws through ScrollTo. When the top line stays the same, Draw
    // is still needed to show the moved cursor.
    if (top != scrollLine_) {
        bar_->setSliderPosition(top); // redraws
    } else {
        Draw();
    }
}

// The cursor to `address` (kept in the range), the page following it.
void HexView::MoveCursor(int32_t address) {
    // Keeps the cursor between base and the range's last byte, so moves past either end stop
    // there.
    address = std::clamp(address, viewBase_, viewBase_ + std::max(0, viewSize_ - 1));
    cursor_ = address;
    lowNibble_ = false;
    const int32_t line = (address - viewBase_) / 16;
    // Scrolls as little as needed: a line above the page becomes the top, and a line below it
    // becomes the bottom.
    if (line < scrollLine_) {
        bar_->setSliderPosition(line);
    } else if (line >= scrollLine_ + linesPerPage_) {
        bar_->setSliderPosition(line - linesPerPage_ + 1);
    } else {
        Draw();
    }
}

bool HexView::focusNextPrevChild(bool next) {
    if (!write_) return QFrame::focusNextPrevChild(next);
    // Returning true keeps Tab from moving focus to another widget.
    inCharacters_ = !inCharacters_; // Tab: between the hex fields and the characters
    lowNibble_ = false;
    Draw();
    return true;
}

void HexView::keyPressEvent(QKeyEvent* event) {
    if (!write_ || cursor_ < 0) {
        QFrame::keyPressEvent(event);
        return;
    }
    const int32_t page = linesPerPage_ * 16;
    switch (event->key()) {
    case Qt::Key_Left: MoveCursor(cursor_ - 1); return;
    case Qt::Key_Right: MoveCursor(cursor_ + 1); return;
    case Qt::Key_Up: MoveCursor(cursor_ - 16); return;
    case Qt::Key_Down: MoveCursor(cursor_ + 16); return;
    case Qt::Key_PageUp: MoveCursor(cursor_ - page); return;
    case Qt::Key_PageDown: MoveCursor(cursor_ + page); return;
    // Home and End are measured from base: with base 0x4000 and the cursor at 0x4013, they go to
    // 0x4010 and 0x401F.
    case Qt::Key_Home: MoveCursor(cursor_ - (cursor_ - viewBase_) % 16); return;
    case Qt::Key_End: MoveCursor(cursor_ - (cursor_ - viewBase_) % 16 + 15); return;
    default: break;
    }
    const QString text = event->text();
    if (text.size() != 1 || event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) {
        QFrame::keyPressEvent(event);
        return;
    }
    const QChar c = text[0];
    const uint16_t address = uint16_t(cursor_ & 0xFFFF);
    if (inCharacters_) {
        // Only printable ASCII up to 0x7E can be typed, though 0x7F is shown as itself.
        if (c.unicode() < 0x20 || c.unicode() > 0x7E) return;
        write_(address, uint8_t(c.unicode()));
        MoveCursor(cursor_ + 1);
        return;
    }
    const int digit = QStringLiteral("0123456789abcdef").indexOf(c.toLower());
    if (digit < 0) return;
    const uint8_t old = read_(address);
    // The first digit replaces the high nibble and stays on the byte; the second replaces the low
    // nibble and moves on. For example, 0x3C with "a" then "5" gives 0xAC, then 0xA5. The old
    // value is read back, so each write must show in read_.
    if (lowNibble_) {
        write_(address, uint8_t((old & 0xF0) | digit));
        MoveCursor(cursor_ + 1);
    } else {
        write_(address, uint8_t((old & 0x0F) | digit << 4));
        lowNibble_ = true;
        Draw();
    }
}

void HexView::mousePressEvent(QMouseEvent* event) {
    if (!write_) {
        QFrame::mousePressEvent(event);
        return;
    }
    setFocus();
    const QPoint at = event->position().toPoint() - Client().topLeft();
    const int line = at.y() / lineHeight_;
    if (line < 0 || line >= linesPerPage_) return;
    int field = -1;
    bool characters = at.x() >= CharacterX(0);
    for (int i = 0; i < 16; ++i) {
        // Picks the last column whose left edge is at or before the click. In the hex fields the
        // preceding gap counts as part of the field, and a click left of field 0 selects nothing.
        if (characters ? at.x() >= CharacterX(i) : at.x() >= FieldX(i) - FieldGap) field = i;
    }
    if (field < 0) return;
    inCharacters_ = characters;
    // A click on a line past the range's end is clamped by MoveCursor to the last byte.
    MoveCursor(viewBase_ + viewOffset_ + line * 16 + field);
}

QString HexView::LineText(int line) const {
    return line < lines_.size() ? lines_[line] : QString();
}

void HexView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawFrame(&painter);
    // Only copies the image, so a repaint never reads memory.
    painter.drawImage(Client().topLeft(), surface_);
}

} // namespace vokrel
