/*
 * Builds the main window's toolbar and its window-size menu from the constant tables, and draws
 * their icons from SVG resources. Render draws a picture into a transparent image at a
 * whole-number scale, turns pure white transparent, and gives the result that scale as its device
 * pixel ratio; RenderIcon gathers one such pixmap per scale so that Qt can pick the sharpest one
 * for the screen. CreateToolbar turns each non-separator entry into an action whose trigger calls
 * onCommand with the entry's command, and AddKey binds its key. The view button's menu does the
 * same for the menu table.
 */
#include "ui/toolbar.h"

#include "ui/list_entry.h"

#include <QAction>
#include <QActionGroup>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>

// The icons are compiled into this library; a static library has to register them itself.
static void RegisterIcons() {
    // Q_INIT_RESOURCE cannot be used inside a namespace, so it sits in this file-scope helper.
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
    // The static's initializer runs RegisterIcons once, on the first call, before any resource
    // path is read.
    static const bool registered = (RegisterIcons(), true);
    (void)registered;
    // Take a 24 x 27 picture at scale 2: it becomes 48 x 54 pixels, and the ratio set below keeps
    // its logical size at 24 x 27.
    QImage image(size * scale, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QSvgRenderer svg{QString::fromLatin1(resource)};
    QPainter painter(&image);
    svg.render(&painter);
    painter.end();
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // qRgb sets alpha to 255, so only exactly opaque white matches; near-white antialiased
            // edge pixels stay as they are.
            if (line[x] == qRgb(255, 255, 255)) line[x] = qRgba(0, 0, 0, 0);
        }
    }
    image.setDevicePixelRatio(scale);
    return QPixmap::fromImage(image);
}

// With scales {1, 2}, one icon holds both a 24 x 27 pixmap and a 48 x 54 pixmap.
QIcon RenderIcon(const char* resource, QSize size, std::initializer_list<int> scales) {
    QIcon icon;
    for (int scale : scales) icon.addPixmap(Render(resource, size, scale));
    return icon;
}

} // namespace

QIcon ToolbarImage(int index) {
    // A separator's image of -1, or any index past the strip, gives a null icon instead of reading
    // outside StripImages.
    if (index < 0 || index >= ToolbarImageCount) return {};
    return RenderIcon(StripImages[size_t(index)], QSize(ToolbarImageWidth, ToolbarImageHeight), {1, 2});
}

QIcon ViewMenuImage() {
    return RenderIcon(":/icons/window_size.svg", QSize(ToolbarImageWidth, ToolbarImageHeight), {1, 2});
}

QIcon ProgramIcon() {
    QIcon icon = RenderIcon(":/icons/vokrel.svg", QSize(32, 32), {1, 2, 4});
    // The 16 x 16 pixmap is drawn from the SVG at its own size rather than shrunk from a larger
    // one.
    icon.addPixmap(Render(":/icons/vokrel.svg", QSize(16, 16), 1));
    return icon;
}

QString TooltipWithKey(std::string_view text, const char* key) {
    QString tip = QString::fromUtf8(text.data(), qsizetype(text.size()));
    // An empty key leaves the bare text. For example, "Reset" with "F9" gives "Reset (F9)".
    if (*key != '\0') tip += QStringLiteral(" (%1)").arg(QString::fromLatin1(key));
    return tip;
}

namespace {

// The action's key as its shortcut, also on the window itself: the shortcuts of a hidden toolbar
// do not fire, and in full screen the toolbar is hidden. A key the host keyboard handles itself is
// only shown (menus show an action's shortcut).
void AddKey(QAction* action, const char* key, QWidget* window) {
    // Separators and menu entries with no key get no shortcut.
    if (*key == '\0') return;
    action->setShortcut(QKeySequence(QString::fromLatin1(key)));
    if (std::find(HostKeyboardWindowKeys.begin(), HostKeyboardWindowKeys.end(), key) !=
        HostKeyboardWindowKeys.end()) {
        // These keys are set only so that menus show them; they are not added to the window, so
        // they do not fire a second time.
        action->setShortcutContext(Qt::WidgetShortcut);
        return;
    }
    action->setShortcutContext(Qt::WindowShortcut);
    // Adding the action to the window does not change which object owns it; its toolbar or menu
    // still deletes it.
    window->addAction(action);
}

QMenu* CreateViewMenu(QWidget* parent, const std::function<void(int)>& onCommand) {
    auto* menu = new QMenu(parent);
    menu->setObjectName("viewMenu");
    // The group is exclusive, so checking one window size unchecks the other two; it belongs to
    // the menu and is deleted with it.
    auto* sizes = new QActionGroup(menu);
    for (const ViewMenuEntry& entry : ViewMenuEntries) {
        // Command 0 marks a separator row.
        if (entry.command == 0) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(QString::fromUtf8(entry.text));
        action->setObjectName(QStringLiteral("view%1").arg(entry.command));
        action->setData(entry.command);
        action->setCheckable(entry.checkable);
        // Only the three scale commands join the group; full screen and whole scaling stay
        // independent.
        if (entry.command >= CommandWindowScale1 && entry.command <= CommandWindowScale3)
            sizes->addAction(action);
        AddKey(action, entry.key, parent);
        const int command = entry.command;
        // The lambda copies onCommand and the command, so it outlives the caller's function
        // object. The connection ends when the menu is destroyed.
        QObject::connect(action, &QAction::triggered, menu, [onCommand, command] { onCommand(command); });
    }
    return menu;
}

} // namespace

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
        auto* action = new QAction(
            ToolbarImage(entry.image),
            TooltipWithKey(ListEntry(ToolbarTooltips, entry.command - CommandLoadTape), entry.key), toolbar);
        action->setData(entry.command);
        action->setCheckable(entry.style == ToolbarStyle::CheckButton);
        const int command = entry.command;
        QObject::connect(action, &QAction::triggered, toolbar, [onCommand, command] { onCommand(command); });
        toolbar->addAction(action);
        AddKey(action, entry.key, parent);
        // widgetForAction returns the button only after addAction has created it, so this must
        // follow that call.
        QWidget* button = toolbar->widgetForAction(action);
        button->setObjectName(QStringLiteral("command%1").arg(command));
        button->setFixedSize(ToolbarButtonWidth, ToolbarButtonHeight);
        button->setFocusPolicy(Qt::NoFocus);
    }

    // The window menu, on a button of its own after the last command, apart from the table's.
    auto* spacer = new QWidget(toolbar);
    // The expanding spacer pushes the view button to the far end of the toolbar.
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(spacer);
    auto* view = new QToolButton(toolbar);
    view->setObjectName("viewButton");
    view->setIcon(ViewMenuImage());
    view->setToolTip(QString::fromUtf8(ViewMenuTooltip));
    // InstantPopup opens the menu on any click, since the button has no action of its own.
    view->setPopupMode(QToolButton::InstantPopup);
    // The menu's parent is the window, which is also where AddKey registers the menu's keys.
    view->setMenu(CreateViewMenu(parent, onCommand));
    view->setFixedSize(ToolbarButtonWidth, ToolbarButtonHeight);
    view->setFocusPolicy(Qt::NoFocus);
    toolbar->addWidget(view);
    return toolbar;
}

} // namespace vokrel
