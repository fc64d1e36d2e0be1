// Running a piece of work on the GUI thread and waiting for it, from the emulation thread, in a
// way that can never hang the program's stop: once released (the program is closing), a waiting
// caller returns at once and later callers do not wait at all.
//
// The work travels through a queue of our own under a std::mutex; the Qt event that wakes the GUI
// thread carries nothing. So every hand-over is visible to ThreadSanitizer, which cannot see
// inside Qt's own locks.
#pragma once

#include <QObject>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace vokrel {

class GuiCaller : public QObject {
    Q_OBJECT
public:
    // Lives on the thread that constructs it: the GUI thread.
    GuiCaller();
    ~GuiCaller() override;

    // On the GUI thread: runs `work` at once. On another thread: queues `work` for the GUI thread
    // and waits until it has run. Returns false, without running `work` or without waiting for
    // it to finish, once Release has been called.
    bool Call(std::function<void()> work);

    // Queues `work` for the GUI thread without waiting for it (runs it at once on the GUI thread).
    // Nothing happens once released.
    void Post(std::function<void()> work);

    // From now on no caller waits; a caller waiting now returns. Work not started yet is dropped.
    void Release();

    bool Released() const;

private:
    struct Item {
        std::function<void()> work;
        bool finished = false;
    };

    Q_INVOKABLE void RunQueued();

    mutable std::mutex mutex_;
    std::condition_variable done_;
    bool released_ = false;
    std::deque<std::shared_ptr<Item>> queue_;
};

} // namespace vokrel
