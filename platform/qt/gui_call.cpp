#include "platform/qt/gui_call.h"

#include <QMetaObject>
#include <QThread>

namespace vokrel {

GuiCaller::GuiCaller(QObject* gui) : gui_(gui), shared_(std::make_shared<Shared>()) {}

GuiCaller::~GuiCaller() {
    Release();
}

bool GuiCaller::Call(std::function<void()> work) {
    if (QThread::currentThread() == gui_->thread()) {
        if (Released()) return false;
        work();
        return true;
    }
    auto finished = std::make_shared<bool>(false);
    std::shared_ptr<Shared> shared = shared_;
    {
        std::lock_guard lock(shared->mutex);
        if (shared->released) return false;
    }
    QMetaObject::invokeMethod(
        gui_,
        [shared, finished, work = std::move(work)] {
            {
                std::lock_guard lock(shared->mutex);
                if (shared->released) return;
            }
            work();
            {
                std::lock_guard lock(shared->mutex);
                *finished = true;
            }
            shared->done.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(shared->mutex);
    shared->done.wait(lock, [&] { return *finished || shared->released; });
    return *finished;
}

void GuiCaller::Release() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->released = true;
    }
    shared_->done.notify_all();
}

bool GuiCaller::Released() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->released;
}

} // namespace vokrel
