// The settings dialog and the SD card dialog: their controls and texts, what OK and Cancel store
// and hand to the emulation thread, the refusals, and the messages of saving.
#include "cards/sd_card.h"
#include "core/emulation.h"
#include "core/machine.h"
#include "core/settings_file.h"
#include "desktop_fixture.h"
#include "platform/headless/headless_host.h"
#include "support/temp_dir.h"
#include "ui/file_chooser.h"
#include "ui/sd_card_dialog.h"
#include "ui/settings_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

namespace vokrel {
namespace {

using test::MadeUpDrives;
using test::TempDir;
using test::WaitFor;
using test::WhenShown;

// Looks a control up by the object name "id" followed by its number, the naming every dialog here
// uses for its controls. A missing control is recorded as a non-fatal failure and null is
// returned, so the test still reports the other checks.
template <class T> T* Control(QWidget& dialog, int id) {
    T* control = dialog.findChild<T*>(QStringLiteral("id%1").arg(id));
    EXPECT_NE(control, nullptr) << "control " << id;
    return control;
}

// --- Settings ---------------------------------------------------------------------------------

// A host that keeps the title notes too.
struct NotingHost : HeadlessHost {
    NotingHost() : HeadlessHost(false) {}
    // Keeps every status text in the order it arrives, so a test can compare the whole list
    // afterwards; a single apply is expected to leave exactly one note.
    void ShowStatus(std::string_view text) override { notes.emplace_back(text); }
    std::vector<std::string> notes;
};

// Each settings test gets a new temporary start directory, a machine wired to the noting host, and
// an empty set of changed keys. The dialog writes into that set when OK is pressed.
struct SettingsDialogTest : testing::Test {
    TempDir dir;
    NotingHost host;
    Machine m;
    SettingKeys changed;
    FileChooser files;
    std::unique_ptr<SettingsDialog> dialog;

    // The settings start with the SD interface in slot 1 and the game card in slot 2. The page
    // checks and the slot-clash test depend on these exact values.
    SettingsDialogTest() {
        // The host must be set before any dialog opens, because notes and reported messages reach
        // the test only through it.
        m.platform.host = &host;
        m.StartDirectory = dir.str();
        // Every ROM the dialog may show or be switched to exists in the start directory as 16
        // bytes of C9h. Only a name that is meant to be missing, such as missing.rom, fails to
        // load.
        for (const char* rom : {"rom12_1.bin", "rom12_2.bin", "rom12_3.bin", "sd.rom", "game.rom"})
            dir.Write(rom, std::string(16, '\xC9'));
        Settings& s = m.settings;
        s.SDImage0 = "card.img";
        s.SDState0 = SdSocketImage;
        s.SDslotnum = 1;
        s.SDiomemROM = "sd.rom";
        s.GameCardSlot = 2;
        s.GameCardROM = "game.rom";
        s.SDinterfaceLT = true;
        s.LPT_BaseAddr = 0x278;
    }

    SettingsDialog& Open() {
        // Each call replaces the earlier dialog, destroying it. A test that opens twice therefore
        // works on a new dialog that reads the settings as they stand at that moment.
        dialog = std::make_unique<SettingsDialog>(m, changed, files, nullptr);
        dialog->show();
        return *dialog;
    }
    // Settings controls are named by their settings key, so the key alone finds the widget.
    template <class T> T* Get(const char* key) {
        T* control = dialog->findChild<T*>(key);
        EXPECT_NE(control, nullptr) << key;
        return control;
    }
    QTabWidget* Tabs() { return Control<QTabWidget>(*dialog, SettingsDialog::TabsId); }
    // Button id 1 is OK and id 2 is Cancel; the Cancel text is checked on the first page test.
    void Ok() { Control<QPushButton>(*dialog, 1)->click(); }
    // What the emulation thread does at the top of its next pass.
    void RunHandOvers() {
        // A nonzero HandOvers count means OK queued work for the emulation thread. TakeHandOvers
        // applies it here on the test thread, so the change lands at a known moment.
        if (m.HandOvers.load()) TakeHandOvers(m);
    }

    // Ticks the save box, presses OK and returns the message the save showed.
    QString OkAndSave() {
        Control<QCheckBox>(*dialog, SettingsDialog::SaveId)->setChecked(true);
        QString message;
        // The message box appears while OK's click is still being handled, so the handler must be
        // set up before Ok(). It records the text, checks the title and icon, and accepts the box
        // so the click can return.
        WhenShown<QMessageBox>([&](QMessageBox* box) {
            message = box->text();
            EXPECT_EQ(box->windowTitle(), QString::fromUtf8("Beállítások"));
            EXPECT_EQ(box->icon(), QMessageBox::Information);
            box->accept();
        });
        Ok();
        EXPECT_EQ(dialog->result(), QDialog::Accepted);
        return message;
    }
};

TEST_F(SettingsDialogTest, ShowsItsThreePagesWithTheSettingsInForce) {
    Open();
    EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8("Beállítások"));
    ASSERT_EQ(Tabs()->count(), 3);
    EXPECT_EQ(Tabs()->tabText(0), QString::fromUtf8("Alapgép"));
    EXPECT_EQ(Tabs()->tabText(1), "Slot");
    EXPECT_EQ(Tabs()->tabText(2), "Cartridge");
    auto* save = Control<QCheckBox>(*dialog, SettingsDialog::SaveId);
    EXPECT_EQ(save->text(), QString::fromUtf8("Beállítások mentése"));
    EXPECT_FALSE(save->isChecked());
    EXPECT_EQ(Control<QPushButton>(*dialog, 2)->text(), QString::fromUtf8("Mégsem"));

    // Each row gives a key, the tab page that must contain its control, and what the control must
    // show for the settings the fixture made.
    const struct {
        const char* key;
        int page;
        const char* shows; // a file name's or port's text, a slot's choice, a check box's state
    } shown[] = {
        {"SysLowROMfile", 0, "rom12_1.bin"},
        {"SysHighROMfile", 0, "rom12_2.bin"},
        {"ExtROMfile", 0, "rom12_3.bin"},
        {"SpectrumEmu", 0, "FALSE"},
        {"SpecyROMfile", 0, ""},
        {"SDslotnum", 1, "1. slot"},
        {"SDiomemROM", 1, "sd.rom"},
        {"SDinterfaceV21", 1, "FALSE"},
        {"SDinterfaceLT", 1, "TRUE"},
        {"GamerMode", 1, "FALSE"},
        {"GameCardSlot", 1, "2. slot"},
        {"GameCardROM", 1, "game.rom"},
        {"GameCardMode", 1, "TRUE"},
        {"CartROMfile", 2, ""},
        {"SDcartridge", 2, "FALSE"},
        {"SDLPT", 2, "FALSE"},
        {"LPT_BaseAddr", 2, "0x0278"},
        {"UseCartMem", 2, "FALSE"},
    };
    // The kind of widget found under each key decides the check: a line edit compares its text, a
    // combo box compares its current choice, and anything else is taken as a check box compared
    // with "TRUE".
    for (const auto& c : shown) {
        SCOPED_TRACE(c.key);
        QWidget* control = dialog->findChild<QWidget*>(c.key);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(Tabs()->widget(c.page)->isAncestorOf(control), true) << "on page " << c.page;
        if (auto* edit = qobject_cast<QLineEdit*>(control)) {
            EXPECT_EQ(edit->text(), c.shows);
            auto* browse = dialog->findChild<QPushButton*>(QString(c.key) + "Browse");
            // LPT_BaseAddr is a line edit holding a port, shown here as 0x0278 for 278h. It has no
            // Browse button, unlike every file-name edit.
            if (c.key != std::string("LPT_BaseAddr")) {
                ASSERT_NE(browse, nullptr);
                EXPECT_EQ(browse->text(), QString::fromUtf8("Tallózás..."));
            }
        } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
            EXPECT_EQ(combo->currentText(), c.shows);
            // Every slot combo offers the same five choices.
            EXPECT_EQ(combo->count(), 5);
        } else {
            EXPECT_EQ(qobject_cast<QCheckBox*>(control)->isChecked(), c.shows == std::string("TRUE"));
        }
    }
}

// change acts on the control found under key. value is the key's text in the settings table after
// the hand-over runs. resets tells whether applying the change must restart the machine.
struct ControlCase {
    const char* key;
    std::function<void(QWidget*)> change;
    const char* value; // what the key holds after OK
    bool resets;
};

// Lets gtest print a case by its key instead of dumping the struct's bytes.
void PrintTo(const ControlCase& c, std::ostream* out) {
    *out << c.key;
}

void Type(QWidget* control, const char* text) {
    qobject_cast<QLineEdit*>(control)->setText(text);
}
void Toggle(QWidget* control) {
    auto* box = qobject_cast<QCheckBox*>(control);
    box->setChecked(!box->isChecked());
}
void Choose(QWidget* control, const char* text) {
    auto* combo = qobject_cast<QComboBox*>(control);
    // findText gives -1 for text the combo lacks, and setting index -1 leaves no choice selected.
    combo->setCurrentIndex(combo->findText(text));
}

class SettingsControlTest : public SettingsDialogTest, public testing::WithParamInterface<ControlCase> {};

TEST_P(SettingsControlTest, ChangesItsKeyAloneAndResetsWhenItMust) {
    const ControlCase& c = GetParam();
    // PC is set to a nonzero value first, so PC reading 0 afterwards shows that a reset happened.
    m.cpu.PC = 0x1234;
    // This copy of the settings is taken before the dialog opens, so any key that changes other
    // than the chosen one shows up in the comparison.
    Settings before = m.settings;
    Open();
    c.change(dialog->findChild<QWidget*>(c.key));
    Ok();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(changed, SettingKeys{c.key});
    // GameCardSlot stays 2 even for the GameCardSlot case. OK only queues the change; the settings
    // move only when the hand-over runs.
    EXPECT_EQ(m.settings.GameCardSlot, 2) << "nothing changes before the emulation thread takes it";
    RunHandOvers();

    const SettingsTableType was = SettingsTable(before);
    const SettingsTableType now = SettingsTable(m.settings);
    // The two tables are compared row by row at the same index. Both come from SettingsTable over
    // the same type, so row i names the same key in each.
    for (size_t i = 0; i < now.size(); ++i) {
        if (now[i].key == c.key) {
            EXPECT_EQ(SettingValueText(now[i]), c.value);
        } else {
            EXPECT_EQ(SettingValueText(now[i]), SettingValueText(was[i])) << now[i].key << " changed too";
        }
    }
    EXPECT_EQ(m.cpu.PC == 0, c.resets) << "the machine was reset";
    // Exactly one note is expected, and its text differs for a change that resets from one that
    // does not.
    EXPECT_EQ(host.notes, std::vector<std::string>{c.resets ? "Beállítások alkalmazva, újraindítva"
                                                            : "Beállítások alkalmazva"});
}

// The expected values show the conversions. "0. slot" is stored as 0, "nincs" is stored as -1, and
// typed "3bc" is stored as 0x03BC. GamerMode and GameCardMode are the only controls that apply
// without a reset.
INSTANTIATE_TEST_SUITE_P(
    EveryControl, SettingsControlTest,
    testing::Values(
        ControlCase{"SysLowROMfile", [](QWidget* c) { Type(c, "rom12_3.bin"); }, "rom12_3.bin", true},
        ControlCase{"SysHighROMfile", [](QWidget* c) { Type(c, "rom12_1.bin"); }, "rom12_1.bin", true},
        ControlCase{"ExtROMfile", [](QWidget* c) { Type(c, "rom12_1.bin"); }, "rom12_1.bin", true},
        ControlCase{"SpectrumEmu", Toggle, "TRUE", true},
        ControlCase{"SpecyROMfile", [](QWidget* c) { Type(c, "zx.rom"); }, "zx.rom", true},
        ControlCase{"SDslotnum", [](QWidget* c) { Choose(c, "0. slot"); }, "0", true},
        ControlCase{"SDiomemROM", [](QWidget* c) { Type(c, "game.rom"); }, "game.rom", true},
        ControlCase{"SDinterfaceV21", Toggle, "TRUE", true},
        ControlCase{"SDinterfaceLT", Toggle, "FALSE", true}, ControlCase{"GamerMode", Toggle, "TRUE", false},
        ControlCase{"GameCardSlot", [](QWidget* c) { Choose(c, "nincs"); }, "-1", true},
        ControlCase{"GameCardROM", [](QWidget* c) { Type(c, "sd.rom"); }, "sd.rom", true},
        ControlCase{"GameCardMode", Toggle, "FALSE", false},
        ControlCase{"CartROMfile", [](QWidget* c) { Type(c, "game.rom"); }, "game.rom", true},
        ControlCase{"SDcartridge", Toggle, "TRUE", true}, ControlCase{"SDLPT", Toggle, "TRUE", true},
        ControlCase{"LPT_BaseAddr", [](QWidget* c) { Type(c, "3bc"); }, "0x03BC", true},
        ControlCase{"UseCartMem", Toggle, "TRUE", true}),
    [](const testing::TestParamInfo<ControlCase>& info) { return std::string(info.param.key); });

TEST_F(SettingsDialogTest, OkWithoutChangesChangesNothing) {
    // Slot 7 has no choice of its own, so the combo shows "nincs". The test shows that leaving the
    // combo untouched does not rewrite 7 as -1.
    m.settings.GameCardSlot = 7; // no slot, as the page shows it, yet not -1
    Open();
    EXPECT_EQ(dialog->findChild<QComboBox*>("GameCardSlot")->currentText(), "nincs");
    Ok();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_TRUE(changed.empty());
    // A zero count means no work was queued for the emulation thread.
    EXPECT_EQ(m.HandOvers.load(), 0u) << "nothing handed to the emulation thread";
    EXPECT_EQ(m.settings.GameCardSlot, 7);
}

TEST_F(SettingsDialogTest, BothCardsInOneSlotAreRefusedBeforeAnythingChanges) {
    Open();
    // The test switches to the Cartridge page first. That way the later check shows the refusal
    // itself brings the Slot page forward.
    Tabs()->setCurrentIndex(2);
    // Slot 1 is where the fixture put the SD interface. With GamerMode on, the game card in slot 1
    // clashes with it.
    Choose(Get<QComboBox>("GameCardSlot"), "1. slot");
    Get<QCheckBox>("GamerMode")->setChecked(true);
    Control<QCheckBox>(*dialog, SettingsDialog::SaveId)->setChecked(true);
    QString message;
    WhenShown<QMessageBox>([&](QMessageBox* box) {
        message = box->text();
        EXPECT_EQ(box->windowTitle(), QString::fromUtf8("Beállítások"));
        box->accept();
    });
    Ok();
    EXPECT_EQ(message, QString::fromUtf8("Az SD illesztő és a GameCard nem lehet egy slot-ban!"));
    EXPECT_TRUE(dialog->isVisible()) << "the dialog stays open";
    EXPECT_EQ(Tabs()->currentIndex(), 1) << "on the Slot page";
    EXPECT_EQ(m.HandOvers.load(), 0u);
    EXPECT_TRUE(changed.empty());
    // The save box was ticked, yet emu.ini was not written, because the refusal comes before any
    // save.
    EXPECT_FALSE(std::filesystem::exists(dir / "emu.ini"));

    // Moved on to a free slot, it is taken.
    Choose(Get<QComboBox>("GameCardSlot"), "3. slot");
    EXPECT_EQ(OkAndSave(), QString::fromUtf8("Beállítások sikeresen elmentve."));
    // Both keys are reported, including GamerMode, which was switched on before the refused press
    // and kept while the dialog stayed open.
    EXPECT_EQ(changed, (SettingKeys{"GameCardSlot", "GamerMode"}));
}

TEST_F(SettingsDialogTest, OkResetsOnceAndAFileThatCannotBeReadIsReported) {
    Open();
    Type(Get<QLineEdit>("SDiomemROM"), "missing.rom");
    // Three changes that each reset are applied together. They are expected to cause a single
    // reset, so the missing SD ROM is reported once.
    Choose(Get<QComboBox>("SDslotnum"), "0. slot");
    Toggle(Get<QCheckBox>("SpectrumEmu"));
    Ok();
    RunHandOvers();
    const std::vector<RecordedMessage> messages = host.Messages();
    ASSERT_EQ(messages.size(), 1u) << "one reset, which reports the missing image once";
    EXPECT_EQ(messages[0].text, "A fájlt nem lehet megnyitni!");
    // The message's caption is the full path of the missing file in the start directory.
    EXPECT_EQ(messages[0].caption, dir / "missing.rom");
    EXPECT_EQ(host.notes, std::vector<std::string>{"Beállítások alkalmazva, újraindítva"});
}

TEST_F(SettingsDialogTest, CancelChangesNothing) {
    Open();
    Type(Get<QLineEdit>("ExtROMfile"), "other.rom");
    Choose(Get<QComboBox>("GameCardSlot"), "3. slot");
    Toggle(Get<QCheckBox>("SDLPT"));
    Control<QCheckBox>(*dialog, SettingsDialog::SaveId)->setChecked(true);
    // The save box is ticked before Cancel, to show that Cancel also skips saving.
    Control<QPushButton>(*dialog, 2)->click();
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_EQ(m.HandOvers.load(), 0u);
    EXPECT_TRUE(changed.empty());
    EXPECT_EQ(m.settings.ExtROMfile, "rom12_3.bin");
    EXPECT_FALSE(std::filesystem::exists(dir / "emu.ini"));
}

TEST_F(SettingsDialogTest, SavingWritesTheChangeIntoEmuIniAndKeepsTheRest) {
    // The existing file has a comment line and three keys in an order of its own. The save must
    // keep these lines in place.
    dir.Write("emu.ini", "# my machine\nSDslotnum = 1\nGameCardSlot = 2\nSDiomemROM = sd.rom\n");
    Open();
    Choose(Get<QComboBox>("GameCardSlot"), "3. slot");
    EXPECT_EQ(OkAndSave(), QString::fromUtf8("Beállítások sikeresen elmentve."));
    const std::string written = dir.Read("emu.ini");
    // Untouched lines keep their LF ending, and the changed line is rewritten with CRLF. Keys that
    // were absent from the file follow directly, starting with SysLowROMfile.
    const std::string kept =
        "# my machine\nSDslotnum = 1\nGameCardSlot = 3\r\nSDiomemROM = sd.rom\nSysLowROMfile";
    EXPECT_EQ(written.substr(0, kept.size()), kept);
    EXPECT_NE(written.find("SDImage0 = card.img\r\n"), std::string::npos) << written;

    // A later save, with nothing changed this time, still writes what was changed before.
    dir.Write("emu.ini", "GameCardSlot = 2\n");
    RunHandOvers();
    Open();
    EXPECT_EQ(OkAndSave(), QString::fromUtf8("Beállítások sikeresen elmentve."));
    // The save writes the value in force, 3, even though this dialog changed nothing. The 18
    // characters are "GameCardSlot = 3" plus CR and LF.
    EXPECT_EQ(dir.Read("emu.ini").substr(0, 18), "GameCardSlot = 3\r\n");
}

TEST_F(SettingsDialogTest, AFileThatCannotBeWrittenIsReported) {
    // emu.ini is written into the start directory, and this folder does not exist, so the save
    // fails.
    m.StartDirectory = dir / "missing-folder";
    Open();
    EXPECT_EQ(OkAndSave(), QString::fromUtf8("Beállítások elmentése sikertelen."));
}

TEST_F(SettingsDialogTest, BrowsingNamesAFileInTheStartDirectoryByItsNameAndOthersInFull) {
    TempDir elsewhere;
    elsewhere.Write("own.rom", "x");
    Open();
    // The first pick lies in the start directory and the second lies elsewhere. The second one
    // decides the text left in the field.
    for (const std::string& chosen : {dir / "sd.rom", elsewhere / "own.rom"}) {
        WhenShown<QFileDialog>([&](QFileDialog* files) {
            EXPECT_EQ(files->nameFilters().first(),
                      QString::fromUtf8("ROM fájlok (*.bin, *.rom) (*.bin *.rom)"));
            files->selectFile(QString::fromStdString(chosen));
            // accept is invoked as a slot by name, so the file dialog closes the way its Open
            // button would close it.
            QMetaObject::invokeMethod(files, "accept");
        });
        Get<QPushButton>("ExtROMfileBrowse")->click();
    }
    EXPECT_EQ(Get<QLineEdit>("ExtROMfile")->text().toStdString(), elsewhere / "own.rom");
    WhenShown<QFileDialog>([&](QFileDialog* files) {
        // The chooser opens on the file the field names. Picking sd.rom, which sits in the start
        // directory, stores just its name.
        EXPECT_EQ(files->selectedFiles().value(0).toStdString(), elsewhere / "own.rom") << "the current file";
        files->selectFile(QString::fromStdString(dir / "sd.rom"));
        QMetaObject::invokeMethod(files, "accept");
    });
    Get<QPushButton>("ExtROMfileBrowse")->click();
    EXPECT_EQ(Get<QLineEdit>("ExtROMfile")->text(), "sd.rom");
}

// --- SD card ----------------------------------------------------------------------------------

struct SdCardDialogTest : testing::Test {
    // The SD dialog works on a bare Settings object and the fixed drive list from MadeUpDrives. OK
    // writes into these settings and records which sockets changed.
    Settings settings;
    FileChooser files;
    std::unique_ptr<SdCardDialog> dialog;

    SdCardDialog& Open() {
        dialog = std::make_unique<SdCardDialog>(settings, files, MadeUpDrives(), nullptr);
        dialog->show();
        return *dialog;
    }
    template <class T> T* Get(int id) { return Control<T>(*dialog, id); }
    QTreeWidget* Tree() { return Get<QTreeWidget>(SdCardDialog::TreeId); }
    QTreeWidgetItem* Item(const QString& prefix) {
        // Returns the first item whose text starts with the prefix, searching the whole tree. The
        // prefixes include the colon, so "PhysicalDrive1:" cannot match PhysicalDrive12.
        for (QTreeWidgetItem* item : Tree()->findItems(prefix, Qt::MatchStartsWith | Qt::MatchRecursive))
            return item;
        ADD_FAILURE() << "no item " << prefix.toStdString();
        return nullptr;
    }
    // Selects a tree item the way the mouse does.
    void Click(QTreeWidgetItem* item) {
        // The click goes through the viewport at the centre of the item. A mouse pick chooses the
        // drive, whereas a keyboard move does not.
        const QRect at = Tree()->visualItemRect(item);
        QTest::mouseClick(Tree()->viewport(), Qt::LeftButton, Qt::NoModifier, at.center());
    }
    void Ok() { Get<QPushButton>(1)->click(); }
};

TEST_F(SdCardDialogTest, ShowsItsControlsAndTheDrives) {
    Open();
    EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8("SD kártya behelyezése / kivétele"));
    auto* tabs = Get<QTabWidget>(SdCardDialog::TabsId);
    EXPECT_EQ(tabs->tabText(0), "0.foglalat");
    EXPECT_EQ(tabs->tabText(1), "1.foglalat");
    EXPECT_EQ(Get<QRadioButton>(SdCardDialog::NoCardId)->text(), "Nincs SD kártya behelyezve");
    EXPECT_EQ(Get<QRadioButton>(SdCardDialog::DriveId)->text(), QString::fromUtf8("Meghajtó csatolása"));
    EXPECT_EQ(Get<QRadioButton>(SdCardDialog::ImageId)->text(), QString::fromUtf8("Image fájl csatolása"));
    EXPECT_EQ(Get<QPushButton>(SdCardDialog::BrowseId)->text(), QString::fromUtf8("Tallóz..."));
    EXPECT_EQ(Get<QCheckBox>(SdCardDialog::NonStandardId)->text(),
              QString::fromUtf8("Nem szabványos FAT image"));
    // The tree has two roots, physical drives and then logical drives. The physical root is bold
    // and expanded and has three drives under it.
    ASSERT_EQ(Tree()->topLevelItemCount(), 2);
    QTreeWidgetItem* physical = Tree()->topLevelItem(0);
    EXPECT_EQ(physical->text(0), QString::fromUtf8("Fizikai meghajtók"));
    EXPECT_TRUE(physical->font(0).bold());
    EXPECT_TRUE(physical->isExpanded());
    ASSERT_EQ(physical->childCount(), 3);
    EXPECT_EQ(physical->child(1)->text(0), "PhysicalDrive1: Removable media");
    EXPECT_EQ(Tree()->topLevelItem(1)->text(0), QString::fromUtf8("Logikai meghajtók"));
    EXPECT_EQ(Tree()->topLevelItem(1)->child(1)->text(0), "D: KARTYA (sdb1, 7.5 GB)");
    // With default settings the socket shows the no-card choice.
    EXPECT_TRUE(Get<QRadioButton>(SdCardDialog::NoCardId)->isChecked());
}

TEST_F(SdCardDialogTest, OkWithoutChangesChangesNothing) {
    settings.SDState0 = SdSocketImage;
    settings.SDImage0 = "demo.img";
    Open();
    EXPECT_EQ(Get<QLineEdit>(SdCardDialog::PathId)->text(), "demo.img");
    Ok();
    // A mask of 0 means neither socket changed.
    EXPECT_EQ(dialog->ChangeMask(), 0u);
    EXPECT_EQ(settings.SDImage0, "demo.img");
}

struct DrivePick {
    const char* name;
    // An empty item string makes the test click the first root instead of a drive.
    const char* item; // the start of the item's text; "" picks the first root
    int32_t type;
    const char* path;
};

void PrintTo(const DrivePick& c, std::ostream* out) {
    *out << c.name;
}

class SdDrivePickTest : public SdCardDialogTest, public testing::WithParamInterface<DrivePick> {};

TEST_P(SdDrivePickTest, StoresTheDriveForm) {
    const DrivePick& c = GetParam();
    settings.SDState0 = SdSocketImage;
    settings.SDImage0 = "demo.img";
    Open();
    Click(*c.item ? Item(c.item) : Tree()->topLevelItem(0));
    EXPECT_TRUE(Get<QRadioButton>(SdCardDialog::DriveId)->isChecked()) << "a mouse pick chooses the drive";
    Ok();
    // The mask has one bit per socket: 1 for socket 0 and 2 for socket 1, so both together give 3,
    // as the tab test shows.
    EXPECT_EQ(dialog->ChangeMask(), 1u);
    EXPECT_EQ(settings.SDState0, c.type);
    EXPECT_EQ(settings.SDImage0, c.path);
}

INSTANTIATE_TEST_SUITE_P(Drives, SdDrivePickTest,
                         testing::Values(DrivePick{"PhysicalDrive1", "PhysicalDrive1:", SdSocketPhysicalDrive,
                                                   "\\\\.\\PhysicalDrive1"},
                                         DrivePick{"PhysicalDrive12", "PhysicalDrive12:",
                                                   SdSocketPhysicalDrive, "\\\\.\\PhysicalDrive12"},
                                         DrivePick{"VolumeD", "D:", SdSocketVolume, "\\\\.\\D:"},
                                         // A root is no drive: the socket is emptied, its path kept.
                                         DrivePick{"RootItem", "", SdSocketEmpty, "demo.img"}),
                         [](const testing::TestParamInfo<DrivePick>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(SdCardDialogTest, StoredDrivesArePreselected) {
    settings.SDState0 = SdSocketPhysicalDrive;
    settings.SDImage0 = "\\\\.\\PhysicalDrive12";
    settings.SDState1 = SdSocketVolume;
    // The volume is stored in lower case and still preselects the "D: " item.
    settings.SDImage1 = "\\\\.\\d:";
    Open();
    EXPECT_TRUE(Get<QRadioButton>(SdCardDialog::DriveId)->isChecked());
    ASSERT_EQ(Tree()->selectedItems().size(), 1);
    // The selection must be drive 12 itself, not drive 1, whose name is a prefix of it.
    EXPECT_EQ(Tree()->selectedItems().first()->text(0), "PhysicalDrive12: Removable media") << "not drive 1";
    Get<QTabWidget>(SdCardDialog::TabsId)->setCurrentIndex(1);
    ASSERT_EQ(Tree()->selectedItems().size(), 1);
    EXPECT_TRUE(Tree()->selectedItems().first()->text(0).startsWith("D: "));
}

TEST_F(SdCardDialogTest, KeyboardMovesInTheTreeLeaveTheChoiceAlone) {
    Open();
    Tree()->setFocus();
    Tree()->setCurrentItem(Item("PhysicalDrive0:"));
    // Moving the current item with the arrow keys leaves the socket's choice as it was.
    QTest::keyClick(Tree(), Qt::Key_Down);
    EXPECT_TRUE(Get<QRadioButton>(SdCardDialog::NoCardId)->isChecked());
}

TEST_F(SdCardDialogTest, TabsKeepTheirUnsavedChoices) {
    Open();
    Get<QRadioButton>(SdCardDialog::ImageId)->setChecked(true);
    Get<QLineEdit>(SdCardDialog::PathId)->setText("zero.img");
    Get<QTabWidget>(SdCardDialog::TabsId)->setCurrentIndex(1);
    // The second socket starts with its own empty path. The first socket's typed path stays with
    // tab 0.
    EXPECT_EQ(Get<QLineEdit>(SdCardDialog::PathId)->text(), "");
    Click(Item("D:"));
    Get<QTabWidget>(SdCardDialog::TabsId)->setCurrentIndex(0);
    EXPECT_TRUE(Get<QRadioButton>(SdCardDialog::ImageId)->isChecked());
    EXPECT_EQ(Get<QLineEdit>(SdCardDialog::PathId)->text(), "zero.img");
    Ok();
    // Both sockets changed, socket 0 to the typed image and socket 1 to the clicked volume, so the
    // mask is 3.
    EXPECT_EQ(dialog->ChangeMask(), 3u);
    EXPECT_EQ(settings.SDState0, SdSocketImage);
    EXPECT_EQ(settings.SDImage0, "zero.img");
    EXPECT_EQ(settings.SDState1, SdSocketVolume);
    EXPECT_EQ(settings.SDImage1, "\\\\.\\D:");
}

TEST_F(SdCardDialogTest, TheNonStandardBoxAloneIsAChange) {
    settings.SDState1 = SdSocketImageNoBootSignature;
    settings.SDImage1 = "raw.img";
    Open();
    Get<QTabWidget>(SdCardDialog::TabsId)->setCurrentIndex(1);
    auto* box = Get<QCheckBox>(SdCardDialog::NonStandardId);
    // A socket holding an image without a boot signature shows the box ticked. Unticking it alone
    // turns the socket into a plain image.
    EXPECT_TRUE(box->isChecked());
    box->setChecked(false);
    Ok();
    EXPECT_EQ(dialog->ChangeMask(), 2u);
    EXPECT_EQ(settings.SDState1, SdSocketImage);
}

TEST_F(SdCardDialogTest, CancelLeavesTheSettings) {
    settings.SDState0 = SdSocketImage;
    settings.SDImage0 = "demo.img";
    Open();
    Get<QRadioButton>(SdCardDialog::NoCardId)->setChecked(true);
    // Button id 2 is Cancel. The no-card choice made before it must not reach the settings.
    Get<QPushButton>(2)->click();
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_EQ(settings.SDState0, SdSocketImage);
    EXPECT_EQ(settings.SDImage0, "demo.img");
}

TEST_F(SdCardDialogTest, TypingAPathOrBrowsingChoosesTheImage) {
    TempDir dir;
    dir.Write("card.img", std::string(512, '\0'));
    Open();
    auto* path = Get<QLineEdit>(SdCardDialog::PathId);
    dialog->activateWindow();
    path->setFocus();
    // Focus reaches the path field through the event loop after the window is activated. The test
    // therefore waits for the image choice that focusing the field selects.
    ASSERT_TRUE(WaitFor([&] { return Get<QRadioButton>(SdCardDialog::ImageId)->isChecked(); }));

    // The no-card choice is set first, so the check after browsing shows that a browsed file
    // selects the image choice again.
    Get<QRadioButton>(SdCardDialog::NoCardId)->setChecked(true);
    WhenShown<QFileDialog>([&](QFileDialog* files) {
        EXPECT_EQ(files->nameFilters().first(), QString::fromUtf8("Lemez image fájlok (*.img) (*.img)"));
        files->selectFile(QString::fromStdString(dir / "card.img"));
        QMetaObject::invokeMethod(files, "accept");
    });
    Get<QPushButton>(SdCardDialog::BrowseId)->click();
    // The field takes the chosen file's full path.
    EXPECT_EQ(path->text().toStdString(), dir / "card.img");
    EXPECT_TRUE(Get<QRadioButton>(SdCardDialog::ImageId)->isChecked());
}

} // namespace
} // namespace vokrel
