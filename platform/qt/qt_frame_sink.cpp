/*
 * Passes frames from the emulation thread to the GUI thread. Present publishes into the exchange
 * and adds one to an eventfd counter. The socket notifier runs Wake on the GUI thread, which
 * resets the counter and emits frameReady only when the exchange has a newer frame. If the eventfd
 * cannot be created, frames are still published but the GUI is never woken.
 */
#include "platform/qt/qt_frame_sink.h"

#include <QSocketNotifier>

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace vokrel {

QtFrameSink::QtFrameSink() {
    eventFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (eventFd_ >= 0) {
        notifier_ = new QSocketNotifier(eventFd_, QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, &QtFrameSink::Wake);
    }
}

QtFrameSink::~QtFrameSink() {
    // The notifier watches the descriptor, so it is deleted before the descriptor is closed.
    delete notifier_;
    if (eventFd_ >= 0) ::close(eventFd_);
}

void QtFrameSink::Present(const uint8_t* frame, const FrameBitmapInfo& info) {
    exchange_.Publish(frame, info);
    const uint64_t one = 1;
    // Non-blocking: when the counter is full the GUI has plenty of wake-ups queued already.
    if (eventFd_ >= 0) [[maybe_unused]]
        const ssize_t written = ::write(eventFd_, &one, sizeof one);
}

void QtFrameSink::Wake() {
    uint64_t count = 0;
    // Reading resets the counter to zero, so several Presents before one wake-up lead to a single
    // Wake.
    [[maybe_unused]] const ssize_t read = ::read(eventFd_, &count, sizeof count);
    if (exchange_.TakeNewest()) emit frameReady();
}

} // namespace vokrel
