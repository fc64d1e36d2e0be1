// The open-file dialog for the two kinds of file the program opens: tape files (kind 0) and SD
// card images (kind 1). Each kind keeps the last file chosen for the program's life, and the
// dialog opens with it selected.
#pragma once

#include <QString>

#include <array>

class QWidget;

namespace vokrel {

enum class FileKind { Tape = 0, DiskImage = 1 };

class FileChooser {
public:
    // Runs the dialog owned by `owner`: only existing files can be chosen. True when the user
    // chose one; its path is then Path(kind).
    bool ChooseFile(QWidget* owner, FileKind kind);

    const QString& Path(FileKind kind) const { return paths_[size_t(kind)]; }

private:
    std::array<QString, 2> paths_;
};

} // namespace vokrel
