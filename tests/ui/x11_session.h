// The desktop program started for real under a private X server (the suite runs inside xvfb-run):
// finding its windows, grabbing what they show, pressing keys with xdotool, and closing a window
// the way a window manager's close box does.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

struct _XDisplay; // Xlib's display, kept out of this header: its macros clash with GoogleTest's names

namespace vokrel::test {

using Window = unsigned long; // an X window id

// An image grabbed from the screen: 0xRRGGBB pixels, rows top first.
struct Grab {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    uint32_t At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

class X11Session {
public:
    X11Session();
    ~X11Session();
    X11Session(const X11Session&) = delete;
    X11Session& operator=(const X11Session&) = delete;

    bool Connected() const { return display_ != nullptr; }

    // A top-level window whose title is `title` (other than `except`), waited for up to `seconds`;
    // 0 when none appeared.
    Window WaitForWindow(const std::string& title, double seconds = 20, Window except = 0);
    bool Exists(Window window);

    Grab GrabWindow(Window window);
    // Position (root coordinates) and size of a window.
    void Geometry(Window window, int& x, int& y, int& width, int& height);
    void RootSize(int& width, int& height);

    // Gives the window the keyboard focus and presses the xdotool keys one after another.
    void Keys(Window window, const std::string& keys);
    // The same as fast as xdotool goes: each key pressed and let go at once, `delayMs` between keys.
    void FastKeys(Window window, const std::string& keys, int delayMs);
    // Types text with xdotool, `delayMs` between keys.
    void Type(Window window, const std::string& text, int delayMs);

    // Moves the pointer to (x, y) of the window and clicks the left button.
    void Click(Window window, int x, int y);

    // What a window manager sends when the user presses the close box.
    void RequestClose(Window window);

private:
    _XDisplay* display_ = nullptr;
};

// Runs a program found on the PATH and waits for it; its exit status, or -1.
int RunAndWait(const std::vector<std::string>& argv);

// A program started in the background; killed at the end if still running.
class Program {
public:
    Program(const std::string& path, const std::vector<std::string>& args);
    ~Program();
    // Waits up to `seconds` for the program to end; its exit status, or -1 if it did not end.
    int Wait(double seconds);
    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

} // namespace vokrel::test
