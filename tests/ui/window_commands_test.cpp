// The main window's commands from the keyboard (also in full screen, where the toolbar is hidden)
// and their keys in the tooltips; the window at one, two and three times the picture, kept in
// emu.ini; full screen at whole-number multiples; the title's note after every action; Qt's own
// texts in Hungarian.
#include "core/image_loader.h"
#include "desktop_fixture.h"
#include "ui/debugger_dialog.h"
#include "ui/desktop_program.h"
#include "ui/list_entry.h"
#include "ui/sd_card_dialog.h"
#include "ui/settings_dialog.h"
#include "ui/toolbar.h"
#include "video/screenshot.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLibraryInfo>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTranslator>
#include <QTreeView>

#include <filesystem>
#include <fstream>

namespace vokrel {
namespace {

using test::DesktopFixture;
using test::DifferingPixels;
using test::WaitFor;
using test::WhenShown;

// Reads the file as raw bytes, so the "\r\n" line ends in emu.ini survive; a missing file gives an
// empty string.
std::string FileContents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class WindowCommandsTest : public DesktopFixture {
protected:
    // Key clicks reach whichever window is active, so a dialog still holding focus would otherwise
    // swallow the next press.
    void Activate() {
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    // A key pressed in the main window, as the user would after any dialog has closed.
    void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        Activate();
        // keyClick sends both the press and the release.
        QTest::keyClick(window.get(), key, modifiers);
    }
    QString Title() const { return window->windowTitle(); }
    // Waits for the title "Vokrel – <note>".
    bool TitleSays(const QString& note) {
        // Polls until the title matches or the limit of 5 runs out; the separator is an en dash,
        // so a title using a hyphen never matches.
        return WaitFor([&] { return Title() == QString::fromUtf8("Vokrel – ") + note; }, 5);
    }
};

TEST_F(WindowCommandsTest, TooltipsNameTheKeys) {
    // The toolbar's actions are in the same order as ToolbarEntries, separators included, so index
    // i picks out the same entry in both.
    const QList<QAction*> actions = window->Toolbar().actions();
    for (size_t i = 0; i < ToolbarEntries.size(); ++i) {
        const ToolbarEntry& entry = ToolbarEntries[i];
        if (entry.style == ToolbarStyle::Separator) continue;
        const QString text =
            QString::fromUtf8(ListEntry(ToolbarTooltips, entry.command - CommandLoadTape).data());
        EXPECT_EQ(actions[qsizetype(i)]->toolTip(), text + " (" + entry.key + ")");
    }
    // Pins two literal texts, so the check still fails if the table and the toolbar both shift
    // together.
    EXPECT_EQ(actions[0]->toolTip(), QString::fromUtf8("CAS direkt betöltése (F2)"));
    EXPECT_EQ(actions[7]->toolTip(), QString::fromUtf8("Színkapcsoló (Ctrl+Shift+M)"));
    auto* view = window->findChild<QToolButton*>("viewButton");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->toolTip(), QString::fromUtf8("Ablakméret"));
    QStringList entries;
    for (QAction* action : view->menu()->actions())
        entries << action->text() + "|" + action->shortcut().toString(QKeySequence::PortableText);
    EXPECT_EQ(entries, QStringList({QString::fromUtf8("Eredeti méret (1×)|Ctrl+Shift+1"),
                                    QString::fromUtf8("Kétszeres méret (2×)|Ctrl+Shift+2"),
                                    QString::fromUtf8("Háromszoros méret (3×)|Ctrl+Shift+3"), "|",
                                    QString::fromUtf8("Teljes képernyő|F11"),
                                    QString::fromUtf8("Teljes képernyőn csak egész nagyítás|")}));
}

// Each key does what its button does, in the window and in full screen alike.
TEST_F(WindowCommandsTest, EveryCommandHasAKeyThatWorksInFullScreenToo) {
    // The same presses run first windowed and then in full screen, which is entered once at the
    // start of the second pass.
    for (const bool full : {false, true}) {
        SCOPED_TRACE(full ? "full screen" : "windowed");
        if (full) window->ToggleFullScreen();
        ASSERT_EQ(window->FullScreen(), full);
        // The toolbar is hidden in full screen, so the keys there cannot depend on its buttons.
        ASSERT_EQ(window->Toolbar().isVisible(), !full);

        bool tapeDialog = false;
        // Rejecting the dialog as soon as it shows lets the press return; the object name tells
        // the tape dialog apart from any other file dialog.
        WhenShown<QFileDialog>([&](QFileDialog* dialog) {
            tapeDialog = dialog->objectName() == "tapeFileDialog";
            dialog->reject();
        });
        Press(Qt::Key_F2);
        EXPECT_TRUE(WaitFor([&] { return tapeDialog; }));

        bool sdDialog = false;
        WhenShown<SdCardDialog>([&](SdCardDialog* dialog) {
            sdDialog = true;
            dialog->reject();
        });
        Press(Qt::Key_F3);
        EXPECT_TRUE(WaitFor([&] { return sdDialog; }));

        // Removed first so the size check looks at a file written by this press; file_size throws
        // if no file was written.
        std::filesystem::remove(dir / "screen.bmp");
        Press(Qt::Key_F4);
        // Checked straight away, with no waiting, so the screenshot has to be written while the
        // key is being handled.
        EXPECT_EQ(std::filesystem::file_size(dir / "screen.bmp"), ScreenshotFileSize);

        bool settings = false;
        WhenShown<SettingsDialog>([&](SettingsDialog* dialog) {
            settings = true;
            dialog->reject();
        });
        Press(Qt::Key_F10);
        EXPECT_TRUE(WaitFor([&] { return settings; }));

        const bool mono = m->MonoDisplay.load();
        // Pressed twice so that the colour setting ends where it began before the next pass.
        Press(Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_NE(m->MonoDisplay.load(), mono);
        Press(Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(m->MonoDisplay.load(), mono);

        Press(Qt::Key_F7);
        // The debugger window appears after the press, so the test waits for it before closing and
        // deleting it.
        ASSERT_TRUE(WaitFor([&] { return window->Debugger() != nullptr; }));
        window->Debugger()->close();
        delete window->Debugger();
        // Control and Shift went to the guest and came up again (once the guest has scanned them);
        // no command's own key stayed down.
        EXPECT_TRUE(WaitFor([&] {
            // Every row must read 0xFF, the value this test takes to mean no key is down.
            for (const auto& row : m->KeyboardMatrix) {
                if (row.load() != 0xFF) return false;
            }
            return true;
        }));
    }
    // F11 toggles, so this leaves the full screen entered in the second pass.
    Press(Qt::Key_F11);
    EXPECT_FALSE(window->FullScreen());
}

// Whether the window at `scale` fits the screen the tests run on (the suite runs on a small
// screen and once more on a large one).
bool Fits(MainWindow& window, int scale) {
    // The room is the available screen area less the frame's decorations, i.e. the frame size
    // minus the client size.
    const QSize room =
        window.screen()->availableGeometry().size() - (window.frameGeometry().size() - window.size());
    // Each scale needs 592×scale + 4 across and the toolbar plus 512×scale + 4 down; e.g. scale 2
    // needs 1188 pixels of width.
    return 592 * scale + 4 <= room.width() && window.Toolbar().height() + 512 * scale + 4 <= room.height();
}

TEST_F(WindowCommandsTest, WindowSizesFromKeysAreSharpAndKeptInEmuIni) {
    // The file as it was before any size was chosen, to check later that nothing else in it was
    // lost.
    const std::string before = FileContents(dir / "emu.ini");
    bool changed = false; // whether the size has changed from the first one
    // Ends at 1, so the window is back at the size the other tests expect.
    for (const int scale : {2, 3, 1}) {
        SCOPED_TRACE(scale);
        const QSize size = window->size();
        // Key_0 + scale gives Key_2, Key_3 and Key_1 in turn.
        Press(Qt::Key(Qt::Key_0 + scale), Qt::ControlModifier | Qt::ShiftModifier);
        // Lets the resize take effect before the size is measured.
        QApplication::processEvents();
        if (!Fits(*window, scale)) {
            EXPECT_TRUE(TitleSays(QString::fromUtf8("A %1× ablak nem fér el a képernyőn").arg(scale)));
            EXPECT_EQ(window->size(), size) << "a size the screen cannot hold is refused";
            continue;
        }
        // The drawing area, not the whole window, must be an exact multiple of 592×512.
        EXPECT_EQ(window->Video().contentsRect().size(), QSize(592, 512) * scale);
        EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "still a fixed window";
        ASSERT_TRUE(WaitFor([&] { return window->Video().FramesShown() > 1; }));
        // The on-screen picture and frames.Current() must be the same frame before pixels are
        // compared at the scale.
        Hold(); // a still picture to compare with
        EXPECT_EQ(DifferingPixels(window->Video(), frames.Current(), scale), 0);
        // Clears the stop flag and signals stepEvent before the next scale.
        m->debugger.DebugStopped.store(false);
        m->debugger.stepEvent.Set();
        // The file keeps everything it had, with the size written in once it has changed.
        changed = changed || scale != 1;
        const std::string ini = FileContents(dir / "emu.ini");
        if (changed) {
            EXPECT_NE(ini.find("WindowScale = " + std::to_string(scale) + "\r\n"), std::string::npos) << ini;
        }
        // Everything in the old file up to its WindowScale line must still be there; without such
        // a line, find returns npos and the whole old file is required.
        EXPECT_NE(ini.find(before.substr(0, before.find("WindowScale"))), std::string::npos) << ini;
    }
}

TEST_F(WindowCommandsTest, SizeFromEmuIniIsTakenAtStartAsFarAsTheScreenAllows) {
    // The window is destroyed first, so the size is read from emu.ini by a fresh start rather than
    // by the running window.
    window.reset();
    std::ofstream(dir / "emu.ini", std::ios::app) << "WindowScale = 2\r\n";
    Start();
    // A scale the screen cannot hold falls back to 1.
    const int expected = Fits(*window, 2) ? 2 : 1;
    EXPECT_EQ(window->Video().Scale(), expected);
    EXPECT_EQ(window->Video().contentsRect().size(), QSize(592, 512) * expected);
}

// The full-screen picture at a whole multiple: centred, bars around, every pixel an even block.
TEST_F(WindowCommandsTest, WholeNumberScalingInFullScreenIsKeptInEmuIni) {
    // Each view action is named "view" followed by its command number.
    auto* whole = window->findChild<QAction*>(QStringLiteral("view%1").arg(CommandWholeScaling));
    ASSERT_NE(whole, nullptr);
    whole->trigger();
    EXPECT_TRUE(whole->isChecked());
    // The setting is written to the file as soon as the action is triggered.
    EXPECT_NE(FileContents(dir / "emu.ini").find("FullScreenIntegerScale = TRUE\r\n"), std::string::npos);
    window->ToggleFullScreen();
    // The full-screen layout is settled asynchronously, so the test waits until a scaled width
    // exists.
    ASSERT_TRUE(WaitFor([&] { return window->Video().Geometry().ScaledWidth > 0; }));
    const qreal ratio = window->Video().devicePixelRatioF();
    // Size in device pixels; e.g. 1920×1080 at ratio 1 gives k = min(3, 2) = 2, a 1184×1024
    // picture at x = 368, y = 28.
    const QSize screen = window->Video().size() * ratio;
    const ScaledGeometry g = window->Video().Geometry();
    const int k = std::min(screen.width() / 592, screen.height() / 512);
    ASSERT_GE(k, 1);
    EXPECT_EQ(g.ScaledWidth, 592 * k);
    EXPECT_EQ(g.ScaledHeight, 512 * k);
    EXPECT_EQ(g.ScaledX, (screen.width() - 592 * k) / 2);
    EXPECT_EQ(g.ScaledY, (screen.height() - 512 * k) / 2);
    Hold();
    const QImage shown = window->Video().grab().toImage();
    const PresentedFrame& frame = frames.Current();
    int differing = 0;
    // Samples every 13th row and every 11th column to keep the comparison short.
    for (int y = 0; y < 512; y += 13) {
        for (int x = 0; x < 592; x += 11) {
            // The palette entry's bytes are read in reverse order into qRgb.
            const auto& entry = frame.info.palette[frame.pixels[size_t(y * 592 + x)]];
            // Checks k pixels along the diagonal of each pixel's k×k block.
            for (int d = 0; d < k; ++d)
                differing += shown.pixel(g.ScaledX + x * k + d, g.ScaledY + y * k + d) !=
                             qRgb(entry[2], entry[1], entry[0]);
        }
    }
    EXPECT_EQ(differing, 0);
    // The top-left corner lies outside the centred picture and must be black.
    EXPECT_EQ(shown.pixel(0, 0), qRgb(0, 0, 0)) << "a black bar";
    // Triggering again unchecks the action and writes FALSE, putting the setting back.
    whole->trigger();
    EXPECT_NE(FileContents(dir / "emu.ini").find("FullScreenIntegerScale = FALSE\r\n"), std::string::npos);
}

// Every action answers in the title for a few seconds; in full screen over the picture.
TEST_F(WindowCommandsTest, TitleAnswersEveryAction) {
    // The note counts 12 345 bytes, the file's size less 144, written with a space between groups
    // of digits.
    dir.Write("game.cas", std::string(144 + 12345, 'g'));
    // At 100 bytes, less than the 144 that is not counted, the tape is reported as empty.
    dir.Write("empty.cas", std::string(100, 'e'));
    // 1000 bytes is one 512-byte block plus 488, which the note says is left out.
    dir.Write("odd.img", std::string(1000, 0));
    struct {
        const char* name;
        std::function<void()> act;
        const char* note;
    } cases[] = {
        {"tape", [&] { window->OpenFile(QString::fromStdString(dir / "game.cas")); },
         "Betöltve: game.cas, 12 345 bájt"},
        {"empty tape", [&] { window->OpenFile(QString::fromStdString(dir / "empty.cas")); },
         "empty.cas üres"},
        {"screenshot", [&] { window->RunCommand(CommandScreenshot); }, "Képernyőkép mentve: screen.bmp"},
        {"screenshot in the way",
         [&] {
             std::filesystem::remove(dir / "screen.bmp");
             // A directory named screen.bmp stands where the screenshot would be written, so
             // saving it fails.
             std::filesystem::create_directory(dir / "screen.bmp");
             window->RunCommand(CommandScreenshot);
         },
         "Képernyőkép nem menthető: ilyen nevű mappa van ott"},
        {"card image of odd size", [&] { window->OpenFile(QString::fromStdString(dir / "odd.img")); },
         "SD0: odd.img mérete 1 000 bájt, nem 512 többszöröse; a végéből 488 bájt kimarad"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.act();
        // Each note is checked before the next action replaces it; on failure, the title actually
        // shown is printed.
        EXPECT_TRUE(TitleSays(QString::fromUtf8(c.note))) << Title().toStdString();
    }
    window->ToggleFullScreen();
    window->OpenFile(QString::fromStdString(dir / "game.cas"));
    // In full screen the title cannot be seen, so the same note has to appear over the picture.
    EXPECT_TRUE(WaitFor(
        [&] { return window->Video().Note() == QString::fromUtf8("Betöltve: game.cas, 12 345 bájt"); }));
    // Waits up to 6, longer than the 5 used for titles, to see the note cleared.
    EXPECT_TRUE(WaitFor([&] { return window->Video().Note().isEmpty(); }, 6)) << "the note goes away";
    window->ToggleFullScreen();
}

// Qt's file dialog and buttons in Hungarian, with room for the Hungarian column headings.
TEST_F(WindowCommandsTest, FileDialogSpeaksHungarian) {
    // Kept so the default locale can be put back once the dialog has been checked.
    const QLocale locale;
    QTranslator* translator = UseHungarianQtTexts(*qApp);
    // A null translator means Qt's Hungarian translations could not be loaded.
    ASSERT_NE(translator, nullptr) << "Qt's Hungarian texts are not installed (qt6-translations-l10n)";
    QStringList buttons, headings;
    bool wide = false;
    WhenShown<QFileDialog>([&](QFileDialog* dialog) {
        for (QPushButton* b : dialog->findChild<QDialogButtonBox*>()->findChildren<QPushButton*>())
            buttons << b->text().remove('&');
        auto* list = dialog->findChild<QTreeView*>("treeView");
        QHeaderView* header = list->header();
        // Starts true and stays true only while each column's width is at least the width of its
        // heading text in the header's font.
        wide = true;
        for (int column = 0; column < header->count(); ++column) {
            const QString text = list->model()->headerData(column, Qt::Horizontal).toString();
            headings << text;
            wide = wide && header->sectionSize(column) >= header->fontMetrics().horizontalAdvance(text);
        }
        dialog->reject();
    });
    window->RunCommand(CommandLoadTape);
    // The translator and locale are restored before the checks, so later tests see the earlier
    // texts whether these checks pass or fail.
    QCoreApplication::removeTranslator(translator);
    delete translator;
    QLocale::setDefault(locale);
    EXPECT_TRUE(buttons.contains(QString::fromUtf8("Megnyitás"))) << buttons.join(", ").toStdString();
    EXPECT_TRUE(buttons.contains(QString::fromUtf8("Mégse"))) << buttons.join(", ").toStdString();
    EXPECT_EQ(headings.value(0), QString::fromUtf8("Név"));
    EXPECT_TRUE(wide) << "every heading fits its column: " << headings.join(", ").toStdString();
}

} // namespace
} // namespace vokrel
