/*
 * Measures the font once: the average width is taken over the 52 Latin letters, and both sizes are
 * kept at least one pixel.
 */
#include "ui/dialog_units.h"

#include <QFontMetrics>
#include <QWidget>

namespace vokrel {

DialogUnits::DialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    const int letters =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // Rounds letters/52: 364 px gives (14+1)/2 = 7.
    averageWidth_ = std::max(1, (letters / 26 + 1) / 2);
    height_ = std::max(1, metrics.height());
}

void DialogUnits::Place(QWidget* widget, int x, int y, int width, int height) const {
    widget->setGeometry(Rect(x, y, width, height));
}

} // namespace vokrel
