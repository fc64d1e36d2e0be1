// The desktop program's frame sink. The emulation thread presents into a FrameExchange (a copy,
// no allocation, no waiting) and pokes an eventfd; the GUI thread wakes on it, takes the newest
// frame and emits frameReady. The emulation thread never touches a widget.
#pragma once

#include "platform/frame_exchange.h"
#include "platform/frame_sink.h"

#include <QObject>

class QSocketNotifier;

namespace vokrel {

class QtFrameSink : public QObject, public FrameSink {
    Q_OBJECT
public:
    QtFrameSink();
    ~QtFrameSink() override;

    // Any thread but the GUI thread's reader role: one presenting thread at a time.
    void Present(const uint8_t* frame, const FrameBitmapInfo& info) override;

    // GUI thread: the newest frame taken so far (all zero before the first).
    const PresentedFrame& Current() const { return exchange_.Current(); }

signals:
    // GUI thread: a newer frame is current.
    void frameReady();

private:
    void Wake();

    FrameExchange exchange_;
    int eventFd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace vokrel
