#include "ui/toolbar.h"

#include "ui/list_entry.h"

#include <QAction>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <QToolBar>
#include <QToolButton>

// The icons are compiled into this library; a static library has to register them itself.
static void RegisterIcons() {
    Q_INIT_RESOURCE(icons);
}

namespace vokrel {

namespace {

// The strip's pictures in image order.
constexpr std::array<const char*, ToolbarImageCount> StripImages = {
    ":/icons/tape.svg",       // 0 tape load
    ":/icons/debugger.svg",   // 1 debugger
    ":/icons/settings.svg",   // 2 settings
    ":/icons/reset.svg",      // 3 reset
    ":/icons/sd_card.svg",    // 4 SD card
    ":/icons/screenshot.svg", // 5 screenshot
    ":/icons/colour.svg",     // 6 colour switch
    ":/icons/paste.svg",      // 7 paste
    ":/icons/keyboard.svg",   // 8 keyboard mode
};

// Renders a picture at `scale` times its size; white pixels become transparent.
QPixmap Render(const char* resource, QSize size, int scale) {
    static const bool registered = (RegisterIcons(), true);
    (void)registered;
    QImage image(size * scale, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QSvgRenderer svg{QString::fromLatin1(resource)};
    QPainter painter(&image);
    svg.render(&painter);
    painter.end();
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (line[x] == qRgb(255, 255, 255)) line[x] = qRgba(0, 0, 0, 0);
        }
    }
    image.setDevicePixelRatio(scale);
    return QPixmap::fromImage(image);
}

QIcon RenderIcon(const char* resource, QSize size, std::initializer_list<int> scales) {
    QIcon icon;
    for (int scale : scales) icon.addPixmap(Render(resource, size, scale));
    return icon;
}

} // namespace

QIcon ToolbarImage(int index) {
    if (index < 0 || index >= ToolbarImageCount) return {};
    return RenderIcon(StripImages[size_t(index)], QSize(ToolbarImageWidth, ToolbarImageHeight), {1, 2});
}

QIcon ProgramIcon() {
    QIcon icon = RenderIcon(":/icons/vokrel.svg", QSize(32, 32), {1, 2, 4});
    icon.addPixmap(Render(":/icons/vokrel.svg", QSize(16, 16), 1));
    return icon;
}

QToolBar* CreateToolbar(QWidget* parent, const std::function<void(int)>& onCommand) {
    auto* toolbar = new QToolBar(parent);
    toolbar->setObjectName("toolbar");
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    toolbar->setIconSize(QSize(ToolbarImageWidth, ToolbarImageHeight));
    toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    toolbar->setFocusPolicy(Qt::NoFocus);
    for (const ToolbarEntry& entry : ToolbarEntries) {
        if (entry.style == ToolbarStyle::Separator) {
            toolbar->addSeparator();
            continue;
        }
        const std::string_view tip = ListEntry(ToolbarTooltips, entry.command - CommandLoadTape);
        auto* action = new QAction(ToolbarImage(entry.image),
                                   QString::fromUtf8(tip.data(), qsizetype(tip.size())), toolbar);
        action->setData(entry.command);
        action->setCheckable(entry.style == ToolbarStyle::CheckButton);
        const int command = entry.command;
        QObject::connect(action, &QAction::triggered, toolbar, [onCommand, command] { onCommand(command); });
        toolbar->addAction(action);
        QWidget* button = toolbar->widgetForAction(action);
        button->setObjectName(QStringLiteral("command%1").arg(command));
        button->setFixedSize(ToolbarButtonWidth, ToolbarButtonHeight);
        button->setFocusPolicy(Qt::NoFocus);
    }
    return toolbar;
}

} // namespace vokrel
