/*
 * Runs work on the GUI thread on behalf of other threads. Call and Post push shared Items onto a
 * mutex-guarded queue and send an empty queued Qt event that makes the GUI thread run RunQueued.
 * RunQueued drains the queue and marks each Item finished under the mutex, and Call waits for that
 * on the done_ condition. Release sets released_ under the same mutex and wakes every waiter, so
 * no caller waits past it and unstarted work is dropped.
 */
#include "platform/qt/gui_call.h"

#include <QMetaObject>
#include <QThread>

namespace vokrel {

GuiCaller::GuiCaller() = default;

GuiCaller::~GuiCaller() {
    Release();
}

bool GuiCaller::Call(std::function<void()> work) {
    // On the GUI thread the work runs directly, because waiting for the GUI thread here would
    // never end.
    if (QThread::currentThread() == thread()) {
        if (Released()) return false;
        work();
        return true;
    }
    // Shared ownership keeps the Item alive for RunQueued even after a released caller has
    // returned.
    auto item = std::make_shared<Item>();
    item->work = std::move(work);
    {
        std::lock_guard lock(mutex_);
        // The check under the lock guarantees that nothing is queued after Release.
        if (released_) return false;
        queue_.push_back(item);
    }
    // Each event drains the whole queue, so later events may find it empty.
    QMetaObject::invokeMethod(this, "RunQueued", Qt::QueuedConnection);
    std::unique_lock lock(mutex_);
    // Returns false when Release comes before the work has finished.
    done_.wait(lock, [&] { return item->finished || released_; });
    return item->finished;
}

void GuiCaller::Post(std::function<void()> work) {
    if (QThread::currentThread() == thread()) {
        if (!Released()) work();
        return;
    }
    auto item = std::make_shared<Item>();
    item->work = std::move(work);
    {
        std::lock_guard lock(mutex_);
        if (released_) return;
        queue_.push_back(std::move(item));
    }
    QMetaObject::invokeMethod(this, "RunQueued", Qt::QueuedConnection);
}

void GuiCaller::RunQueued() {
    for (;;) {
        std::shared_ptr<Item> item;
        {
            std::lock_guard lock(mutex_);
            // Once released, the work still queued is dropped unrun.
            if (queue_.empty() || released_) {
                queue_.clear();
                return;
            }
            item = std::move(queue_.front());
            queue_.pop_front();
        }
        // The work runs without the lock held, so it may itself call Post or Call.
        item->work();
        {
            std::lock_guard lock(mutex_);
            // finished is set under the mutex so that the waiting predicate cannot miss it.
            item->finished = true;
        }
        done_.notify_all();
    }
}

void GuiCaller::Release() {
    {
        std::lock_guard lock(mutex_);
        released_ = true;
    }
    done_.notify_all();
}

bool GuiCaller::Released() const {
    std::lock_guard lock(mutex_);
    return released_;
}

} // namespace vokrel
