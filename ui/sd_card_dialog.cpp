/*
 * Lets the user pick, for each of two SD sockets, no card, a whole drive, a volume or an image
 * file. Both tabs share one set of controls: ShowSocket loads a working Socket into them and
 * ReadSocket stores them back, and TabChanged runs the two in that order when the tab changes.
 * accept reads the shown tab once more, compares both working copies with the settings, writes
 * back only the differing sockets and records them as bits in mask_.
 */
#include "ui/sd_card_dialog.h"

#include "cards/sd_card.h"
#include "core/settings.h"
#include "ui/dialog_units.h"
#include "ui/file_chooser.h"
#include "ui/qt_text.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QIcon>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTabWidget>
#include <QTreeWidget>

#include <cstdio>

namespace vokrel {

namespace {

// Layout in dialog units: 268 x 243.
constexpr int CardDialogWidth = 268, CardDialogHeight = 243;

// Both stored drive forms start with DevicePrefix: PhysicalDrivePrefix plus a number for a whole
// drive, a letter and a colon for a volume; ShowSocket parses these paths back to preselect the
// tree.
constexpr std::string_view DevicePrefix = "\\\\.\\";
constexpr std::string_view PhysicalDrivePrefix = "PhysicalDrive";
// At most this many characters of a tree item's text are taken by SelectedDrive.
constexpr size_t DriveTextLimit = 64;

// The settings hold a path of at most this many bytes; a longer one is cut at a character border.
std::string LimitedPath(const QString& text) {
    std::string path = text.toStdString();
    if (path.size() <= SettingImagePathLimit) return path;
    // A longer path is cut back off any UTF-8 continuation bytes: if the byte at the limit
    // continues a two-byte character that starts one byte earlier, end moves back by one and the
    // result is one byte short of the limit.
    size_t end = SettingImagePathLimit;
    while (end > 0 && (uint8_t(path[end]) & 0xC0) == 0x80) --end;
    return path.substr(0, end);
}

std::string PhysicalDrivePath(int number) {
    return std::string(DevicePrefix) + std::string(PhysicalDrivePrefix) + std::to_string(number);
}

std::string VolumePath(char letter) {
    return std::string(DevicePrefix) + letter + ':';
}

QIcon DriveIcon(bool removable) {
    const QStyle* style = QApplication::style();
    return removable ? QIcon::fromTheme("drive-removable-media", style->standardIcon(QStyle::SP_DriveFDIcon))
                     : QIcon::fromTheme("drive-harddisk", style->standardIcon(QStyle::SP_DriveHDIcon));
}

// The radio button of a socket type: no card, a drive (types 1 and 2) or an image (3 and 4).
int RadioOf(int32_t type) {
    // Pairs of types share a button: type 3 gives (3 + 1) / 2 = 2, the image button, and type 4
    // gives 2 as well; anything out of range gives -1, which checks no button.
    return type >= SdSocketEmpty && type <= SdSocketImageNoBootSignature ? (type + 1) / 2 : -1;
}

} // namespace

SdCardDialog::DriveLists SdCardDialog::HostDrives() {
    // The lists are fetched each time FillDriveTree runs, which is on every ShowSocket, so each
    // tab switch lists the drives anew.
    return {[] { return OpenableWholeDrives(); }, [] { return OpenableVolumes(); }};
}

SdCardDialog::SdCardDialog(Settings& settings, FileChooser& files, DriveLists drives, QWidget* parent)
    : QDialog(parent), settings_(settings), files_(files), drives_(std::move(drives)) {
    setWindowTitle(QString::fromUtf8("SD kártya behelyezése / kivétele"));
    setObjectName("sdCardDialog");
    const DialogUnits du(font());
    setFixedSize(du.Size(CardDialogWidth, CardDialogHeight));
    auto name = [](QWidget* widget, int id) { widget->setObjectName(QStringLiteral("id%1").arg(id)); };

    tabs_ = new QTabWidget(this);
    name(tabs_, TabsId);
    tabs_->addTab(new QWidget, QString::fromUtf8("0.foglalat"));
    tabs_->addTab(new QWidget, QString::fromUtf8("1.foglalat"));
    du.Place(tabs_, 7, 7, 254, 208);

    // The socket's controls lie over the tab control and serve both tabs.
    noCard_ = new QRadioButton(QString::fromUtf8("Nincs SD kártya behelyezve"), this);
    name(noCard_, NoCardId);
    du.Place(noCard_, 17, 27, 200, 10);
    drive_ = new QRadioButton(QString::fromUtf8("Meghajtó csatolása"), this);
    name(drive_, DriveId);
    du.Place(drive_, 17, 42, 200, 10);
    tree_ = new QTreeWidget(this);
    name(tree_, TreeId);
    tree_->setHeaderHidden(true);
    tree_->setRootIsDecorated(true);
    du.Place(tree_, 27, 55, 224, 92);
    image_ = new QRadioButton(QString::fromUtf8("Image fájl csatolása"), this);
    name(image_, ImageId);
    du.Place(image_, 17, 153, 200, 10);
    path_ = new QLineEdit(this);
    name(path_, PathId);
    // Watched by eventFilter: giving the path field the focus chooses the image button.
    path_->installEventFilter(this);
    du.Place(path_, 27, 166, 168, 14);
    auto* browse = new QPushButton(QString::fromUtf8("Tallóz..."), this);
    name(browse, BrowseId);
    du.Place(browse, 199, 166, 52, 14);
    nonStandard_ = new QCheckBox(QString::fromUtf8("Nem szabványos FAT image"), this);
    name(nonStandard_, NonStandardId);
    du.Place(nonStandard_, 27, 186, 200, 10);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName("id1");
    ok->setDefault(true);
    du.Place(ok, 157, 222, 50, 14);
    auto* cancel = new QPushButton(QString::fromUtf8("Mégsem"), this);
    cancel->setObjectName("id2");
    du.Place(cancel, 211, 222, 50, 14);

    connect(ok, &QPushButton::clicked, this, &SdCardDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &SdCardDialog::reject);
    connect(browse, &QPushButton::clicked, this, &SdCardDialog::Browse);
    connect(tabs_, &QTabWidget::currentChanged, this, &SdCardDialog::TabChanged);
    // A drive picked with the mouse chooses "attach a drive"; moving through the tree with the
    // keyboard leaves the choice alone.
    connect(tree_, &QTreeWidget::itemPressed, this, [this] { drive_->setChecked(true); });

    // Working copies of both sockets; nothing is written to settings_ before accept.
    work_[0] = {settings_.SDState0, settings_.SDImage0};
    work_[1] = {settings_.SDState1, settings_.SDImage1};
    tabs_->setCurrentIndex(0);
    // shown_ starts at 0, matching the tab selected here.
    ShowSocket(work_[0]);
}

void SdCardDialog::ShowSocket(const Socket& socket) {
    const int radio = RadioOf(socket.type);
    // An exclusive group cannot show no choice at all; an unknown type shows none.
    for (QRadioButton* button : {noCard_, drive_, image_}) button->setAutoExclusive(false);
    noCard_->setChecked(radio == 0);
    drive_->setChecked(radio == 1);
    image_->setChecked(radio == 2);
    for (QRadioButton* button : {noCard_, drive_, image_}) button->setAutoExclusive(true);

    int drive = -1;
    char letter = 0;
    const std::string_view path = socket.path;
    // VolumePath puts the letter right after DevicePrefix, at index 4.
    if (socket.type == SdSocketVolume && path.size() > 4) letter = path[4];
    if (socket.type == SdSocketPhysicalDrive && path.starts_with(DevicePrefix) &&
        path.substr(DevicePrefix.size()).starts_with(PhysicalDrivePrefix)) {
        const std::string_view digits = path.substr(DevicePrefix.size() + PhysicalDrivePrefix.size());
        int number = 0;
        size_t count = 0;
        // At most six digits are read, so the number always fits an int: PhysicalDrive12 gives 12;
        // a path with no digits leaves drive at -1 and nothing is preselected.
        while (count < digits.size() && count < 6 && digits[count] >= '0' && digits[count] <= '9')
            number = number * 10 + (digits[count++] - '0');
        if (count > 0) drive = number;
    }
    FillDriveTree(drive, letter);

    const bool isImage = socket.type == SdSocketImage || socket.type == SdSocketImageNoBootSignature;
    // The line edit holds only an image path; a drive's device path is shown through the tree
    // selection alone.
    path_->setText(isImage ? Utf8(socket.path) : QString());
    nonStandard_->setChecked(socket.type == SdSocketImageNoBootSignature);
}

void SdCardDialog::FillDriveTree(int preselectDrive, char preselectLetter) {
    tree_->clear();
    auto addRoot = [this](const char* text) {
        auto* root = new QTreeWidgetItem(tree_, QStringList(QString::fromUtf8(text)));
        QFont bold = root->font(0);
        bold.setBold(true);
        root->setFont(0, bold);
        root->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
        root->setExpanded(true);
        return root;
    };
    QTreeWidgetItem* physical = addRoot("Fizikai meghajtók");
    // A DriveLists member left empty gives an empty list; a description too long for the buffer is
    // cut by snprintf.
    for (const DriveChoice& d : drives_.wholeDrives ? drives_.wholeDrives() : std::vector<DriveChoice>{}) {
        char text[96];
        std::snprintf(text, sizeof text, "PhysicalDrive%d: %s", d.number, d.description.c_str());
        auto* item = new QTreeWidgetItem(physical, QStringList(QString::fromUtf8(text)));
        item->setIcon(0, DriveIcon(d.removable));
        if (d.number == preselectDrive) tree_->setCurrentItem(item);
    }
    QTreeWidgetItem* logical = addRoot("Logikai meghajtók");
    for (const DriveChoice& d : drives_.volumes ? drives_.volumes() : std::vector<DriveChoice>{}) {
        // Volume numbers count from C: number 0 is C, number 1 is D.
        const char letter = char('C' + d.number);
        auto* item =
            new QTreeWidgetItem(logical, QStringList(QString(QChar(letter)) + ": " + Utf8(d.description)));
        item->setIcon(0, DriveIcon(d.removable));
        // Clearing bit 0x20 upper-cases an ASCII letter, so a stored d: selects the D item.
        if (preselectLetter != 0 && (preselectLetter & ~0x20) == letter) tree_->setCurrentItem(item);
    }
    physical->setExpanded(true);
    logical->setExpanded(true);
}

bool SdCardDialog::SelectedDrive(std::string& text) const {
    const QList<QTreeWidgetItem*> selected = tree_->selectedItems();
    // A root item is a heading, not a drive, and counts as no selection.
    if (selected.isEmpty() || selected.first()->parent() == nullptr) return false;
    text = selected.first()->text(0).left(qsizetype(DriveTextLimit)).toStdString();
    return true;
}

void SdCardDialog::ReadSocket(Socket& socket) {
    if (noCard_->isChecked()) {
        socket.type = SdSocketEmpty; // the path stays
    } else if (drive_->isChecked()) {
        std::string text;
        // Drive chosen but nothing selected in the tree stores an empty socket.
        if (!SelectedDrive(text)) {
            socket.type = SdSocketEmpty;
        } else if (std::string_view(text).starts_with(PhysicalDrivePrefix)) {
            socket.type = SdSocketPhysicalDrive;
            // atoi stops at the colon after the number: the item text PhysicalDrive3: ... gives 3.
            socket.path = PhysicalDrivePath(std::atoi(text.c_str() + PhysicalDrivePrefix.size()));
        } else {
            socket.type = SdSocketVolume;
            // A volume item's text begins with its letter, as FillDriveTree writes it.
            socket.path = VolumePath(text[0]);
        }
    } else if (image_->isChecked()) {
        socket.type = nonStandard_->isChecked() ? SdSocketImageNoBootSignature : SdSocketImage;
        // If no button is checked (an unknown type was shown), the socket is left as it was.
        socket.path = LimitedPath(path_->text());
    }
}

void SdCardDialog::TabChanged(int index) {
    // Ignores an index outside the two tabs and a repeat of the tab already shown.
    if (index < 0 || index > 1 || index == shown_) return;
    // The controls still show the tab being left, so they must be read into its socket before the
    // new one is loaded over them.
    ReadSocket(work_[size_t(shown_)]);
    shown_ = index;
    ShowSocket(work_[size_t(shown_)]);
}

void SdCardDialog::Browse() {
    if (!files_.ChooseFile(this, FileKind::DiskImage)) return;
    path_->setText(files_.Path(FileKind::DiskImage));
    // A file chosen through Browse also chooses the image button; a cancelled choice changes
    // nothing.
    image_->setChecked(true);
}

bool SdCardDialog::eventFilter(QObject* watched, QEvent* event) {
    // Only observes the focus event; the base class result is returned so the line edit still gets
    // it.
    if (watched == path_ && event->type() == QEvent::FocusIn) image_->setChecked(true);
    return QDialog::eventFilter(watched, event);
}

void SdCardDialog::accept() {
    // Edits on the tab shown at OK have not been read by TabChanged yet.
    ReadSocket(work_[size_t(shown_)]);
    mask_ = 0;
    const std::array<int32_t*, 2> types = {&settings_.SDState0, &settings_.SDState1};
    const std::array<std::string*, 2> paths = {&settings_.SDImage0, &settings_.SDImage1};
    for (size_t i = 0; i < 2; ++i) {
        // A socket equal in type and path is left alone; if only socket 1's path changed, mask_
        // ends as 2.
        if (work_[i].type == *types[i] && work_[i].path == *paths[i]) continue;
        mask_ |= 1u << i;
        *types[i] = work_[i].type;
        *paths[i] = work_[i].path;
    }
    QDialog::accept();
}

} // namespace vokrel
