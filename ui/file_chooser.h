// The open-file dialog for the kinds of file the program opens: tape files (kind 0), SD card
// images (kind 1) and ROM images (kind 2). Each kind keeps the last file chosen for the program's
// life, and the dialog opens with it selected.
#pragma once

#include <QString>

#include <array>

class QWidget;

namespace vokrel {

enum class FileKind { Tape = 0, DiskImage = 1, Rom = 2 };

class FileChooser {
public:
    // Runs the dialog owned by `owner`: only existing files can be chosen. True when the user
    // chose one; its path is then Path(kind). The dialog opens with `selected` selected, if given.
    bool ChooseFile(QWidget* owner, FileKind kind, const QString& selected = QString());

    const QString& Path(FileKind kind) const { return paths_[size_t(kind)]; }

private:
    std::array<QString, 3> paths_;
};

} // namespace vokrel
