// The main window's toolbar: nine buttons and three separators, each button sending one command
// to the main window, with tooltips from one text list and images cut from one strip of nine
// 24 x 27 pictures.
#pragma once

#include "ui/toolbar_commands.h"

#include <QIcon>
#include <QString>

#include <array>
#include <functional>
#include <string_view>

class QToolBar;
class QWidget;

namespace vokrel {

enum class ToolbarStyle { Button, CheckButton, Separator };

struct ToolbarEntry {
    int image; // index into the image strip; -1 for a separator
    int command;
    ToolbarStyle style;
    const char* key; // the command's key on the keyboard, named in its tooltip; "" for a separator
};

// Every command has a key, so that full screen, where the toolbar is hidden, can do all of them.
// clang-format off
constexpr std::array<ToolbarEntry, 12> ToolbarEntries = {{
    {  0, CommandLoadTape,     ToolbarStyle::Button,      "F2"           },
    {  4, CommandSdCard,       ToolbarStyle::Button,      "F3"           },
    { -1, 0,                   ToolbarStyle::Separator,   ""             },
    {  5, CommandScreenshot,   ToolbarStyle::Button,      "F4"           },
    {  1, CommandDebugger,     ToolbarStyle::Button,      "F7"           },
    {  2, CommandSettings,     ToolbarStyle::Button,      "F10"          },
    { -1, 0,                   ToolbarStyle::Separator,   ""             },
    {  6, CommandColourSwitch, ToolbarStyle::CheckButton, "Ctrl+Shift+M" },
    {  3, CommandReset,        ToolbarStyle::Button,      "F9"           },
    { -1, 0,                   ToolbarStyle::Separator,   ""             },
    {  7, CommandPaste,        ToolbarStyle::Button,      "Ctrl+Shift+V" },
    {  8, CommandKeyboardMode, ToolbarStyle::CheckButton, "Ctrl+Shift+K" },
}};
// clang-format on

// The keys the host keyboard gives the window itself (core/host_keyboard.h): they are named in the
// tooltips and menus but not taken as shortcuts a second time.
constexpr std::array<std::string_view, 4> HostKeyboardWindowKeys = {"F9", "F11", "Ctrl+Shift+K",
                                                                    "Ctrl+Shift+V"};

// The window menu behind the button after the toolbar's last one: the picture at one, two or
// three times its size, full screen, and whole-number scaling in full screen.
enum ViewCommand : int {
    CommandWindowScale1 = 40101,
    CommandWindowScale2 = 40102,
    CommandWindowScale3 = 40103,
    CommandFullScreen = 40104,
    CommandWholeScaling = 40105,
};

struct ViewMenuEntry {
    int command; // 0 for a separator
    const char* text;
    const char* key; // "" for none
    bool checkable;
};

// clang-format off
constexpr std::array<ViewMenuEntry, 6> ViewMenuEntries = {{
    { CommandWindowScale1, "Eredeti méret (1×)",                     "Ctrl+Shift+1", true  },
    { CommandWindowScale2, "Kétszeres méret (2×)",                   "Ctrl+Shift+2", true  },
    { CommandWindowScale3, "Háromszoros méret (3×)",                 "Ctrl+Shift+3", true  },
    { 0,                   "",                                       "",             false },
    { CommandFullScreen,   "Teljes képernyő",                        "F11",          false },
    { CommandWholeScaling, "Teljes képernyőn csak egész nagyítás",   "",             true  },
}};
// clang-format on
constexpr const char* ViewMenuTooltip = "Ablakméret";

constexpr int ToolbarImageWidth = 24;
constexpr int ToolbarImageHeight = 27;
constexpr int ToolbarImageCount = 9;
constexpr int ToolbarButtonWidth = 40;
constexpr int ToolbarButtonHeight = 32;

// The strip's picture `index`, white taken as transparent.
QIcon ToolbarImage(int index);

// The window menu button's picture, drawn as the strip's are.
QIcon ViewMenuImage();

// The program's 32 x 32 window icon (drawn larger where the desktop asks for it).
QIcon ProgramIcon();

// A tooltip with its key: "CAS direkt betöltése (F2)".
QString TooltipWithKey(std::string_view text, const char* key);

// Builds the toolbar and the window menu button after it; every button's click, every menu
// entry and every key of the two tables calls `onCommand` with its command. The keys work while
// `parent` is the active window, also with the toolbar hidden.
QToolBar* CreateToolbar(QWidget* parent, const std::function<void(int)>& onCommand);

} // namespace vokrel
