#include "ui/main_window.h"

#include "cards/sd_card.h"
#include "cards/sd_interface.h"
#include "core/emulation.h"
#include "core/image_loader.h"
#include "core/machine.h"
#include "core/settings_change.h"
#include "core/settings_file.h"
#include "core/snapshot.h"
#include "core/status_notes.h"
#include "platform/audio_output.h"
#include "platform/qt/qt_frame_sink.h"
#include "platform/qt/qt_host.h"
#include "platform/qt/qt_pointer.h"
#include "sound/sound.h"
#include "ui/debugger_dialog.h"
#include "ui/file_chooser.h"
#include "ui/qt_keys.h"
#include "ui/settings_dialog.h"
#include "ui/toolbar.h"
#include "ui/video_view.h"
#include "video/display.h"
#include "video/screenshot.h"

#include <QAction>
#include <QClipboard>
#include <QCloseEvent>
#include <QDateTime>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QScreen>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <chrono>

#include <algorithm>

namespace vokrel {

namespace {

enum class FileType { None, Tape, DiskImage, Snapshot };

FileType TypeOf(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == "cas") return FileType::Tape;
    if (suffix == "img") return FileType::DiskImage;
    if (suffix == "snap") return FileType::Snapshot;
    return FileType::None;
}

// How long a status stays in the title, and how often the title's speed is brought up to date
// while warping.
constexpr int StatusMilliseconds = 4000;
constexpr int WarpTitleMilliseconds = 500;

// What F5 and F8 do, on whichever thread the machine may be touched from: the result goes to the
// title or, when it failed, to a box.
void SaveTo(Machine& m, const std::string& path) {
    std::string error;
    if (SaveSnapshot(m, path, error))
        m.platform.host->ShowStatus("Pillanatkép elmentve: " +
                                    QFileInfo(QString::fromStdString(path)).fileName().toStdString());
    else
        m.platform.host->ShowMessage(error, SnapshotCaption, MessageIcon::Error);
}

bool RestoreFrom(Machine& m, const std::string& path) {
    std::string error;
    std::vector<std::string> notes; // sockets left empty
    if (!LoadSnapshot(m, path, error, &notes)) {
        m.platform.host->ShowMessage(error, SnapshotCaption, MessageIcon::Error);
        return false;
    }
    std::string status =
        "Pillanatkép betöltve: " + QFileInfo(QString::fromStdString(path)).fileName().toStdString();
    for (const std::string& note : notes) status += " – " + note;
    m.platform.host->ShowStatus(status);
    return true;
}

} // namespace

MainWindow::MainWindow(Machine& m, Services services)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      m_(m), services_(std::move(services)), keyboard_(m) {
    setWindowTitle("Vokrel");
    setObjectName("mainWindow");
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);

    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    toolbar_ = CreateToolbar(this, [this](int command) { RunCommand(command); });
    layout_->addWidget(toolbar_);
    video_ = new VideoView(services_.frames, services_.pointer, this);
    layout_->addWidget(video_);
    // The window's size from emu.ini, as large as the screen allows.
    const Settings settings = SettingsInForce(m_);
    const int scale = std::max(1, FittingScale(std::clamp(settings.WindowScale, 1, 3)));
    video_->SetScale(scale);
    CheckCommand(CommandWindowScale1 + scale - 1, true);
    video_->SetWholeScaling(settings.FullScreenIntegerScale);
    CheckCommand(CommandWholeScaling, settings.FullScreenIntegerScale);
    SetFixedWindowed();

    services_.host.SetDebuggerStopHandler([this] { DebuggerStopped(); });
    services_.host.SetStatusHandler(
        [this](const std::string& text) { ShowStatus(QString::fromStdString(text)); });
    statusTimer_ = new QTimer(this);
    statusTimer_->setSingleShot(true);
    connect(statusTimer_, &QTimer::timeout, this, [this] {
        status_.clear();
        UpdateTitle();
    });
    warpTimer_ = new QTimer(this);
    connect(warpTimer_, &QTimer::timeout, this, [this] {
        const uint64_t guest = m_.GuestTime.load(std::memory_order_relaxed);
        const qint64 wall = QDateTime::currentMSecsSinceEpoch();
        if (wall > warpWallTime_)
            warpSpeed_ = double(guest - warpGuestTime_) * 1000.0 / double(TStatesPerSecond) /
                         double(wall - warpWallTime_);
        warpGuestTime_ = guest;
        warpWallTime_ = wall;
        UpdateTitle();
    });
    keyboard_.SetMode(m_.settings.KeyboardMode == int32_t(KeyboardMode::Positions)
                          ? KeyboardMode::Positions
                          : KeyboardMode::Characters);
    CheckCommand(CommandKeyboardMode, keyboard_.Mode() == KeyboardMode::Positions);
    RewindAttach(m_, &rewind_);
    EmulationStart(m_);
    m_.MonoDisplay.store(false, std::memory_order_relaxed);
    SdSocketsApplySettings(m_);
    setFocus();
}

MainWindow::~MainWindow() {
    StopEmulation();
}

// The window is exactly as large as the toolbar and the video window; it cannot be resized or
// maximised.
void MainWindow::SetFixedWindowed() {
    layout_->setSizeConstraint(QLayout::SetFixedSize);
    adjustSize();
}

void MainWindow::StopEmulation() {
    if (stopped_) return;
    stopped_ = true;
    services_.host.Release();
    EmulationStop(m_);
}

void MainWindow::OpenDebugger() {
    // The large window first, so that the small dialog opens above it where the two meet.
    if (!developer_) {
        developer_ = new DeveloperWindow(
            m_, held_, symbols_, [this] { return debugger_.data(); }, this);
        connect(developer_, &DeveloperWindow::resumed, this, [this](bool running) {
            if (debugger_) debugger_->ShowResumed(running);
        });
        PlaceBeside(*developer_);
        developer_->show();
    }
    if (!debugger_) {
        debugger_ = new DebuggerDialog(m_, held_, this, &symbols_);
        connect(debugger_, &DebuggerDialog::resumed, this, [this](bool running) {
            if (developer_) developer_->ShowResumed(running);
        });
        debugger_->show();
    }
}

// Right of this window where the screen has room, otherwise against the screen's right edge, so
// that the picture stays in view as far as the screen allows.
void MainWindow::PlaceBeside(QWidget& window) {
    const QScreen* monitor = screen();
    if (!monitor || isFullScreen()) return;
    const QRect room = monitor->availableGeometry();
    const QRect here = frameGeometry();
    const int x = std::min(here.right() + 1, room.right() + 1 - window.width());
    window.move(std::max(room.left(), x), std::max(room.top(), here.top()));
}

void MainWindow::DebuggerStopped() {
    OpenDebugger();
    debugger_->ShowStop();
    developer_->ShowStop();
}

void MainWindow::RunCommand(int command) {
    switch (command) {
    case CommandLoadTape:
        if (services_.files.ChooseFile(this, FileKind::Tape)) LoadTape(services_.files.Path(FileKind::Tape));
        break;
    case CommandSdCard: {
        SdCardDialog dialog(m_.settings, services_.files, services_.drives, this);
        if (dialog.exec() == QDialog::Accepted) {
            const Settings& s = m_.settings;
            SdSocketsApply(m_, {s.SDImage0, s.SDImage1}, {s.SDState0, s.SDState1}, dialog.ChangeMask());
        }
        break;
    }
    case CommandScreenshot: {
        // From the last complete frame shown, never from the frame buffer the emulation thread is
        // drawing. The title says where it went, or why it could not be written.
        const std::string path = StartPath(m_, ScreenshotFileName);
        int error = 0;
        WriteScreenshot(path, services_.frames.Current().pixels.data(),
                        m_.MonoDisplay.load(std::memory_order_relaxed), &error);
        ShowStatus(QString::fromStdString(ScreenshotNote(path, error)));
        break;
    }
    case CommandDebugger: OpenDebugger(); break;
    case CommandSettings: {
        SettingsDialog dialog(m_, changedSettings_, services_.files, this);
        dialog.exec();
        break;
    }
    case CommandColourSwitch: {
        const bool mono = !m_.MonoDisplay.load(std::memory_order_relaxed);
        m_.MonoDisplay.store(mono, std::memory_order_relaxed);
        CheckCommand(CommandColourSwitch, mono);
        break;
    }
    case CommandReset: RequestReset(m_); break;
    case CommandPaste: PasteClipboard(); break;
    case CommandKeyboardMode: ToggleKeyboardMode(); break;
    case CommandWindowScale1:
    case CommandWindowScale2:
    case CommandWindowScale3: SetWindowScale(command - CommandWindowScale1 + 1); break;
    case CommandFullScreen: ToggleFullScreen(); break;
    case CommandWholeScaling: SetWholeScaling(!video_->WholeScaling()); break;
    default: break;
    }
}

int MainWindow::FittingScale(int scale) const {
    const QScreen* monitor = screen();
    if (monitor == nullptr) return scale;
    // The window's frame, once it has one; before that a typical title bar and border.
    const QSize frame = isVisible() ? frameGeometry().size() - size() : QSize(8, 32);
    const QSize room = monitor->availableGeometry().size() - frame;
    const QSize edge = video_->size() - video_->contentsRect().size();
    for (; scale > 0; --scale) {
        const QSize needed(FrameWidth * scale + edge.width(),
                           toolbar_->sizeHint().height() + FrameHeight * scale + edge.height());
        if (needed.width() <= room.width() && needed.height() <= room.height()) break;
    }
    return scale;
}

void MainWindow::SetWindowScale(int scale) {
    scale = std::clamp(scale, 1, 3);
    if (FittingScale(scale) != scale) {
        CheckCommand(CommandWindowScale1 + video_->Scale() - 1, true);
        ShowStatus(QString::fromUtf8("A %1× ablak nem fér el a képernyőn").arg(scale));
        return;
    }
    CheckCommand(CommandWindowScale1 + scale - 1, true);
    video_->SetScale(scale);
    if (!fullScreen_) SetFixedWindowed();
    if (SettingsInForce(m_).WindowScale != scale &&
        !KeepSetting("WindowScale", [scale](Settings& s) { s.WindowScale = scale; }))
        ShowStatus(QString::fromUtf8("A beállítás nem menthető: emu.ini"));
}

void MainWindow::SetWholeScaling(bool whole) {
    CheckCommand(CommandWholeScaling, whole);
    video_->SetWholeScaling(whole);
    if (!KeepSetting("FullScreenIntegerScale", [whole](Settings& s) { s.FullScreenIntegerScale = whole; }))
        ShowStatus(QString::fromUtf8("A beállítás nem menthető: emu.ini"));
}

bool MainWindow::KeepSetting(std::string_view key, const std::function<void(Settings&)>& set) {
    {
        std::lock_guard lock(m_.settingsMutex);
        set(m_.settings);
    }
    // Its own line is written, every other line of emu.ini stays as it is.
    Settings inForce = SettingsInForce(m_);
    return WriteSettingsFile(SettingsTable(inForce), m_.StartDirectory, "emu.ini", {std::string(key)});
}

bool MainWindow::OpenFile(const QString& path) {
    switch (TypeOf(path)) {
    case FileType::Tape: LoadTape(path); return true;
    case FileType::DiskImage: {
        Settings& s = m_.settings;
        s.SDState0 = SdSocketImage;
        s.SDImage0 = path.toStdString();
        SdSocketsApply(m_, {s.SDImage0, s.SDImage1}, {s.SDState0, s.SDState1}, 1);
        return true;
    }
    case FileType::Snapshot: RestoreSnapshotFile(path); return true;
    case FileType::None: break;
    }
    return false;
}

void MainWindow::SaveSnapshotFile() {
    const std::string path = StartPath(m_, SnapshotFileName);
    // A machine held by the debugger is not running: it is saved as it stands, between two
    // instructions, without waiting for Run or Step.
    if (held_) {
        SaveTo(m_, path);
        return;
    }
    RunOnEmulationThread(m_, [path](Machine& m) { SaveTo(m, path); });
}

void MainWindow::RestoreSnapshotFile(const QString& path) {
    const std::string file = path.isEmpty() ? StartPath(m_, SnapshotFileName) : path.toStdString();
    // A machine held by the debugger is put back at once, and the debugger shows it.
    if (held_) {
        if (RestoreFrom(m_, file)) {
            RestoredWhileHeld(m_);
            ShowHeldMachine();
        }
        return;
    }
    RunOnEmulationThread(m_, [file](Machine& m) { RestoreFrom(m, file); });
}

void MainWindow::LoadTape(const QString& path) {
    // The emulation thread loads it between two instructions; a machine held by the debugger is
    // parked between two already: it is loaded at once, and the debugger shows it.
    if (held_) {
        LoadCasFile(m_, path.toStdString());
        ShowHeldMachine();
        return;
    }
    RequestTapeLoad(m_, path.toStdString());
}

// F6: a second further back for every press; the title counts the presses that follow one
// another within the time a status stays.
void MainWindow::StepBack() {
    const auto step = [this](Machine& m) {
        const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now().time_since_epoch())
                                .count();
        if (now - lastStepBack_ > StatusMilliseconds) rewound_ = 0;
        lastStepBack_ = now;
        std::string error;
        const uint64_t back = RewindStep(m, TStatesPerSecond, error);
        if (back == 0) {
            m.platform.host->ShowStatus(error.empty() ? "Visszatekerés: nincs korábbi állapot" : error);
            return false;
        }
        rewound_ += back;
        m.platform.host->ShowStatus(
            "Visszatekerés: -" + std::to_string((rewound_ + TStatesPerSecond / 2) / TStatesPerSecond) + " s");
        return true;
    };
    if (held_) {
        if (step(m_)) {
            RestoredWhileHeld(m_);
            ShowHeldMachine();
        }
        return;
    }
    RunOnEmulationThread(m_, step);
}

void MainWindow::ShowHeldMachine() {
    PresentFrame(m_);
    if (debugger_) debugger_->ShowStop();
}

void MainWindow::ToggleWarp() {
    warping_ = !warping_;
    m_.Pacing.store(!warping_, std::memory_order_relaxed);
    if (AudioOutput* audio = m_.platform.audio) audio->SetVolume(warping_ ? 0 : SoundDeviceVolume);
    if (warping_) {
        warpGuestTime_ = m_.GuestTime.load(std::memory_order_relaxed);
        warpWallTime_ = QDateTime::currentMSecsSinceEpoch();
        warpSpeed_ = 0;
        warpTimer_->start(WarpTitleMilliseconds);
    } else {
        warpTimer_->stop();
    }
    UpdateTitle();
}

// The toolbar's buttons and the window menu's entries alike.
void MainWindow::CheckCommand(int command, bool checked) {
    for (QAction* action : findChildren<QAction*>()) {
        if (action->data().toInt() == command) action->setChecked(checked);
    }
}

void MainWindow::ToggleKeyboardMode() {
    const bool positions = keyboard_.Mode() == KeyboardMode::Characters;
    const KeyboardMode mode = positions ? KeyboardMode::Positions : KeyboardMode::Characters;
    keyboard_.SetMode(mode);
    CheckCommand(CommandKeyboardMode, positions);
    QString status =
        QString::fromUtf8(positions ? "Billentyűk a helyük szerint" : "Billentyűk a karakterük szerint");
    if (!KeepSetting("KeyboardMode", [mode](Settings& s) { s.KeyboardMode = int32_t(mode); }))
        status += QString::fromUtf8(" (az emu.ini nem írható)");
    ShowStatus(status);
}

void MainWindow::PasteClipboard() {
    const size_t skipped = keyboard_.Paste(QGuiApplication::clipboard()->text().toStdString());
    if (skipped > 0) ShowStatus(QString::fromUtf8("%1 karakter kimaradt").arg(skipped));
}

void MainWindow::ShowStatus(const QString& text) {
    status_ = text;
    statusTimer_->start(StatusMilliseconds);
    UpdateTitle();
}

// "Vokrel", with the speed while warping ("Vokrel – 12.3×") and the latest status for a while. In
// full screen, where no title is seen, the same words stand over the picture.
void MainWindow::UpdateTitle() {
    QStringList parts;
    if (warping_) parts << QString::number(warpSpeed_, 'f', 1) + QString::fromUtf8("×");
    if (!status_.isEmpty()) parts << status_;
    const QString tail = parts.join(QString::fromUtf8(" – "));
    setWindowTitle(tail.isEmpty() ? QString("Vokrel") : QString::fromUtf8("Vokrel – ") + tail);
    video_->SetNote(fullScreen_ ? tail : QString());
}

void MainWindow::ToggleFullScreen() {
    fullScreen_ = !fullScreen_;
    if (fullScreen_) {
        savedPlacement_ = pos();
        toolbar_->hide();
        layout_->setSizeConstraint(QLayout::SetNoConstraint);
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        video_->SetFullScreen(true);
        setCursor(Qt::BlankCursor);
        showFullScreen();
        // Without a window manager nobody honours the full-screen request: cover the screen anyway.
        if (QScreen* monitor = screen()) setGeometry(monitor->geometry());
    } else {
        showNormal();
        unsetCursor();
        video_->SetFullScreen(false);
        toolbar_->show();
        SetFixedWindowed();
        move(savedPlacement_);
    }
    UpdateTitle();
    setFocus();
}

bool MainWindow::event(QEvent* event) {
    // Tab and Shift+Tab are guest keys, not focus moves.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            keyPressEvent(key);
            return true;
        }
    }
    return QWidget::event(event);
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    switch (keyboard_.Press(HostKeyOf(*event), event->isAutoRepeat())) {
    case WindowKey::Reset: RequestReset(m_); break;
    case WindowKey::FullScreen: ToggleFullScreen(); break;
    case WindowKey::SaveSnapshot: SaveSnapshotFile(); break;
    case WindowKey::LoadSnapshot: RestoreSnapshotFile(); break;
    case WindowKey::Warp: ToggleWarp(); break;
    case WindowKey::Rewind: StepBack(); break;
    case WindowKey::SwitchMode: ToggleKeyboardMode(); break;
    case WindowKey::Paste: PasteClipboard(); break;
    case WindowKey::None: break;
    }
    event->accept();
}

void MainWindow::keyReleaseEvent(QKeyEvent* event) {
    keyboard_.Release(HostKeyOf(*event), event->isAutoRepeat());
    event->accept();
}

void MainWindow::changeEvent(QEvent* event) {
    // Keys released while another window has the focus never arrive here: let go of all of them.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow()) {
        keyboard_.ReleaseAll();
        services_.pointer.ReleaseButtons();
    }
    QWidget::changeEvent(event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    StopEmulation();
    event->accept();
}

QString MainWindow::DroppedFile(const QMimeData& data) {
    const QList<QUrl> urls = data.urls();
    if (urls.size() != 1 || !urls.first().isLocalFile()) return {};
    const QString path = urls.first().toLocalFile();
    return TypeOf(path) != FileType::None ? path : QString();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (!DroppedFile(*event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
    if (OpenFile(DroppedFile(*event->mimeData()))) event->acceptProposedAction();
}

} // namespace vokrel
