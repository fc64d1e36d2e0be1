// Dialog layouts are given in dialog units, which scale with the dialog's font: a horizontal unit
// is a quarter of the font's average character width, a vertical unit an eighth of its character
// height. So the dialogs keep their proportions on any screen and at any font size.
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

class QWidget;

namespace vokrel {

class DialogUnits {
public:
    explicit DialogUnits(const QFont& font);

    int X(int units) const { return (units * averageWidth_ + 2) / 4; }
    int Y(int units) const { return (units * height_ + 4) / 8; }
    QRect Rect(int x, int y, int width, int height) const { return {X(x), Y(y), X(width), Y(height)}; }
    QSize Size(int width, int height) const { return {X(width), Y(height)}; }

    // Places `widget` at a rectangle given in dialog units.
    void Place(QWidget* widget, int x, int y, int width, int height) const;

private:
    int averageWidth_; // pixels: the width of the 52 Latin letters divided by 52, rounded
    int height_;       // pixels
};

} // namespace vokrel
