// The settings dialog and the SD card dialog: their controls and texts, what OK and Cancel store,
// and the messages of saving.
#include "cards/sd_card.h"
#include "core/machine.h"
#include "core/settings_file.h"
#include "desktop_fixture.h"
#include "support/temp_dir.h"
#include "ui/file_chooser.h"
#include "ui/sd_card_dialog.h"
#include "ui/settings_dialog.h"

#include <QCheckBox>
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

template <class T> T* Control(QWidget& dialog, int id) {
    T* control = dialog.findChild<T*>(QStringLiteral("id%1").arg(id));
    EXPECT_NE(control, nullptr) << "control " << id;
    return control;
}

// --- Settings ---------------------------------------------------------------------------------

struct SettingsDialogTest : testing::Test {
    TempDir dir;
    Machine m;
    SettingsDialogTest() {
        m.StartDirectory = dir.str();
        m.settings.SDImage0 = "card.img";
        m.settings.SDState0 = SdSocketImage;
    }

    // Runs the dialog with the save box as given, presses OK and returns the message shown (empty
    // when none).
    QString RunAndConfirm(bool save) {
        SettingsDialog dialog(m, nullptr);
        dialog.show();
        Control<QCheckBox>(dialog, SettingsDialog::SaveId)->setChecked(save);
        QString message;
        if (save) {
            WhenShown<QMessageBox>([&](QMessageBox* box) {
                message = box->text();
                EXPECT_EQ(box->windowTitle(), QString::fromUtf8("Beállítások"));
                EXPECT_EQ(box->icon(), QMessageBox::Information);
                box->accept();
            });
        }
        Control<QPushButton>(dialog, 1)->click();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        return message;
    }
};

TEST_F(SettingsDialogTest, ShowsItsTabsAndAnUncheckedSaveBox) {
    SettingsDialog dialog(m, nullptr);
    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("Beállítások"));
    auto* tabs = Control<QTabWidget>(dialog, SettingsDialog::TabsId);
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->tabText(0), QString::fromUtf8("Alapgép"));
    EXPECT_EQ(tabs->tabText(1), "Slot");
    EXPECT_EQ(tabs->tabText(2), "Cartridge");
    auto* save = Control<QCheckBox>(dialog, SettingsDialog::SaveId);
    EXPECT_EQ(save->text(), QString::fromUtf8("Beállítások mentése"));
    EXPECT_FALSE(save->isChecked());
    EXPECT_EQ(Control<QPushButton>(dialog, 2)->text(), QString::fromUtf8("Mégsem"));
}

TEST_F(SettingsDialogTest, OkWithSaveWritesEmuIniAndSaysSo) {
    EXPECT_EQ(RunAndConfirm(true), QString::fromUtf8("Beállítások sikeresen elmentve."));
    const std::string written = dir.Read("emu.ini");
    EXPECT_NE(written.find("SDImage0 = card.img\r\n"), std::string::npos) << written;
    EXPECT_NE(written.find("SysLowROMfile = rom12_1.bin\r\n"), std::string::npos);
}

TEST_F(SettingsDialogTest, AFileThatCannotBeWrittenIsReported) {
    m.StartDirectory = dir / "missing-folder";
    EXPECT_EQ(RunAndConfirm(true), QString::fromUtf8("Beállítások elmentése sikertelen."));
}

TEST_F(SettingsDialogTest, OkWithoutSaveAndCancelWriteNothing) {
    EXPECT_EQ(RunAndConfirm(false), QString());
    SettingsDialog dialog(m, nullptr);
    Control<QCheckBox>(dialog, SettingsDialog::SaveId)->setChecked(true);
    Control<QPushButton>(dialog, 2)->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_FALSE(std::filesystem::exists(dir / "emu.ini"));
}

// --- SD card ----------------------------------------------------------------------------------

struct SdCardDialogTest : testing::Test {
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
        for (QTreeWidgetItem* item : Tree()->findItems(prefix, Qt::MatchStartsWith | Qt::MatchRecursive))
            return item;
        ADD_FAILURE() << "no item " << prefix.toStdString();
        return nullptr;
    }
    // Selects a tree item the way the mouse does.
    void Click(QTreeWidgetItem* item) {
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
    ASSERT_EQ(Tree()->topLevelItemCount(), 2);
    QTreeWidgetItem* physical = Tree()->topLevelItem(0);
    EXPECT_EQ(physical->text(0), QString::fromUtf8("Fizikai meghajtók"));
    EXPECT_TRUE(physical->font(0).bold());
    EXPECT_TRUE(physical->isExpanded());
    ASSERT_EQ(physical->childCount(), 3);
    EXPECT_EQ(physical->child(1)->text(0), "PhysicalDrive1: Removable media");
    EXPECT_EQ(Tree()->topLevelItem(1)->text(0), QString::fromUtf8("Logikai meghajtók"));
    EXPECT_EQ(Tree()->topLevelItem(1)->child(1)->text(0), "D: KARTYA (sdb1, 7.5 GB)");
    EXPECT_TRUE(Get<QRadioButton>(SdCardDialog::NoCardId)->isChecked());
}

TEST_F(SdCardDialogTest, OkWithoutChangesChangesNothing) {
    settings.SDState0 = SdSocketImage;
    settings.SDImage0 = "demo.img";
    Open();
    EXPECT_EQ(Get<QLineEdit>(SdCardDialog::PathId)->text(), "demo.img");
    Ok();
    EXPECT_EQ(dialog->ChangeMask(), 0u);
    EXPECT_EQ(settings.SDImage0, "demo.img");
}

struct DrivePick {
    const char* name;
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
    settings.SDImage1 = "\\\\.\\d:";
    Open();
    EXPECT_TRUE(Get<QRadioButton>(SdCardDialog::DriveId)->isChecked());
    ASSERT_EQ(Tree()->selectedItems().size(), 1);
    EXPECT_EQ(Tree()->selectedItems().first()->text(0), "PhysicalDrive12: Removable media") << "not drive 1";
    Get<QTabWidget>(SdCardDialog::TabsId)->setCurrentIndex(1);
    ASSERT_EQ(Tree()->selectedItems().size(), 1);
    EXPECT_TRUE(Tree()->selectedItems().first()->text(0).startsWith("D: "));
}

TEST_F(SdCardDialogTest, KeyboardMovesInTheTreeLeaveTheChoiceAlone) {
    Open();
    Tree()->setFocus();
    Tree()->setCurrentItem(Item("PhysicalDrive0:"));
    QTest::keyClick(Tree(), Qt::Key_Down);
    EXPECT_TRUE(Get<QRadioButton>(SdCardDialog::NoCardId)->isChecked());
}

TEST_F(SdCardDialogTest, TabsKeepTheirUnsavedChoices) {
    Open();
    Get<QRadioButton>(SdCardDialog::ImageId)->setChecked(true);
    Get<QLineEdit>(SdCardDialog::PathId)->setText("zero.img");
    Get<QTabWidget>(SdCardDialog::TabsId)->setCurrentIndex(1);
    EXPECT_EQ(Get<QLineEdit>(SdCardDialog::PathId)->text(), "");
    Click(Item("D:"));
    Get<QTabWidget>(SdCardDialog::TabsId)->setCurrentIndex(0);
    EXPECT_TRUE(Get<QRadioButton>(SdCardDialog::ImageId)->isChecked());
    EXPECT_EQ(Get<QLineEdit>(SdCardDialog::PathId)->text(), "zero.img");
    Ok();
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
    ASSERT_TRUE(WaitFor([&] { return Get<QRadioButton>(SdCardDialog::ImageId)->isChecked(); }));

    Get<QRadioButton>(SdCardDialog::NoCardId)->setChecked(true);
    WhenShown<QFileDialog>([&](QFileDialog* files) {
        EXPECT_EQ(files->nameFilters().first(), QString::fromUtf8("Lemez image fájlok (*.img) (*.img)"));
        files->selectFile(QString::fromStdString(dir / "card.img"));
        QMetaObject::invokeMethod(files, "accept");
    });
    Get<QPushButton>(SdCardDialog::BrowseId)->click();
    EXPECT_EQ(path->text().toStdString(), dir / "card.img");
    EXPECT_TRUE(Get<QRadioButton>(SdCardDialog::ImageId)->isChecked());
}

} // namespace
} // namespace vokrel
