// "SD kártya behelyezése / kivétele": for each of the SD interface's two sockets, no card, a whole
// host drive or volume, or a disk-image file. The dialog edits working copies of the four socket
// settings; OK copies the changed sockets back and reports them in the change mask, which the
// main window hands to SdSocketsApply. Nothing reaches the cards before that.
#pragma once

#include "platform/linux/drive_names.h"

#include <QDialog>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QLineEdit;
class QRadioButton;
class QTabWidget;
class QTreeWidget;

namespace vokrel {

class FileChooser;
struct Settings;

class SdCardDialog : public QDialog {
    Q_OBJECT
public:
    // Where the drive tree's items come from: the host's drives, or a test's.
    struct DriveLists {
        std::function<std::vector<DriveChoice>()> wholeDrives;
        std::function<std::vector<DriveChoice>()> volumes;
    };
    static DriveLists HostDrives();

    SdCardDialog(Settings& settings, FileChooser& files, DriveLists drives, QWidget* parent);

    // After OK: bit i set when socket i's type or path changed.
    uint32_t ChangeMask() const { return mask_; }

    // Control ids, used as object names ("id1003") so that tests find the controls.
    static constexpr int TabsId = 1014, NoCardId = 1000, DriveId = 1001, TreeId = 1003, ImageId = 1002,
                         PathId = 1004, BrowseId = 1005, NonStandardId = 1011;

    void accept() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Socket {
        int32_t type = 0;
        std::string path;
    };

    void ShowSocket(const Socket& socket);
    void ReadSocket(Socket& socket);
    void FillDriveTree(int preselectDrive, char preselectLetter);
    bool SelectedDrive(std::string& text) const;
    void TabChanged(int index);
    void Browse();

    Settings& settings_;
    FileChooser& files_;
    DriveLists drives_;
    std::array<Socket, 2> work_;
    int shown_ = 0;
    uint32_t mask_ = 0;

    QTabWidget* tabs_;
    QRadioButton* noCard_;
    QRadioButton* drive_;
    QRadioButton* image_;
    QTreeWidget* tree_;
    QLineEdit* path_;
    QCheckBox* nonStandard_;
};

} // namespace vokrel
