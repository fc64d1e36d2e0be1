// The desktop program's entry: the command line, the start directory, the settings, the main
// window and the event loop.
#pragma once

#include <string>

class QCoreApplication;
class QTranslator;

namespace vokrel {

struct DesktopOptions {
    std::string dir;      // the start directory; empty: the current one
    bool userDir = false; // start in the per-user directory, filled on first start
    std::string file;     // a tape file or a disk image to open; may be empty
};

// Runs `vokrel` with its command line read and returns its exit status. argc and argv go to Qt.
int RunDesktopProgram(int argc, char** argv, const DesktopOptions& options);

// Qt's own texts (file dialogs, standard buttons, context menus) in Hungarian, as the program's
// are, and Hungarian formats for the dates and sizes they show. Returns the translator installed
// (owned by `app`), or null when Qt's Hungarian translations are not installed: those texts then
// stay English.
QTranslator* UseHungarianQtTexts(QCoreApplication& app);

} // namespace vokrel
