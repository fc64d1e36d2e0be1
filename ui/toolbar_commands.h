// The main window's commands and their tooltips, without a window system: the desktop's toolbar
// and the browser page's show the same texts.
#pragma once

namespace vokrel {

// Commands of the toolbar buttons.
enum Command : int {
    CommandLoadTape = 40000,
    CommandSdCard = 40001,
    CommandScreenshot = 40002,
    CommandDebugger = 40003,
    CommandSettings = 40004,
    CommandColourSwitch = 40005,
    CommandReset = 40006,
    CommandPaste = 40007,
    CommandKeyboardMode = 40008,
};

// The tooltips in command order 40000..40008; the text of a command is entry command - 40000.
constexpr const char ToolbarTooltips[] = "CAS direkt betöltése\0"
                                         "SD kártya behelyezése\0"
                                         "Képernyőmentés\0"
                                         "Debugger\0"
                                         "Beállítások\0"
                                         "Színkapcsoló\0"
                                         "Reset\0"
                                         "Szöveg beillesztése\0"
                                         "Billentyűk a helyük szerint\0";

} // namespace vokrel
