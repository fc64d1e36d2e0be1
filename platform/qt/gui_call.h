// Running a piece of work on the GUI thread and waiting for it, from the emulation thread, in a
// way that can never hang the program's stop: once released (the program is closing), a waiting
// caller returns at once and later callers do not wait at all.
#pragma once

#include <QObject>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace vokrel {

class GuiCaller {
public:
    // `gui` lives on the GUI thread and outlives every call.
    explicit GuiCaller(QObject* gui);
    ~GuiCaller();
    GuiCaller(const GuiCaller&) = delete;
    GuiCaller& operator=(const GuiCaller&) = delete;

    // On the GUI thread: runs `work` at once. On another thread: queues `work` for the GUI thread
    // and waits until it has run. Returns false, without running `work` or without waiting for
    // it to finish, once Release has been called.
    bool Call(std::function<void()> work);

    // From now on no caller waits; a caller waiting now returns. Work already queued still runs
    // on the GUI thread if the event loop gets to it.
    void Release();

    bool Released() const;

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable done;
        bool released = false;
    };
    QObject* gui_;
    std::shared_ptr<Shared> shared_;
};

} // namespace vokrel
