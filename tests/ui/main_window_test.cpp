// The main window as a user meets it: the toolbar, the picture, keys into the guest, F9 and F11,
// the colour switch, screenshots, tape files, snapshots (F5, F8, dropped), warp (F12), message
// boxes from the emulation thread, closing; a tape and a snapshot taken in while the debugger
// holds the machine.
#include "core/emulation.h"
#include "core/image_loader.h"
#include "core/ports.h"
#include "core/snapshot.h"
#include "desktop_fixture.h"
#include "sound/sound.h"
#include "ui/hex_view.h"
#include "ui/list_entry.h"
#include "ui/toolbar.h"
#include "video/screenshot.h"

#include <QAction>
#include <QClipboard>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>

namespace vokrel {
namespace {

using test::DesktopFixture;
using test::WaitFor;
using test::WhenShown;

using MainWindowTest = DesktopFixture;

// The button's object name is "command" followed by the command number; findChild returns null if
// no child has that name.
QToolButton* Button(MainWindow& window, int command) {
    return window.findChild<QToolButton*>(QStringLiteral("command%1").arg(command));
}

// No modifiers are set; the native scan code is the evdev code plus 8, the X11 key code from which
// the host keyboard takes the physical key.
void SendKey(QWidget& target, QEvent::Type type, int qtKey, uint32_t evdev) {
    QKeyEvent event(type, qtKey, Qt::NoModifier, evdev + 8, 0, 0);
    QApplication::sendEvent(&target, &event);
}

// The picture is 592 x 512 and starts on the row right under the toolbar; QRect's bottom is
// inclusive, hence the plus one.
TEST_F(MainWindowTest, IsAFixedWindowAroundTheToolbarAndThePicture) {
    EXPECT_EQ(window->windowTitle(), "Vokrel");
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "the window cannot be resized";
    EXPECT_EQ(window->Video().contentsRect().size(), QSize(592, 512));
    EXPECT_EQ(window->Video().geometry().top(), window->Toolbar().geometry().bottom() + 1);
    EXPECT_GE(window->height(), window->Toolbar().height() + 512);
}

// Walks ToolbarEntries alongside the toolbar's actions: separators must line up, and every command
// entry must carry its command number, its tooltip, its icon and a 40 x 32 button.
TEST_F(MainWindowTest, ToolbarHasItsTwelveEntriesInOrder) {
    const QList<QAction*> actions = window->Toolbar().actions();
    ASSERT_EQ(actions.size(), 12);
    for (size_t i = 0; i < ToolbarEntries.size(); ++i) {
        const ToolbarEntry& entry = ToolbarEntries[i];
        QAction* action = actions[qsizetype(i)];
        SCOPED_TRACE(i);
        if (entry.style == ToolbarStyle::Separator) {
            EXPECT_TRUE(action->isSeparator());
            continue;
        }
        EXPECT_EQ(action->data().toInt(), entry.command);
        // The tooltip list is indexed by the command number less 40000.
        EXPECT_EQ(action->toolTip().toStdString(), ListEntry(ToolbarTooltips, entry.command - 40000));
        // Only the colour switch and the keyboard-mapping toggle stay down between clicks.
        EXPECT_EQ(action->isCheckable(),
                  entry.command == CommandColourSwitch || entry.command == CommandKeyboardMode);
        EXPECT_FALSE(action->icon().pixmap(QSize(24, 27)).isNull());
        EXPECT_EQ(Button(*window, entry.command)->size(), QSize(40, 32));
    }
    EXPECT_EQ(actions[8]->toolTip(), "Reset");
    EXPECT_EQ(actions[10]->toolTip(), QString::fromUtf8("Szöveg beillesztése"));
    EXPECT_FALSE(actions[11]->isChecked()) << "keys by their characters, as emu.ini has no KeyboardMode";
    EXPECT_EQ(actions[0]->toolTip(), QString::fromUtf8("CAS direkt betöltése"));
}

// Each toolbar image, drawn at 24 x 27, may have no opaque pure-white pixel, and must have more
// than 50 opaque pixels so that it is not blank.
TEST_F(MainWindowTest, ToolbarImagesTakeWhiteAsTransparent) {
    for (int image = 0; image < ToolbarImageCount; ++image) {
        const QImage picture = ToolbarImage(image).pixmap(QSize(24, 27)).toImage();
        ASSERT_EQ(picture.size(), QSize(24, 27)) << image;
        int opaque = 0;
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                const QRgb pixel = picture.pixel(x, y);
                // Masking with 0xFFFFFF drops the alpha byte, so only the RGB part is compared
                // with white.
                EXPECT_FALSE(qAlpha(pixel) == 255 && (pixel & 0xFFFFFF) == 0xFFFFFF) << image;
                opaque += qAlpha(pixel) == 255;
            }
        }
        EXPECT_GT(opaque, 50) << "image " << image << " shows something";
    }
}

// Every frame pixel is a block of device pixels of its palette colour: on a screen with a device
// pixel ratio of 2 (the suite runs once more with QT_SCALE_FACTOR=2) a sharp 2 x 2 block.
int DifferingPixels(VideoView& view, const PresentedFrame& frame) {
    // grab renders at the screen's device pixel ratio, so at ratio 2 the image is 1184 x 1024 and
    // each frame pixel covers a 2 x 2 block.
    const QImage shown = view.grab(view.contentsRect()).toImage();
    const int ratio = int(shown.devicePixelRatio());
    EXPECT_EQ(shown.size(), QSize(592, 512) * ratio);
    int differing = 0;
    // Samples every seventh row and fifth column, 74 x 119 frame pixels instead of all 592 x 512,
    // to keep the check quick.
    for (int y = 0; y < 512; y += 7) {
        for (int x = 0; x < 592; x += 5) {
            // The frame holds one palette index per pixel, 592 per row; the palette entry is
            // stored blue, green, red, hence the reversed order in qRgb.
            const auto& entry = frame.info.palette[frame.pixels[size_t(y * 592 + x)]];
            for (int dy = 0; dy < ratio; ++dy) {
                for (int dx = 0; dx < ratio; ++dx)
                    differing +=
                        shown.pixel(x * ratio + dx, y * ratio + dy) != qRgb(entry[2], entry[1], entry[0]);
            }
        }
    }
    // Counts device pixels, so one wrong frame pixel adds up to the ratio squared.
    return differing;
}

TEST_F(MainWindowTest, ShowsTheFramesTheMachinePresents) {
    // At least two frames must have reached the view before it is compared with the frame the
    // exchange currently holds.
    ASSERT_TRUE(WaitFor([&] { return window->Video().FramesShown() > 1; }));
    EXPECT_EQ(DifferingPixels(window->Video(), frames.Current()), 0);
}

// A held machine stops mid-frame; the presented frame must then become a byte-for-byte copy of the
// live frame buffer, however far the raster got.
TEST_F(MainWindowTest, WhileHeldItShowsThePictureAsFarAsTheRasterHasDrawnIt) {
    Hold();
    ASSERT_TRUE(WaitFor([&] {
        return std::memcmp(frames.Current().pixels.data(), m->display.FrameBuffer->data(), FrameBufferSize) ==
               0;
    })) << "the frame buffer of the held machine is presented";
    // repaint paints at once rather than scheduling an update, so the grab below sees the held
    // frame.
    window->Video().repaint();
    EXPECT_EQ(DifferingPixels(window->Video(), frames.Current()), 0);
}

TEST_F(MainWindowTest, KeysReachTheGuestMatrixAndLetGoWhenTheWindowLosesTheFocus) {
    window->activateWindow();
    // The window must be active first, so that activating another widget below is a real loss of
    // focus.
    ASSERT_TRUE(WaitFor([&] { return window->isActiveWindow(); }));
    // Evdev 21 with Qt key Z lands at guest position {2, 4}; the matrix is active-low, so row 2
    // reads 0xEF with only bit 4 clear.
    SendKey(*window, QEvent::KeyPress, Qt::Key_Z, 21); // Z on a Hungarian layout
    EXPECT_TRUE(WaitFor([&] { return m->KeyboardMatrix[2].load() == 0xEF; }));
    // Qt normally moves focus on Tab; the window keeping it shows Tab was taken as a guest key.
    SendKey(*window, QEvent::KeyPress, Qt::Key_Tab, 15); // Tab stays with the guest, no focus move
    EXPECT_TRUE(window->hasFocus());

    // A second top-level window takes the activation away, which must release every guest key and
    // bring row 2 back to 0xFF.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(WaitFor([&] { return !window->isActiveWindow(); }));
    EXPECT_TRUE(WaitFor([&] { return m->KeyboardMatrix[2].load() == 0xFF; }))
        << "no key sticks after the window lost the focus";
}

TEST_F(MainWindowTest, CtrlShiftKSwitchesTheMappingAndKeepsItInEmuIni) {
    // Each event carries both Control and Shift as modifiers, as Qt reports them while both are
    // held, so K arrives as Ctrl+Shift+K.
    const auto ctrlShift = [&](QEvent::Type type, int qtKey, uint32_t evdev) {
        QKeyEvent event(type, qtKey, Qt::ControlModifier | Qt::ShiftModifier, evdev + 8, 0, 0);
        QApplication::sendEvent(window.get(), &event);
    };
    ctrlShift(QEvent::KeyPress, Qt::Key_Control, 29);
    ctrlShift(QEvent::KeyPress, Qt::Key_Shift, 42);
    ctrlShift(QEvent::KeyPress, Qt::Key_K, 37);
    EXPECT_EQ(window->Keyboard(), KeyboardMode::Positions);
    EXPECT_TRUE(Button(*window, CommandKeyboardMode)->isChecked());
    EXPECT_EQ(window->windowTitle(), QString::fromUtf8("Vokrel – Billentyűk a helyük szerint"));
    // The whole line with its CRLF end is searched for, so a value inside another line does not
    // count.
    EXPECT_NE(dir.Read("emu.ini").find("KeyboardMode = 1\r\n"), std::string::npos);
    EXPECT_NE(dir.Read("emu.ini").find("SDslotnum"), std::string::npos) << "every other line stays";
    // The test never releases Ctrl and Shift, so an all-0xFF matrix shows the window let go of
    // them itself.
    EXPECT_TRUE(WaitFor([&] {
        return std::all_of(m->KeyboardMatrix.begin(), m->KeyboardMatrix.end(),
                           [](auto& row) { return row.load() == 0xFF; });
    })) << "the Ctrl and Shift held for it are let go";

    // The toolbar toggle goes back to character mapping and writes 0 to emu.ini.
    Button(*window, CommandKeyboardMode)->click();
    EXPECT_EQ(window->Keyboard(), KeyboardMode::Characters);
    EXPECT_NE(dir.Read("emu.ini").find("KeyboardMode = 0\r\n"), std::string::npos);
    // Destroying the window and calling Start builds a new one, which must read the mapping back
    // from emu.ini.
    window.reset();
    Start();
    EXPECT_EQ(window->Keyboard(), KeyboardMode::Characters) << "read back from emu.ini";
}

TEST_F(MainWindowTest, PasteTypesTheClipboardAndCountsWhatItSkipped) {
    // Five characters, of which the euro sign and the tab are the two the title counts as skipped.
    QGuiApplication::clipboard()->setText(QString::fromUtf8("x€y\tz"));
    Button(*window, CommandPaste)->click();
    EXPECT_EQ(window->windowTitle(), QString::fromUtf8("Vokrel – 2 karakter kimaradt")) << "€ and the tab";
}

TEST_F(MainWindowTest, F9AndTheResetButtonRequestAResetWithoutTouchingTheMatrix) {
    Hold(); // a held machine leaves the request standing, so that it can be seen
    // F9 is a window key: it sets ResetRequested and, as checked after its release, presses
    // nothing in the guest matrix.
    SendKey(*window, QEvent::KeyPress, Qt::Key_F9, 67);
    EXPECT_TRUE(m->ResetRequested.load());
    SendKey(*window, QEvent::KeyRelease, Qt::Key_F9, 67);
    for (const auto& row : m->KeyboardMatrix) EXPECT_EQ(row.load(), 0xFF);
    // Cleared by hand so the button click below is seen setting it again.
    m->ResetRequested.store(false);
    Button(*window, CommandReset)->click();
    EXPECT_TRUE(m->ResetRequested.load());
}

TEST_F(MainWindowTest, ColourSwitchTwiceReturnsToColour) {
    Hold();
    QToolButton* button = Button(*window, CommandColourSwitch);
    button->click();
    // While the grey display is on, bit 0x40 of port 0x59 must read clear; back in colour it reads
    // set.
    EXPECT_TRUE(m->MonoDisplay.load());
    EXPECT_TRUE(button->isChecked()) << "the button stays down while the grey display is on";
    EXPECT_EQ(ReadPort(*m, 0x59) & 0x40, 0);
    button->click();
    EXPECT_FALSE(m->MonoDisplay.load());
    EXPECT_FALSE(button->isChecked());
    EXPECT_EQ(ReadPort(*m, 0x59) & 0x40, 0x40);
}

TEST_F(MainWindowTest, F11FillsTheScreenAndComesBackToTheSamePlace) {
    const QRect windowed = window->geometry();
    // F11 is pressed twice with a release in between: once into full screen, once back to the
    // window.
    SendKey(*window, QEvent::KeyPress, Qt::Key_F11, 87);
    ASSERT_TRUE(window->FullScreen());
    // The scaled geometry is awaited until it has a width, as it is only known once the
    // full-screen layout has been applied.
    ASSERT_TRUE(WaitFor([&] { return window->Video().Geometry().ScaledWidth > 0; }));
    EXPECT_FALSE(window->Toolbar().isVisible());
    EXPECT_EQ(window->cursor().shape(), Qt::BlankCursor);
    const ScaledGeometry g = window->Video().Geometry();
    // Either the scaled width or the scaled height must reach the view's own size.
    EXPECT_TRUE(g.ScaledWidth == window->Video().width() || g.ScaledHeight == window->Video().height())
        << "the picture touches two edges";
    SendKey(*window, QEvent::KeyRelease, Qt::Key_F11, 87);
    SendKey(*window, QEvent::KeyPress, Qt::Key_F11, 87);
    // Leaving full screen can take several event-loop passes; up to 2 seconds are allowed before
    // the exact geometry is asserted.
    WaitFor([&] { return window->geometry() == windowed; }, 2);
    ASSERT_EQ(window->geometry(), windowed);
    EXPECT_TRUE(window->Toolbar().isVisible());
    EXPECT_EQ(window->Video().contentsRect().size(), QSize(592, 512));
}

TEST_F(MainWindowTest, ScreenshotSavesTheFrameOnScreen) {
    // The file is read whole and must be ScreenshotFileSize long; from offset 118 on it must equal
    // the frame's palette indices in order.
    Button(*window, CommandScreenshot)->click();
    std::ifstream file(dir / "screen.bmp", std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(file), {});
    ASSERT_EQ(bytes.size(), ScreenshotFileSize);
    const PresentedFrame& frame = frames.Current();
    EXPECT_EQ(0, std::memcmp(bytes.data() + 118, frame.pixels.data(), frame.pixels.size()));
}

TEST_F(MainWindowTest, TapeDialogOpensWithTheLastChoiceAndLoadsIntoRam) {
    // 144 filler bytes and then TAPE; the last check finds these four bytes at TapeLoadAddress.
    std::string tape(144, 'h');
    tape += "TAPE";
    dir.Write("game.cas", tape);
    // Armed before the click, because the click opens the dialog with its own event loop and
    // returns only after the dialog has closed.
    WhenShown<QFileDialog>([&](QFileDialog* dialog) {
        EXPECT_EQ(dialog->nameFilters().size(), 2);
        dialog->selectFile(QString::fromStdString(dir / "game.cas"));
        // QFileDialog's accept is not public, so it is called through the meta-object system.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    Button(*window, CommandLoadTape)->click();
    QString second;
    // The second dialog is only read and then rejected; its preselected file shows the first
    // choice was remembered.
    WhenShown<QFileDialog>([&](QFileDialog* dialog) {
        second = dialog->selectedFiles().value(0);
        dialog->reject();
    });
    Button(*window, CommandLoadTape)->click();
    EXPECT_EQ(second.toStdString(), dir / "game.cas");
    // The emulation is stopped only after HandOvers has dropped to 0, and MainRam is read after
    // that.
    ASSERT_TRUE(WaitFor([&] { return m->HandOvers.load() == 0; }));
    window->StopEmulation();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&m->MainRam[TapeLoadAddress]), 4), "TAPE");
}

TEST_F(MainWindowTest, DroppedTapeIsLoaded) {
    std::string tape(144, 'h');
    tape += "DROP";
    dir.Write("dropped.CAS", tape);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(dir / "dropped.CAS"))});
    // The drag-enter must be accepted; the drop itself is simulated by passing DroppedFile's
    // result to OpenFile.
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    ASSERT_TRUE(window->OpenFile(MainWindow::DroppedFile(data)));
    ASSERT_TRUE(WaitFor([&] { return m->HandOvers.load() == 0; }));
    window->StopEmulation();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&m->MainRam[TapeLoadAddress]), 4), "DROP");
}

// DroppedFile gives an empty string for an extension it does not take and for more than one URL;
// .IMG and .snap are taken, so case does not matter.
TEST_F(MainWindowTest, OnlyOneTapeImageOrSnapshotFileCanBeDropped) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(dir / "notes.txt"))});
    EXPECT_TRUE(MainWindow::DroppedFile(data).isEmpty());
    data.setUrls({QUrl::fromLocalFile("/a/card.IMG")});
    EXPECT_EQ(MainWindow::DroppedFile(data), "/a/card.IMG");
    data.setUrls({QUrl::fromLocalFile("/a/state.snap")});
    EXPECT_EQ(MainWindow::DroppedFile(data), "/a/state.snap");
    data.setUrls({QUrl::fromLocalFile("/a/card.img"), QUrl::fromLocalFile("/a/game.cas")});
    EXPECT_TRUE(MainWindow::DroppedFile(data).isEmpty());
}

// The guest time at the next pass of the emulation thread, after any work queued before.
uint64_t GuestTimeAtNextPass(Machine& m) {
    // 0 stands for "not run yet"; the lambda stores TotalTStates on the emulation thread, and
    // since queued work runs in order, the time comes after anything requested earlier.
    std::atomic<uint64_t> time{0};
    RunOnEmulationThread(m, [&time](Machine& machine) { time.store(machine.TotalTStates); });
    EXPECT_TRUE(WaitFor([&] { return time.load() != 0; }));
    return time.load();
}

TEST_F(MainWindowTest, F5SavesTheMachineAndF8PutsItBack) {
    SendKey(*window, QEvent::KeyPress, Qt::Key_F5, 63);
    // Read between press and release, after the save the press queued, so it is the guest time of
    // the saved moment.
    const uint64_t saved = GuestTimeAtNextPass(*m);
    SendKey(*window, QEvent::KeyRelease, Qt::Key_F5, 63);
    ASSERT_TRUE(WaitFor([&] { return window->windowTitle().contains("elmentve"); }));
    EXPECT_EQ(window->windowTitle(), QString::fromUtf8("Vokrel – Pillanatkép elmentve: vokrel.snap"));
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "vokrel.snap"));
    // F5 is handled by the window and leaves every matrix row at 0xFF.
    for (const auto& row : m->KeyboardMatrix) EXPECT_EQ(row.load(), 0xFF) << "F5 is not a guest key";

    // A quarter of a guest second later, F8 takes the machine back to the moment of F5.
    ASSERT_TRUE(WaitFor([&] { return m->GuestTime.load() > saved + TStatesPerSecond / 4; }));
    SendKey(*window, QEvent::KeyPress, Qt::Key_F8, 66);
    const uint64_t restored = GuestTimeAtNextPass(*m);
    SendKey(*window, QEvent::KeyRelease, Qt::Key_F8, 66);
    // 1000 T-states of slack, far below the quarter second that had passed since the save.
    EXPECT_LE(restored, saved + 1000) << "the guest time went back to the saved moment";
    ASSERT_TRUE(WaitFor([&] { return window->windowTitle().contains("betöltve"); }));
    EXPECT_EQ(window->windowTitle(), QString::fromUtf8("Vokrel – Pillanatkép betöltve: vokrel.snap"));
    // The status in the title is temporary; within 6 seconds the bare title must be back.
    EXPECT_TRUE(WaitFor([&] { return window->windowTitle() == "Vokrel"; }, 6)) << "the status goes away";
}

TEST_F(MainWindowTest, DroppedSnapshotIsRestoredAndADamagedOneIsRefusedInABox) {
    SendKey(*window, QEvent::KeyPress, Qt::Key_F5, 63);
    // The file's existence and the status in the title are awaited one after the other, so the
    // copy below starts only after both.
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(dir / "vokrel.snap"); }));
    ASSERT_TRUE(WaitFor([&] { return window->windowTitle().contains("elmentve"); }));
    std::filesystem::copy_file(dir / "vokrel.snap", dir / "kept.SNAP");
    // Lets the guest run on past the moment of the save before it is restored.
    ASSERT_TRUE(WaitFor([&] { return m->GuestTime.load() > TStatesPerSecond / 4; }));

    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(dir / "kept.SNAP"))});
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    ASSERT_TRUE(window->OpenFile(MainWindow::DroppedFile(data)));
    EXPECT_TRUE(WaitFor([&] { return window->windowTitle().contains("betöltve: kept.SNAP"); }));

    // The same file cut short: a box says why, and the machine runs on from where it was.
    std::filesystem::resize_file(dir / "kept.SNAP", 100);
    QString text, caption;
    WhenShown<QMessageBox>([&](QMessageBox* box) {
        text = box->text();
        caption = box->windowTitle();
        box->accept();
    });
    // Taken before the damaged load, so a load that sent the machine back in time would fail the
    // last check.
    const uint64_t before = GuestTimeAtNextPass(*m);
    window->OpenFile(QString::fromStdString(dir / "kept.SNAP"));
    // The caption is filled in by the WhenShown handler, so a non-empty caption means the box
    // appeared.
    ASSERT_TRUE(WaitFor([&] { return !caption.isEmpty(); }));
    EXPECT_EQ(caption, QString::fromUtf8(SnapshotCaption));
    EXPECT_FALSE(text.isEmpty());
    EXPECT_GE(GuestTimeAtNextPass(*m), before) << "the machine kept its state";
}

// Stops the machine with the debugger's Stop button and waits until the dialog shows the stop.
void HoldInTheDebugger(MainWindow& window) {
    window.OpenDebugger();
    DebuggerDialog& debugger = *window.Debugger();
    const QString running = debugger.StatusText();
    // Debugger buttons are found by the object name "id" followed by their id.
    debugger.findChild<QPushButton*>(QStringLiteral("id%1").arg(DebuggerDialog::StopId))->click();
    // The status text differing from its running text shows the stop took effect.
    ASSERT_TRUE(WaitFor([&] { return debugger.StatusText() != running; })) << "the machine did not stop";
}

TEST_F(MainWindowTest, ATapeLoadedWhileTheDebuggerHoldsTheMachineIsInMemoryAtOnce) {
    std::string tape(144, 'h');
    tape += "HELD";
    dir.Write("held.cas", tape);
    HoldInTheDebugger(*window);
    int redrawn = 0;
    // Counts the hex view's redrawn signals, to check the load refreshed it.
    QObject::connect(&window->Debugger()->Hex(), &HexView::redrawn, [&redrawn] { ++redrawn; });
    // ClockCounter unchanged after 100 ms of event processing shows the guest did not run.
    const int32_t clock = m->ClockCounter.load();
    ASSERT_TRUE(window->OpenFile(QString::fromStdString(dir / "held.cas")));
    // Checked right after OpenFile returns, with no waiting, because a held machine takes the tape
    // at once.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&m->MainRam[TapeLoadAddress]), 4), "HELD")
        << "loaded without waiting for Step or Run";
    EXPECT_GT(redrawn, 0) << "the hex view shows memory as it is now";
    QApplication::processEvents(QEventLoop::AllEvents, 100);
    EXPECT_EQ(m->ClockCounter.load(), clock) << "and the machine is still held";
}

TEST_F(MainWindowTest, F8WhileTheDebuggerHoldsTheMachinePutsItBackAtOnce) {
    SendKey(*window, QEvent::KeyPress, Qt::Key_F5, 63);
    // Read between press and release, after the queued save, as in the F5 test.
    const uint64_t saved = GuestTimeAtNextPass(*m);
    SendKey(*window, QEvent::KeyRelease, Qt::Key_F5, 63);
    ASSERT_TRUE(WaitFor([&] { return window->windowTitle().contains("elmentve"); }));
    ASSERT_TRUE(WaitFor([&] { return m->GuestTime.load() > saved + TStatesPerSecond / 4; }));
    HoldInTheDebugger(*window);
    const QString before = window->Debugger()->StatusText();

    SendKey(*window, QEvent::KeyPress, Qt::Key_F8, 66);
    SendKey(*window, QEvent::KeyRelease, Qt::Key_F8, 66);
    // No WaitFor here: the restore must already have happened when the key events have been sent.
    EXPECT_LE(m->TotalTStates, saved + 1000) << "put back without waiting for Step or Run";
    EXPECT_NE(window->Debugger()->StatusText(), before) << "the debugger shows the machine put back";
    EXPECT_TRUE(WaitFor([&] { return window->windowTitle().contains("betöltve"); }));
    const int32_t clock = m->ClockCounter.load();
    QApplication::processEvents(QEventLoop::AllEvents, 100);
    EXPECT_EQ(m->ClockCounter.load(), clock) << "and the machine is still held";

    // Run goes on from there.
    window->Debugger()->findChild<QPushButton*>(QStringLiteral("id%1").arg(DebuggerDialog::RunId))->click();
    EXPECT_TRUE(WaitFor([&] { return m->GuestTime.load() > saved + TStatesPerSecond / 10; }));
}

// A sound device that only keeps its volume.
class VolumeAudio : public AudioOutput {
public:
    // -1 until the window first sets a volume, so the test can tell "never set" from "set to 0".
    std::atomic<int32_t> volume{-1};
    bool Open() override { return true; }
    void SetVolume(uint16_t v) override { volume.store(v); }
    // Marks each buffer done at once, without playing it.
    void Write(AudioBuffer& buffer) override { buffer.done.store(true, std::memory_order_release); }
    bool Close() override { return true; }
};

class WarpTest : public DesktopFixture {
protected:
    void SetUp() override {
        // Set before DesktopFixture::SetUp so that the window built there uses this device.
        audio = &sound;
        DesktopFixture::SetUp();
    }
    VolumeAudio sound;
};

TEST_F(WarpTest, F12RunsUnpacedAndMutedAndF12AgainGoesBack) {
    // The normal device volume is awaited first, so that the mute by F12 below is a change from
    // it.
    ASSERT_TRUE(WaitFor([&] { return sound.volume.load() == SoundDeviceVolume; }));
    SendKey(*window, QEvent::KeyPress, Qt::Key_F12, 88);
    SendKey(*window, QEvent::KeyRelease, Qt::Key_F12, 88);
    EXPECT_TRUE(window->Warping());
    EXPECT_FALSE(m->Pacing.load());
    EXPECT_EQ(sound.volume.load(), 0);
    // How fast the host runs it is for the benchmarks; the title shows the multiple it measured.
    ASSERT_TRUE(WaitFor([&] { return window->windowTitle().endsWith(QString::fromUtf8("×")); }));
    // The title must end with the measured multiple: digits, a dot, one digit, then the × sign.
    EXPECT_TRUE(QRegularExpression(QString::fromUtf8("^Vokrel – \\d+\\.\\d×$"))
                    .match(window->windowTitle())
                    .hasMatch())
        << window->windowTitle().toStdString();
    for (const auto& row : m->KeyboardMatrix) EXPECT_EQ(row.load(), 0xFF) << "F12 is not a guest key";

    // Only a press is sent the second time; it is enough to leave warp.
    SendKey(*window, QEvent::KeyPress, Qt::Key_F12, 88);
    EXPECT_FALSE(window->Warping());
    EXPECT_TRUE(m->Pacing.load());
    EXPECT_EQ(sound.volume.load(), SoundDeviceVolume);
    EXPECT_EQ(window->windowTitle(), "Vokrel");
}

// A missing tape file makes the emulation thread ask for a message box; ClockCounter staying put
// during 50 ms of event processing shows the guest waits for it.
TEST_F(MainWindowTest, ABoxFromTheEmulationThreadHoldsTheGuestUntilClosed) {
    const std::string missing = dir / "missing.cas";
    bool seen = false;
    WhenShown<QMessageBox>([&](QMessageBox* box) {
        seen = true;
        EXPECT_EQ(box->text(), QString::fromUtf8("A fájlt nem lehet megnyitni!"));
        // The box's title is the path of the file that could not be opened.
        EXPECT_EQ(box->windowTitle().toStdString(), missing);
        const int32_t before = m->ClockCounter.load();
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        EXPECT_EQ(m->ClockCounter.load(), before) << "the guest runs on while the box is open";
        box->accept();
    });
    // Called after WhenShown is armed, so the box is handled as soon as it is visible.
    RequestTapeLoad(*m, missing);
    ASSERT_TRUE(WaitFor([&] { return seen; }));
    const int32_t after = m->ClockCounter.load();
    // After the box is accepted the guest must run again, so ClockCounter moves.
    EXPECT_TRUE(WaitFor([&] { return m->ClockCounter.load() != after; })) << "the guest runs again";
}

TEST_F(MainWindowTest, ClosingWhileABoxFromTheEmulationThreadIsOpenStopsPromptly) {
    bool closed = false;
    // The window is closed from inside the box handler, while the box is still open.
    WhenShown<QMessageBox>([&](QMessageBox*) { closed = window->close(); });
    RequestTapeLoad(*m, dir / "missing.cas");
    // Up to 5 seconds are allowed; the emulation must then be stopped and the host must have no
    // box left open.
    ASSERT_TRUE(WaitFor([&] { return closed; }, 5));
    EXPECT_FALSE(m->EmulationRunning.load());
    EXPECT_EQ(host.OpenBoxCount(), 0);
}

TEST_F(MainWindowTest, ClosingWhileTheDebuggerHoldsTheMachineStopsPromptly) {
    // A held machine must not keep close from finishing: the emulation is stopped right when close
    // returns.
    Hold();
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(m->EmulationRunning.load());
}

} // namespace
} // namespace vokrel
