/*
 * Lets UI tests drive a live X server: windows are found by title through a walk of the window
 * tree, and their pixels, geometry and the screen size are read through one Xlib connection. Keys,
 * typing and clicks are sent by running xdotool as a child process, and close requests are sent as
 * WM_DELETE_WINDOW client messages. X11Session installs a process-wide error handler in its
 * constructor, so asking about a window that has just vanished does not abort the test. Program
 * spawns a process and reaps it, turning its exit status or killing signal into one int.
 */
#include "x11_session.h"

#include <X11/Xlib.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Handed to posix_spawn so each child sees the test's environment, including DISPLAY and any
// variable the test set before spawning.
extern char** environ;

namespace vokrel::test {

namespace {

// The title as UTF-8: _NET_WM_NAME, which Qt sets, else WM_NAME.
std::string TitleOf(Display* display, Window window) {
    std::string title;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length is counted in 32-bit units, so up to 4096 bytes of title are read; format 8
    // confirms the data is bytes.
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), 0, 1024, False,
                           XInternAtom(display, "UTF8_STRING", False), &type, &format, &count, &after,
                           &data) == Success &&
        data && format == 8) {
        title.assign(reinterpret_cast<const char*>(data), count);
    }
    if (data) XFree(data);
    // An empty or absent _NET_WM_NAME falls back to the Latin-1 WM_NAME.
    if (!title.empty()) return title;
    char* name = nullptr;
    if (XFetchName(display, window, &name) && name) title = name;
    if (name) XFree(name);
    return title;
}

// Depth-first search from `parent`: the first viewable window whose title matches and which is not
// `except` wins, and 0 means none. `except` lets a caller skip a window that shares its title with
// the one it awaits.
Window Search(Display* display, Window parent, const std::string& title, Window except) {
    Window root = 0, up = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, parent, &root, &up, &children, &count)) return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable &&
            children[i] != except && TitleOf(display, children[i]) == title)
            found = children[i];
        // Every subtree is searched, even below unviewable windows, since a titled window can sit
        // at any depth under the root.
        if (!found) found = Search(display, children[i], title, except);
    }
    if (children) XFree(children);
    return found;
}

// Runs xdotool with the arguments and waits for it.
void Xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    RunAndWait(args);
}

int IgnoreErrors(Display*, XErrorEvent*) {
    return 0; // a window may go away between the query and the look at it
}

} // namespace

// Returns the child's exit code, or -1 when it cannot be spawned or ends by a signal; posix_spawnp
// looks argv[0] up in PATH.
int RunAndWait(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    int status = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

X11Session::X11Session() : display_(XOpenDisplay(nullptr)) {
    XSetErrorHandler(IgnoreErrors);
}

X11Session::~X11Session() {
    if (display_) XCloseDisplay(display_);
}

// Polls every 50 ms; with `seconds` at or below zero the loop never runs and 0 comes back at once.
Window X11Session::WaitForWindow(const std::string& title, double seconds, Window except) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (const Window window = Search(display_, DefaultRootWindow(display_), title, except)) return window;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
}

bool X11Session::Exists(Window window) {
    XWindowAttributes attributes;
    return XGetWindowAttributes(display_, window, &attributes) != 0 && attributes.map_state == IsViewable;
}

Grab X11Session::GrabWindow(Window window) {
    Grab grab;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display_, window, &attributes)) return grab;
    // Grabs the whole window; if the window is gone or unmapped, the Grab stays 0 x 0.
    XImage* image = XGetImage(display_, window, 0, 0, unsigned(attributes.width), unsigned(attributes.height),
                              AllPlanes, ZPixmap);
    if (!image) return grab;
    grab.width = attributes.width;
    grab.height = attributes.height;
    grab.pixels.resize(size_t(grab.width) * size_t(grab.height));
    for (int y = 0; y < grab.height; ++y) {
        for (int x = 0; x < grab.width; ++x)
            grab.pixels[size_t(y) * size_t(grab.width) + size_t(x)] =
                uint32_t(XGetPixel(image, x, y)) & 0xFFFFFF;
    }
    XDestroyImage(image);
    return grab;
}

void X11Session::Geometry(Window window, int& x, int& y, int& width, int& height) {
    XWindowAttributes attributes{};
    // The result is not checked: `attributes` starts zeroed, so a vanished window yields a width
    // and height of 0.
    XGetWindowAttributes(display_, window, &attributes);
    Window child = 0;
    // (x, y) become the window's top-left corner in root coordinates.
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    width = attributes.width;
    height = attributes.height;
}

void X11Session::RootSize(int& width, int& height) {
    width = DisplayWidth(display_, DefaultScreen(display_));
    height = DisplayHeight(display_, DefaultScreen(display_));
}

void X11Session::Keys(Window window, const std::string& keys) {
    // --sync waits until focus has moved, so the first key cannot land in another window.
    Xdotool({"windowfocus", "--sync", std::to_string(window)});
    for (size_t start = 0; start < keys.size();) {
        size_t end = keys.find(' ', start);
        if (end == std::string::npos) end = keys.size();
        const std::string key = keys.substr(start, end - start);
        // Held long enough for the guest's keyboard scan to see it.
        Xdotool({"keydown", key});
        // Each key takes about 160 ms; "h e l p Return" is roughly 0.8 s plus five xdotool
        // launches per key pair.
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
        Xdotool({"keyup", key});
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
        start = end + 1;
    }
}

void X11Session::FastKeys(Window window, const std::string& keys, int delayMs) {
    Xdotool({"windowfocus", "--sync", std::to_string(window)});
    // All keys go in one xdotool run, `delayMs` apart, unlike Keys' separate press and release.
    std::vector<std::string> args = {"key", "--delay", std::to_string(delayMs)};
    for (size_t start = 0; start < keys.size();) {
        size_t end = keys.find(' ', start);
        if (end == std::string::npos) end = keys.size();
        args.push_back(keys.substr(start, end - start));
        start = end + 1;
    }
    Xdotool(args);
}

void X11Session::Type(Window window, const std::string& text, int delayMs) {
    Xdotool({"windowfocus", "--sync", std::to_string(window)});
    Xdotool({"type", "--delay", std::to_string(delayMs), text});
}

void X11Session::Click(Window window, int x, int y) {
    Xdotool(
        {"mousemove", "--window", std::to_string(window), "--sync", std::to_string(x), std::to_string(y)});
    // Clicks wherever the preceding mousemove put the pointer; the 150 ms pause gives the
    // application time to react.
    Xdotool({"click", "1"});
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
}

void X11Session::RequestClose(Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // Sent directly to the client with an empty event mask, as a window manager would; the flush
    // makes it leave now rather than with the next request.
    XSendEvent(display_, window, False, NoEventMask, &event);
    XFlush(display_);
}

Program::Program(const std::string& path, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // posix_spawn does not search PATH, so `path` must name the file; a failure leaves pid_ at -1
    // and Wait returns -1.
    if (posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
}

Program::~Program() {
    // Wait(0) polls once: a child that has already exited is reaped there, and one still running
    // is killed and reaped so none outlives the test.
    if (pid_ > 0 && Wait(0) < 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

// Checks at least once, then every 10 ms, until the deadline. It returns the exit code, or 128
// plus the signal (SIGTERM 15 gives 143), or -1 on timeout. After a reap pid_ is -1, so later
// calls return -1.
int Program::Wait(double seconds) {
    if (pid_ <= 0) return -1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    do {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < end);
    return -1;
}

} // namespace vokrel::test
