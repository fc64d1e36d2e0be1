// The main window's toolbar: nine buttons and three separators, each button sending one command
// to the main window, with tooltips from one text list and images cut from one strip of nine
// 24 x 27 pictures.
#pragma once

#include "ui/toolbar_commands.h"

#include <QIcon>

#include <array>
#include <functional>

class QToolBar;
class QWidget;

namespace vokrel {

enum class ToolbarStyle { Button, CheckButton, Separator };

struct ToolbarEntry {
    int image; // index into the image strip; -1 for a separator
    int command;
    ToolbarStyle style;
};

// clang-format off
constexpr std::array<ToolbarEntry, 12> ToolbarEntries = {{
    {  0, CommandLoadTape,     ToolbarStyle::Button      },
    {  4, CommandSdCard,       ToolbarStyle::Button      },
    { -1, 0,                   ToolbarStyle::Separator   },
    {  5, CommandScreenshot,   ToolbarStyle::Button      },
    {  1, CommandDebugger,     ToolbarStyle::Button      },
    {  2, CommandSettings,     ToolbarStyle::Button      },
    { -1, 0,                   ToolbarStyle::Separator   },
    {  6, CommandColourSwitch, ToolbarStyle::CheckButton },
    {  3, CommandReset,        ToolbarStyle::Button      },
    { -1, 0,                   ToolbarStyle::Separator   },
    {  7, CommandPaste,        ToolbarStyle::Button      },
    {  8, CommandKeyboardMode, ToolbarStyle::CheckButton },
}};
// clang-format on

constexpr int ToolbarImageWidth = 24;
constexpr int ToolbarImageHeight = 27;
constexpr int ToolbarImageCount = 9;
constexpr int ToolbarButtonWidth = 40;
constexpr int ToolbarButtonHeight = 32;

// The strip's picture `index`, white taken as transparent.
QIcon ToolbarImage(int index);

// The program's 32 x 32 window icon (drawn larger where the desktop asks for it).
QIcon ProgramIcon();

// Builds the toolbar; every button's click calls `onCommand` with its command.
QToolBar* CreateToolbar(QWidget* parent, const std::function<void(int)>& onCommand);

} // namespace vokrel
