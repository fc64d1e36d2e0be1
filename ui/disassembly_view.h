// The developer's debugger's listing: instructions from a top address down, one a line, with the
// symbol names as labels above the addresses they name and in the operands, the current
// instruction marked (an arrow and a band), breakpoints as red dots in the left margin, and a
// cursor line. It scrolls by instructions (a line up finds the instruction that ends where the
// top one starts), by pages, with the wheel and with a scroll bar over the address space.
//
// Clicking the margin (or double-clicking a line) toggles a breakpoint there; a click elsewhere
// puts the cursor on the line; the context menu toggles and runs to the line.
#pragma once

#include <QFrame>

#include <cstdint>
#include <functional>
#include <vector>

class QScrollBar;

namespace vokrel {

class SymbolTable;

class DisassemblyView : public QFrame {
    Q_OBJECT
public:
    using Reader = std::function<uint8_t(uint16_t address)>;
    // What a breakpoint mark at an address looks like: 0 none, 1 armed, 2 disabled.
    using Marks = std::function<int(uint16_t address)>;

    DisassemblyView(Reader read, Marks marks, QWidget* parent);

    void SetSymbols(const SymbolTable* symbols);
    // The current instruction, marked; -1 marks none (while the machine runs).
    void SetPc(int32_t pc);
    // Marks `pc` and scrolls to it when it is not on the page (a quarter down from the top).
    void Follow(uint16_t pc);
    // Shows `address` at the top with the cursor on it.
    void GoTo(uint16_t address);
    // Reads memory again.
    void Refresh();

    uint16_t Top() const { return top_; }
    uint16_t Cursor() const { return cursor_; }
    int32_t Pc() const { return pc_; }
    // The text of each line as drawn (labels "name:", instructions "ADDR  BYTES  TEXT"), for tests.
    QStringList LineTexts() const;
    // The address of the instruction on line `line` (labels count as the instruction below), -1
    // past the end.
    int32_t AddressAtLine(int line) const;
    int LineHeight() const { return lineHeight_; }
    int MarginWidth() const;

signals:
    void toggleBreakpoint(uint16_t address);
    void runTo(uint16_t address);
    void cursorMoved(uint16_t address);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    struct Line {
        uint16_t address;
        bool label;
        QString text;
    };
    void Decode();
    void ScrollLines(int lines);
    uint16_t Previous(uint16_t address) const;
    uint16_t Next(uint16_t address) const;
    int LinesPerPage() const;
    int LineAt(const QPoint& at) const;
    void SetCursor(uint16_t address);
    void SyncBar();

    Reader read_;
    Marks marks_;
    const SymbolTable* symbols_ = nullptr;
    QScrollBar* bar_;
    QFont font_;
    int lineHeight_ = 0;
    int charWidth_ = 0;
    uint16_t top_ = 0;
    uint16_t cursor_ = 0;
    int32_t pc_ = -1;
    std::vector<Line> lines_;
};

} // namespace vokrel
