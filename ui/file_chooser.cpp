#include "ui/file_chooser.h"

#include <QFileDialog>

namespace vokrel {

namespace {

// Each filter is shown as its description; the pattern in the last brackets is what it matches,
// so that "Minden fájl (*.*)" also lists files without a dot in their names.
const QStringList& Filters(FileKind kind) {
    static const QStringList tape = {QString::fromUtf8("CAS fájlok (*.cas) (*.cas)"),
                                     QString::fromUtf8("Minden fájl (*.*) (*)")};
    static const QStringList image = {QString::fromUtf8("Lemez image fájlok (*.img) (*.img)"),
                                      QString::fromUtf8("Minden fájl (*.*) (*)")};
    return kind == FileKind::Tape ? tape : image;
}

} // namespace

bool FileChooser::ChooseFile(QWidget* owner, FileKind kind) {
    QFileDialog dialog(owner);
    dialog.setObjectName(kind == FileKind::Tape ? "tapeFileDialog" : "imageFileDialog");
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilters(Filters(kind));
    dialog.selectNameFilter(Filters(kind).first());
    QString& path = paths_[size_t(kind)];
    if (!path.isEmpty()) dialog.selectFile(path);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    path = dialog.selectedFiles().first();
    return true;
}

} // namespace vokrel
