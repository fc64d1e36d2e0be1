#include "ui/desktop_program.h"

#include "core/machine.h"
#include "core/settings_file.h"
#include "platform/qt/qt_frame_sink.h"
#include "platform/qt/qt_host.h"
#include "platform/qt/qt_pointer.h"
#include "platform/sdl_audio.h"
#include "ui/file_chooser.h"
#include "ui/main_window.h"
#include "ui/toolbar.h"

#include <CLI/CLI.hpp>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

#ifndef VOKREL_VERSION
#define VOKREL_VERSION "0"
#endif

namespace vokrel {

namespace {

struct Options {
    std::string dir;
    bool userDir = false;
    std::string file;
};

// Parses the command line. Returns -1 to go on, otherwise the exit status (0 after --help or
// --version, 2 with one line naming the fault).
int ParseCommandLine(int argc, char** argv, Options& o) {
    CLI::App cli{"Vokrel: an emulator of an 8-bit Z80 home computer.", "vokrel"};
    cli.set_version_flag("--version", std::string("vokrel ") + VOKREL_VERSION);
    auto* dir = cli.add_option(
        "--dir", o.dir,
        "Start directory: emu.ini, the ROM images it names, screen.bmp (default: the current one)");
    dir->check(CLI::ExistingDirectory);
    cli.add_flag(
           "--user-dir", o.userDir,
           "Start in the per-user directory ($XDG_DATA_HOME/vokrel), filled with the firmware on first start")
        ->excludes(dir);
    cli.add_option("FILE", o.file, "A tape file (.cas) to load, or a disk image (.img) for SD socket 0")
        ->check(CLI::ExistingFile)
        ->check(CLI::Validator(
            [](std::string& path) {
                const QString suffix = QFileInfo(QString::fromStdString(path)).suffix().toLower();
                return suffix == "cas" || suffix == "img" ? std::string()
                                                          : path + " is not a .cas or .img file";
            },
            "", "tape or image"));
    try {
        cli.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::fputs(cli.help().c_str(), stdout);
        return 0;
    } catch (const CLI::CallForVersion&) {
        std::printf("vokrel %s\n", VOKREL_VERSION);
        return 0;
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "vokrel: %s\n", e.what());
        return 2;
    }
    return -1;
}

// Where the program's own files are installed (share/vokrel beside bin), or the ready-made run
// directory of a build tree.
QString InstalledFilesDirectory() {
    const QDir bin(QCoreApplication::applicationDirPath());
    for (const char* candidate : {"../share/vokrel", "../run"}) {
        if (QFileInfo(bin.filePath(candidate) + "/emu.ini").isFile())
            return QDir::cleanPath(bin.filePath(candidate));
    }
    return {};
}

// The per-user start directory, filled with the installed firmware, demo card and emu.ini on first
// start. A file that is there already is never overwritten.
QString PrepareUserDirectory() {
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/vokrel";
    QDir().mkpath(dir);
    const QString source = InstalledFilesDirectory();
    if (source.isEmpty()) return dir;
    for (const QFileInfo& file : QDir(source).entryInfoList(QDir::Files)) {
        const QString target = dir + "/" + file.fileName();
        if (!QFileInfo::exists(target)) QFile::copy(file.filePath(), target);
    }
    return dir;
}

// SIGINT and SIGTERM close the window as the close box does, so that the stop is orderly.
int signalPipe[2] = {-1, -1};
volatile std::sig_atomic_t caughtSignal = 0;

void OnSignal(int number) {
    caughtSignal = number;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

} // namespace

int RunDesktopProgram(int argc, char** argv) {
    Options options;
    if (const int status = ParseCommandLine(argc, argv, options); status >= 0) return status;
    const QString file =
        options.file.empty() ? QString() : QFileInfo(QString::fromStdString(options.file)).absoluteFilePath();

    QApplication app(argc, argv);
    QApplication::setApplicationName("Vokrel");
    QApplication::setDesktopFileName("vokrel");
    QApplication::setWindowIcon(ProgramIcon());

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
    m.platform.host = &host;
    m.platform.frames = &frames;
    m.platform.audio = &audio;
    m.platform.pointer = &pointer;

    // The socket settings have no default in the settings table: they start empty.
    ClearSocketSettings(m.settings);
    m.StartDirectory = QDir::cleanPath(startDirectory).toStdString();
    if (!LoadConfig(m)) {
        host.ShowMessage("Nem sikerült betölteni a konfigurációs adatokat.", "LoadConfig",
                         MessageIcon::Information);
    }

    MainWindow window(m, {host, frames, pointer, files});
    window.show();
    if (!file.isEmpty()) window.OpenFile(file);

    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) == 0) {
        auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] { window.close(); });
        std::signal(SIGINT, OnSignal);
        std::signal(SIGTERM, OnSignal);
    }
    const int status = app.exec();
    window.StopEmulation();
    return caughtSignal != 0 ? 128 + caughtSignal : status;
}

} // namespace vokrel
