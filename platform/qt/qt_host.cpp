#include "platform/qt/qt_host.h"

#include <QEventLoop>
#include <QMessageBox>
#include <QString>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <string>

namespace vokrel {

namespace {

QString Utf8(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QMessageBox::Icon BoxIcon(MessageIcon icon) {
    return icon == MessageIcon::Error ? QMessageBox::Critical : QMessageBox::Information;
}

} // namespace

void ShowMessageBox(QWidget* owner, std::string_view text, std::string_view caption, MessageIcon icon) {
    QMessageBox box(BoxIcon(icon), Utf8(caption), Utf8(text), QMessageBox::Ok, owner);
    box.exec();
}

QtHost::QtHost() = default;

QtHost::~QtHost() {
    gui_.Release();
}

void QtHost::ShowMessage(std::string_view text, std::string_view caption, MessageIcon icon) {
    if (QThread::currentThread() == thread()) {
        ShowMessageBox(nullptr, text, caption, icon);
        return;
    }
    // The texts are copied: the caller's views may not outlive a released wait. The box belongs to
    // no window and blocks none: the main window stays usable (its close box above all) while the
    // guest waits for the box.
    const bool shown = gui_.Call([this, text = std::string(text), caption = std::string(caption), icon] {
        QMessageBox box(BoxIcon(icon), Utf8(caption), Utf8(text), QMessageBox::Ok);
        box.setWindowModality(Qt::NonModal);
        QEventLoop loop;
        QObject::connect(&box, &QMessageBox::finished, &loop, &QEventLoop::quit);
        boxes_.emplace_back(&box);
        box.show();
        loop.exec();
        boxes_.erase(std::remove(boxes_.begin(), boxes_.end(), QPointer<QMessageBox>(&box)), boxes_.end());
    });
    if (!shown)
        std::fprintf(stderr, "[%.*s] %.*s\n", int(caption.size()), caption.data(), int(text.size()),
                     text.data());
}

void QtHost::DebuggerStopped() {
    // The handler is read on the GUI thread only, where it is set.
    gui_.Call([this] {
        if (debuggerStop_) debuggerStop_();
    });
}

void QtHost::ShowStatus(std::string_view text) {
    gui_.Post([this, text = std::string(text)] {
        if (status_) status_(text);
    });
}

void QtHost::Release() {
    gui_.Release();
    for (const QPointer<QMessageBox>& box : boxes_) {
        if (box) box->done(QMessageBox::Ok);
    }
}

} // namespace vokrel
