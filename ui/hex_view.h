// The hex memory view ("HexView") below the debugger's controls: 16 bytes a line as an address in
// blue, two groups of eight hex fields and the bytes as characters, in a bold fixed-pitch font.
// It draws into an off-screen image, so a repaint never reads guest memory; it reads memory only
// when it redraws (scrolling, a new range, a refresh at every stop of the machine). It scrolls by
// lines and by pages of 16 lines, and its last reachable line shows the range's end at the bottom.
//
// The developer's debugger uses a second view made editable (SetEditable): it then has a cursor
// on a byte, moved with the arrow keys, PgUp/PgDn (a page), Home/End (the line) and the mouse;
// typing hex digits changes the byte under the cursor a digit at a time, and Tab switches to the
// character column, where a typed character is stored as it is. The "Debug" dialog's view is
// never made editable and keeps the behaviour above.
#pragma once

#include <QFrame>
#include <QImage>

#include <cstdint>
#include <functional>

class QScrollBar;

namespace vokrel {

class HexView : public QFrame {
    Q_OBJECT
public:
    // How the view reads a byte of guest memory, and how an editable view writes one.
    using Reader = std::function<uint8_t(uint16_t address)>;
    using Writer = std::function<void(uint16_t address, uint8_t value)>;

    HexView(Reader read, QWidget* parent);

    // Takes its place in a strip of the parent (parent coordinates): as wide as a line needs and
    // centred, or the strip's width when that is less; 15 pixels less high than the strip.
    void PlaceInStrip(const QRect& strip);

    // The range shown: `size` bytes from guest address `base`, starting at `offset`. Redraws.
    void SetRange(int32_t offset, int32_t size, int32_t base);

    // Reads memory again and redraws the current page.
    void Refresh();

    int32_t ScrollLine() const { return scrollLine_; }
    int32_t MaxLine() const { return maxLine_; }
    int32_t LinesPerPage() const { return linesPerPage_; }
    int32_t ViewOffset() const { return viewOffset_; }
    const QImage& Surface() const { return surface_; }
    QScrollBar& ScrollBar() { return *bar_; }
    int LineHeight() const { return lineHeight_; }
    int CharacterWidth() const { return charWidth_; }

    // The text of each line as drawn: address, fields and characters, for tests.
    QString LineText(int line) const;

    // Editing (the developer's debugger's view).
    void SetEditable(Writer write);
    // Puts the cursor on `address` and scrolls its line to the top (as far as the range allows).
    void GoTo(uint16_t address);
    int32_t CursorAddress() const { return cursor_; }
    bool InCharacters() const { return inCharacters_; }

signals:
    // After every redraw.
    void redrawn();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void MoveCursor(int32_t address);
    void DrawCursor();
    int FieldX(int field) const;
    int CharacterX(int field) const;
    void Layout();
    void Draw();
    void Render(int32_t start, int32_t count);
    void ScrollTo(int32_t line);
    void Action(int action);
    QRect Client() const;

    Reader read_;
    QScrollBar* bar_;
    QFont font_;
    int charWidth_ = 0;
    int lineHeight_ = 0;
    QImage surface_;
    QStringList lines_;
    int32_t viewBase_ = 0;
    int32_t viewOffset_ = 0;
    int32_t viewSize_ = 0;
    int32_t maxLine_ = 0;
    int32_t scrollLine_ = 0;
    int32_t linesPerPage_ = 1;
    Writer write_;
    int32_t cursor_ = -1; // editable: the byte under the cursor
    bool inCharacters_ = false;
    bool lowNibble_ = false; // the next hex digit typed is the byte's low one
};

} // namespace vokrel
