// Helpers for the desktop program's widget tests on Qt's offscreen platform: one QApplication for
// the whole suite, acting on modal dialogs that a command opens with exec(), and waiting for a
// condition while the event loop runs.
#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>

namespace vokrel::test {

// Calls `act` with the first visible top-level widget of type T to appear (a dialog or box a
// command opens with its own event loop), from the event loop that runs it.
template <class T> void WhenShown(std::function<void(T*)> act) {
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* shown = qobject_cast<T*>(widget);
            if (!shown || !shown->isVisible()) continue;
            timer->stop();
            timer->deleteLater();
            act(shown);
            return;
        }
    });
    timer->start();
}

// Runs the event loop until `done` holds or `seconds` have passed; returns whether it holds.
inline bool WaitFor(const std::function<bool()>& done, double seconds = 10) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

} // namespace vokrel::test
