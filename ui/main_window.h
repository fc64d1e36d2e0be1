// The main window "Vokrel": the toolbar above the video window, the host keyboard into the guest,
// the toolbar's commands, full screen on F11, files dropped on the window, and the orderly stop
// when it closes. It starts the emulation when it is built and stops it when it closes; it talks
// to the running machine only through the machine's thread-safe surface.
#pragma once

#include "core/host_keyboard.h"
#include "core/rewind.h"
#include "core/settings_file.h"
#include "core/symbols.h"
#include "ui/debugger_dialog.h"
#include "ui/developer_window.h"
#include "ui/sd_card_dialog.h"

#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <functional>

class QMimeData;
class QTimer;
class QToolBar;
class QVBoxLayout;

namespace vokrel {

class FileChooser;
class QtFrameSink;
class QtHost;
class QtPointer;
class VideoView;
struct Machine;

class MainWindow : public QWidget {
    Q_OBJECT
public:
    // The host services the machine's platform already points at, and where the SD card dialog
    // takes its drives from.
    struct Services {
        QtHost& host;
        QtFrameSink& frames;
        QtPointer& pointer;
        FileChooser& files;
        SdCardDialog::DriveLists drives = SdCardDialog::HostDrives();
    };

    // Builds the window and starts the emulation: the machine's settings are loaded and its
    // platform filled in.
    MainWindow(Machine& m, Services services);
    ~MainWindow() override;

    // A toolbar command (40000..40008).
    void RunCommand(int command);

    // A file named on the command line or dropped on the window: a .cas file is loaded as a tape,
    // a .img file goes into SD socket 0 as an image, a .snap file is restored. False for other files.
    bool OpenFile(const QString& path);

    // The file a drag carries, if the window can open it: one local .cas, .img or .snap file.
    static QString DroppedFile(const QMimeData& data);

    // F5 and F8: save a snapshot of the machine to vokrel.snap in the start directory, restore one
    // (from that file unless another is named). The emulation thread does it between two
    // instructions, a machine held by the debugger at once; the title says what happened, a box
    // why it failed.
    void SaveSnapshotFile();
    void RestoreSnapshotFile(const QString& path = QString());

    // F12: running as fast as the host allows (sound muted, the title showing how many times real
    // time) or paced to real time again.
    void ToggleWarp();
    bool Warping() const { return warping_; }

    void ToggleFullScreen();
    bool FullScreen() const { return fullScreen_; }

    // The windowed picture at 1, 2 or 3 times its size, kept in emu.ini. A size the screen cannot
    // hold is refused with a note in the title.
    void SetWindowScale(int scale);
    // Full screen at whole-number multiples of the picture only, kept in emu.ini.
    void SetWholeScaling(bool whole);

    // The note the title shows now after "Vokrel – ", empty for none.
    const QString& Status() const { return status_; }

    // Ctrl+Shift+K and the toolbar: host keys by the characters they type or by their places; the
    // choice is kept in emu.ini (KeyboardMode) and the title says which it is.
    void ToggleKeyboardMode();
    KeyboardMode Keyboard() const { return keyboard_.Mode(); }

    // Ctrl+Shift+V and the toolbar: the clipboard's text typed into the guest; the title counts the
    // characters the guest has no key for.
    void PasteClipboard();

    // The orderly stop: frees the emulation thread from any wait on this window, stops it (SD
    // images flushed, sound closed). Safe to call more than once; closing the window calls it.
    void StopEmulation();

    // Opens the debugger dialog and the developer's debugger beside it, those not open.
    void OpenDebugger();
    DebuggerDialog* Debugger() { return debugger_; }
    DeveloperWindow* Developer() { return developer_; }

    VideoView& Video() { return *video_; }
    QToolBar& Toolbar() { return *toolbar_; }

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void SetFixedWindowed();
    // A tape file into memory ("CAS direkt betöltése", a dropped or named .cas file).
    void LoadTape(const QString& path);
    void StepBack();
    // What changed in a held machine, in the picture and the debugger.
    void ShowHeldMachine();
    void CheckCommand(int command, bool checked);
    // The largest scale up to `scale` at which the window fits the screen; 0 when none does.
    int FittingScale(int scale) const;
    // Sets one setting in force (`set` changes it) and writes its line, `key`, into emu.ini.
    // False when emu.ini cannot be written.
    bool KeepSetting(std::string_view key, const std::function<void(Settings&)>& set);
    void ShowStatus(const QString& text);
    void UpdateTitle();
    // The emulation thread stopped in the debugger and waits until this has shown the stop.
    void DebuggerStopped();
    void PlaceBeside(QWidget& window);

    Machine& m_;
    Services services_;
    HostKeyboard keyboard_;
    QVBoxLayout* layout_;
    QToolBar* toolbar_;
    VideoView* video_;
    bool fullScreen_ = false;
    QPoint savedPlacement_; // the window's place before full screen
    bool stopped_ = false;
    QPointer<DebuggerDialog> debugger_;
    QPointer<DeveloperWindow> developer_;
    SymbolTable symbols_; // the debugger windows' symbol file
    bool warping_ = false;
    QTimer* warpTimer_ = nullptr;   // the title's speed while warping
    QTimer* statusTimer_ = nullptr; // how long a status stays in the title
    QString status_;
    uint64_t warpGuestTime_ = 0;
    qint64 warpWallTime_ = 0;
    double warpSpeed_ = 0;
    bool held_ = false; // the emulation thread waits in the debugger for Run or Step
    // The snapshots of the last minute, and the guest time the latest presses of F6 stepped back
    // together: both the emulation thread's (or the GUI thread's while the debugger holds it).
    RewindState rewind_;
    uint64_t rewound_ = 0;
    int64_t lastStepBack_ = 0;    // steady clock, milliseconds
    SettingKeys changedSettings_; // the settings the user changed since the start, saved with emu.ini
};

} // namespace vokrel
