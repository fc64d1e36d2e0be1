/*
 * Starts the desktop program. It turns the file to open into an absolute path, sets up Qt with
 * Hungarian texts and picks the start directory: the per-user one, the one given, or the current
 * one. It then wires the Qt and SDL platform objects into a Machine, loads the settings and shows
 * the main window. SIGINT and SIGTERM reach the event loop through a socket pair, so they close
 * the window as the close box does. After the loop the emulation is stopped and the exit status is
 * either 128 plus the signal number or the loop's own status.
 */
#include "ui/desktop_program.h"

#include "core/machine.h"
#include "core/settings_file.h"
#include "platform/qt/qt_frame_sink.h"
#include "platform/qt/qt_host.h"
#include "platform/qt/qt_pointer.h"
#include "platform/sdl/sdl_audio.h"
#include "ui/file_chooser.h"
#include "ui/main_window.h"
#include "ui/toolbar.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTranslator>

#include <csignal>
#include <filesystem>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace vokrel {

namespace {

// Where the program's own files are installed (share/vokrel beside bin), or the ready-made run
// directory of a build tree.
QString InstalledFilesDirectory() {
    const QDir bin(QCoreApplication::applicationDirPath());
    // Tried in order, installed layout first and build tree second; a directory counts only when
    // emu.ini is in it.
    for (const char* candidate : {"../share/vokrel", "../run"}) {
        if (QFileInfo(bin.filePath(candidate) + "/emu.ini").isFile())
            return QDir::cleanPath(bin.filePath(candidate));
    }
    // An empty string means no installed files were found, so PrepareUserDirectory copies nothing.
    return {};
}

// The per-user start directory, filled with the installed firmware, demo card and emu.ini on first
// start. A file that is there already is never overwritten.
QString PrepareUserDirectory() {
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/vokrel";
    QDir().mkpath(dir);
    const QString source = InstalledFilesDirectory();
    if (source.isEmpty()) return dir;
    // Only plain files at the top level are copied (QDir::Files), not subdirectories.
    for (const QFileInfo& file : QDir(source).entryInfoList(QDir::Files)) {
        const QString target = dir + "/" + file.fileName();
        // The existence check keeps a user's edited emu.ini or firmware across later starts.
        if (!QFileInfo::exists(target)) QFile::copy(file.filePath(), target);
    }
    return dir;
}

// SIGINT and SIGTERM close the window as the close box does, so that the stop is orderly.
int signalPipe[2] = {-1, -1};
// Written by the handler and read after the event loop to form the exit status.
volatile std::sig_atomic_t caughtSignal = 0;

// Runs in signal context, so it only stores the number and writes one byte; the notifier then
// wakes the event loop, which does the closing.
void OnSignal(int number) {
    caughtSignal = number;
    const char byte = 1;
    // The result is ignored: a handler has no way to act on a failed write.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

} // namespace

// The translator is parented to app, so app deletes it. On a failed load or install it is deleted
// here and null is returned. The default locale is set either way.
QTranslator* UseHungarianQtTexts(QCoreApplication& app) {
    const QLocale hungarian(QLocale::Hungarian, QLocale::Hungary);
    QLocale::setDefault(hungarian);
    auto* translator = new QTranslator(&app);
    if (!translator->load(hungarian, "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return nullptr;
    }
    return translator;
}

int RunDesktopProgram(int argc, char** argv, const DesktopOptions& options) {
    // Made absolute before QDir::setCurrent below, so a relative path on the command line still
    // means the directory the program was started from.
    const QString file =
        options.file.empty() ? QString() : QFileInfo(QString::fromStdString(options.file)).absoluteFilePath();

    QApplication app(argc, argv);
    QApplication::setApplicationName("Vokrel");
    QApplication::setDesktopFileName("vokrel");
    QApplication::setWindowIcon(ProgramIcon());
    UseHungarianQtTexts(app);

    // userDir wins over dir; with neither, the process's current directory stays.
    const QString startDirectory = options.userDir ? PrepareUserDirectory()
                                   : options.dir.empty()
                                       ? QDir::currentPath()
                                       : QDir(QString::fromStdString(options.dir)).absolutePath();
    QDir::setCurrent(startDirectory);

    auto machine = std::make_unique<Machine>();
    Machine& m = *machine;
    QtHost host;
    QtFrameSink frames;
    QtPointer pointer;
    SdlAudio audio;
    FileChooser files;
    // The machine holds only pointers to these objects; they are declared before the window, so
    // they are destroyed after it.
    m.platform.host = &host;
    m.platform.frames = &frames;
    m.platform.audio = &audio;
    m.platform.pointer = &pointer;

    // The socket settings have no default in the settings table: they start empty.
    ClearSocketSettings(m.settings);
    m.StartDirectory = QDir::cleanPath(startDirectory).toStdString();
    // A failed load only shows a notice; the program goes on with the settings m already holds.
    if (!LoadConfig(m)) {
        host.ShowMessage("Nem sikerült betölteni a konfigurációs adatokat.", "LoadConfig",
                         MessageIcon::Information);
    }

    MainWindow window(m, {host, frames, pointer, files});
    window.show();
    if (!file.isEmpty()) window.OpenFile(file);

    // Handlers are installed only when the socket pair exists; otherwise SIGINT and SIGTERM keep
    // their default action. SOCK_CLOEXEC keeps both descriptors out of child processes.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) == 0) {
        auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] { window.close(); });
        std::signal(SIGINT, OnSignal);
        std::signal(SIGTERM, OnSignal);
    }
    const int status = app.exec();
    // The emulation is stopped once the loop has ended, while the window and platform objects
    // still exist.
    window.StopEmulation();
    // SIGINT (2) gives 130 and SIGTERM (15) gives 143.
    return caughtSignal != 0 ? 128 + caughtSignal : status;
}

} // namespace vokrel
