// The desktop program's host: real message boxes, the steady clock, and the debugger's stop
// handed to the GUI thread.
//
// A box raised on the emulation thread is shown by the GUI thread while the emulation thread
// waits for it to be closed, so the guest is held as long as the box is open. Such a box belongs
// to no window and keeps no window from working. Release, called
// when the program closes, frees such a thread and closes the boxes still open; from then on
// messages from the emulation thread go to stderr only.
#pragma once

#include "platform/host.h"
#include "platform/qt/gui_call.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <vector>

class QMessageBox;
class QWidget;

namespace vokrel {

// A modal box with the caption, text and icon, owned by `owner` (null: by no window). Returns when
// the user has closed it.
void ShowMessageBox(QWidget* owner, std::string_view text, std::string_view caption, MessageIcon icon);

class QtHost : public QObject, public Host {
    Q_OBJECT
public:
    QtHost();
    ~QtHost() override;

    void ShowMessage(std::string_view text, std::string_view caption, MessageIcon icon) override;
    int64_t CounterNow() override { return SteadyCounterNow(); }
    int64_t CounterFrequency() override { return SteadyCounterFrequency; }
    void SleepMilliseconds(int32_t milliseconds) override { SteadySleepMilliseconds(milliseconds); }

    // GUI thread: runs `onStop` there, while the emulation thread waits for it, whenever the
    // debugger stops the machine.
    void SetDebuggerStopHandler(std::function<void()> onStop) { debuggerStop_ = std::move(onStop); }
    void DebuggerStopped() override;

    // GUI thread: runs `onStatus` there with each status text, whatever thread gives it.
    void SetStatusHandler(std::function<void(const std::string&)> onStatus) { status_ = std::move(onStatus); }
    void ShowStatus(std::string_view text) override;

    // GUI thread: frees the emulation thread from any wait on the GUI and closes the boxes raised
    // on its behalf. Call before stopping the emulation.
    void Release();

    // The boxes open now that were raised on the emulation thread (for tests).
    int OpenBoxCount() const { return int(boxes_.size()); }

private:
    GuiCaller gui_;
    std::function<void()> debuggerStop_;
    std::function<void(const std::string&)> status_;
    std::vector<QPointer<QMessageBox>> boxes_; // GUI thread only
};

} // namespace vokrel
