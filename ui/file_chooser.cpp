#include "ui/file_chooser.h"

#include <QFileDialog>
#include <QHeaderView>
#include <QTreeView>

#include <algorithm>

namespace vokrel {

namespace {

// Each filter is shown as its description; the pattern in the last brackets is what it matches,
// so that "Minden fájl (*.*)" also lists files without a dot in their names.
const QStringList& Filters(FileKind kind) {
    static const QStringList tape = {QString::fromUtf8("CAS fájlok (*.cas) (*.cas)"),
                                     QString::fromUtf8("Minden fájl (*.*) (*)")};
    static const QStringList image = {QString::fromUtf8("Lemez image fájlok (*.img) (*.img)"),
                                      QString::fromUtf8("Minden fájl (*.*) (*)")};
    static const QStringList rom = {QString::fromUtf8("ROM fájlok (*.bin, *.rom) (*.bin *.rom)"),
                                    QString::fromUtf8("Minden fájl (*.*) (*)")};
    switch (kind) {
    case FileKind::Tape: return tape;
    case FileKind::DiskImage: return image;
    case FileKind::Rom: break;
    }
    return rom;
}

const char* DialogName(FileKind kind) {
    switch (kind) {
    case FileKind::Tape: return "tapeFileDialog";
    case FileKind::DiskImage: return "imageFileDialog";
    case FileKind::Rom: break;
    }
    return "romFileDialog";
}

// The file list's columns wide enough for their Hungarian headings and contents ("Módosítás
// dátuma", "2024. 05. 17. 14:03"): the name takes the room the others leave, in a dialog wide
// enough for all four.
void FitColumns(QFileDialog& dialog) {
    const QFontMetrics metrics = dialog.fontMetrics();
    dialog.resize(std::max(dialog.width(), metrics.averageCharWidth() * 120),
                  std::max(dialog.height(), metrics.height() * 28));
    auto* list = dialog.findChild<QTreeView*>("treeView");
    if (list == nullptr) return;
    QHeaderView* header = list->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < header->count(); ++column)
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
}

} // namespace

bool FileChooser::ChooseFile(QWidget* owner, FileKind kind, const QString& selected) {
    QFileDialog dialog(owner);
    dialog.setObjectName(DialogName(kind));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilters(Filters(kind));
    dialog.selectNameFilter(Filters(kind).first());
    FitColumns(dialog);
    QString& path = paths_[size_t(kind)];
    if (!selected.isEmpty() || !path.isEmpty()) dialog.selectFile(selected.isEmpty() ? path : selected);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    path = dialog.selectedFiles().first();
    return true;
}

} // namespace vokrel
