// The desktop program for real, in a private X server: the picture on screen is the machine's
// frame pixel for pixel, typed keys reach the firmware, F9 resets, F11 covers the screen, the close
// box ends the program at once (and SIGTERM, also while the debugger holds the machine), a missing
// emu.ini is reported before the window opens, and the settings dialog moves a card and saves it
// without losing the rest of the machine.
#include "firmware/firmware_run.h"
#include "support/run_tool.h"
#include "support/snapshot_file.h"
#include "support/temp_dir.h"
#include "x11_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

namespace vokrel::test {
namespace {

constexpr int FrameWidth = 592, FrameHeight = 512;

// A picture saved by vokrel-headless, as RGB.
Grab ReadScreenshot(const std::string& path) {
    const std::string bytes = [&] {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    Grab frame;
    if (bytes.size() != 118u + FrameWidth * FrameHeight) return frame;
    frame.width = FrameWidth;
    frame.height = FrameHeight;
    for (size_t i = 0; i < size_t(FrameWidth * FrameHeight); ++i) {
        const auto* entry = reinterpret_cast<const uint8_t*>(bytes.data() + 54 + 4 * uint8_t(bytes[118 + i]));
        frame.pixels.push_back(uint32_t(entry[2]) << 16 | uint32_t(entry[1]) << 8 | entry[0]);
    }
    return frame;
}

// Where in the window the frame lies (the video window sits below the toolbar), and how far from
// it the window is: the size of the box around all differing pixels.
struct Match {
    int x = 0, y = 0;
    int boxWidth = FrameWidth, boxHeight = FrameHeight;
};

Match Compare(const Grab& window, const Grab& frame) {
    Match best;
    int fewest = INT32_MAX;
    for (int oy = 0; oy + FrameHeight <= window.height && oy < 100; ++oy) {
        for (int ox = 0; ox + FrameWidth <= window.width && ox < 8; ++ox) {
            int differing = 0;
            for (int y = 0; y < FrameHeight && differing < fewest; y += 3) {
                for (int x = 0; x < FrameWidth; x += 3)
                    differing += window.At(ox + x, oy + y) != frame.At(x, y);
            }
            if (differing < fewest) {
                fewest = differing;
                best.x = ox;
                best.y = oy;
            }
        }
    }
    int left = FrameWidth, top = FrameHeight, right = -1, bottom = -1;
    for (int y = 0; y < FrameHeight; ++y) {
        for (int x = 0; x < FrameWidth; ++x) {
            if (window.At(best.x + x, best.y + y) == frame.At(x, y)) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    best.boxWidth = right < 0 ? 0 : right - left + 1;
    best.boxHeight = bottom < 0 ? 0 : bottom - top + 1;
    return best;
}

// Equal but for the blinking cursor: at most one character cell differs.
bool ShowsFrame(const Match& match) {
    return match.boxWidth <= 16 && match.boxHeight <= 32;
}

class WindowTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(x.Connected()) << "no X server: run the suite under xvfb-run";
        for (const auto& entry : std::filesystem::directory_iterator(VOKREL_RUN_DIR))
            std::filesystem::copy(entry.path(), dir.path() / entry.path().filename());
    }

    // The firmware's picture after `type` was typed, as vokrel-headless makes it.
    // Its text, read with the firmware's font, into `text` if given.
    Grab Reference(const std::string& type, fwtest::ScreenText* text = nullptr) {
        TempDir reference;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            std::filesystem::copy(entry.path(), reference.path() / entry.path().filename());
        std::vector<std::string> args = {"--dir", reference.str(), "--seconds", "6", "--screenshot"};
        if (!type.empty()) args.insert(args.end(), {"--type", type});
        EXPECT_EQ(RunTool("vokrel-headless", args).exitCode, 0);
        if (text) *text = fwtest::TextFromScreenshot(fwtest::Font(), ReadBytes(reference / "screen.bmp"));
        return ReadScreenshot(reference / "screen.bmp");
    }

    // Waits until the window shows `frame` (but for the cursor); the last comparison.
    Match WaitForFrame(Window window, const Grab& frame, double seconds = 15) {
        Match match;
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        do {
            match = Compare(x.GrabWindow(window), frame);
            if (ShowsFrame(match)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        } while (std::chrono::steady_clock::now() < end);
        return match;
    }

    // The program's window once it shows the firmware's start screen; 0 when it does not.
    Window StartScreen() {
        const Window window = x.WaitForWindow("Vokrel");
        return window != 0 && ShowsFrame(WaitForFrame(window, Reference(""))) ? window : 0;
    }

    // Clicks the toolbar button `buttons` on from the debugger's and waits for the window it opens.
    Window OpenFromToolbar(Window window, int buttons, const std::string& title) {
        const int debugger = DebuggerButtonX(window);
        if (debugger < 0) return 0;
        x.Click(window, debugger + 40 * buttons, 18); // the buttons are 40 pixels wide
        return x.WaitForWindow(title, 10);
    }

    // The middle of the debugger's button: the toolbar's first one with the red of its ladybird
    // (-1 when there is none).
    int DebuggerButtonX(Window window) {
        const Grab toolbar = x.GrabWindow(window);
        int sumX = 0, count = 0, firstX = -1;
        for (int px = 0; px < toolbar.width; ++px) {
            for (int py = 0; py < 36; ++py) {
                const uint32_t p = toolbar.At(px, py);
                const bool red = (p >> 16 & 0xFF) > 170 && (p >> 8 & 0xFF) < 90 && (p & 0xFF) < 90;
                if (!red || (firstX >= 0 && px > firstX + 30)) continue;
                if (firstX < 0) firstX = px;
                sumX += px;
                ++count;
            }
        }
        return count > 10 ? sumX / count : -1;
    }

    Program Start(std::vector<std::string> args = {}) {
        args.insert(args.begin(), {"--dir", dir.str()});
        return Program(std::string(VOKREL_BIN_DIR) + "/vokrel", args);
    }

    X11Session x;
    TempDir dir;
};

TEST_F(WindowTest, ShowsTheFrameTakesKeysResetsAndCloses) {
    const Grab boot = Reference("");
    const Grab help = Reference("help\n"); // xdotool types lower case letters
    Program vokrel = Start();
    const Window window = x.WaitForWindow("Vokrel");
    ASSERT_NE(window, 0u);

    Match match = WaitForFrame(window, boot);
    ASSERT_TRUE(ShowsFrame(match)) << "the picture differs in a box of " << match.boxWidth << " x "
                                   << match.boxHeight;
    EXPECT_GT(match.y, 20) << "the picture lies below the toolbar";

    x.Keys(window, "h e l p Return");
    match = WaitForFrame(window, help);
    EXPECT_TRUE(ShowsFrame(match)) << "the help text: a box of " << match.boxWidth << " x "
                                   << match.boxHeight;

    x.Keys(window, "F9");
    match = WaitForFrame(window, boot);
    EXPECT_TRUE(ShowsFrame(match)) << "after F9 the start screen again";

    const auto asked = std::chrono::steady_clock::now();
    x.RequestClose(window);
    EXPECT_EQ(vokrel.Wait(2), 0) << "the close box ends the program with status 0 within 2 s";
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(2));
}

// The host layout of the X server for the length of a test; US again after it.
struct HostLayout {
    explicit HostLayout(const char* layout) { EXPECT_EQ(RunAndWait({"setxkbmap", layout}), 0) << layout; }
    ~HostLayout() { RunAndWait({"setxkbmap", "us"}); }
};

TEST_F(WindowTest, TheHostsOwnKeysTypeWhatTheySayOnUsAndGermanLayouts) {
    const Grab boot = Reference("");
    const Grab mem = Reference("mem 19e0\n");
    for (const char* layout : {"us", "de"}) {
        SCOPED_TRACE(layout);
        HostLayout host(layout);
        Program vokrel = Start();
        const Window window = x.WaitForWindow("Vokrel");
        ASSERT_NE(window, 0u);
        ASSERT_TRUE(ShowsFrame(WaitForFrame(window, boot)));
        // The window's own keys and the function keys type nothing; Ctrl+Shift+K twice is the
        // mapping switched and back.
        x.FastKeys(window, "F1 F2 F3 F4 F6 F7 F10 ctrl+shift+k ctrl+shift+k", 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ASSERT_TRUE(ShowsFrame(WaitForFrame(window, boot))) << "nothing reached the guest";
        // Each key pressed and let go at once, 10 ms apart, as the layout has them: on a German
        // keyboard the key labelled Y and Z swap places, and the digits are where they are.
        x.FastKeys(window, "m e m space 1 9 e 0 Return", 10);
        const Match match = WaitForFrame(window, mem);
        EXPECT_TRUE(ShowsFrame(match)) << "mem 19e0: a box of " << match.boxWidth << " x " << match.boxHeight;
        x.RequestClose(window);
        EXPECT_EQ(vokrel.Wait(5), 0);
    }
}

TEST_F(WindowTest, TypingAtTenMillisecondsAKeyLosesNothing) {
    const std::string text = "helpabcdefgh 0123456789 ijklmnopqrstuvwxyz";
    const Grab typed = Reference(text);
    Program vokrel = Start();
    const Window window = x.WaitForWindow("Vokrel");
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(ShowsFrame(WaitForFrame(window, Reference(""))));
    x.Type(window, text, 10);
    const Match match = WaitForFrame(window, typed);
    EXPECT_TRUE(ShowsFrame(match)) << "a box of " << match.boxWidth << " x " << match.boxHeight;
}

TEST_F(WindowTest, APastedLineOfAccentedLettersAndAltGrSymbolsReadsBackExactly) {
    const std::string text = "áéíóöőúüű ÁÉÍÓÖŐÚÜŰ \\|[]{}@~^<>#&;$*`";
    const Grab typed = Reference(text);
    dir.Write("clipboard.txt", text);
    // xclip owns the clipboard in the foreground until it is killed.
    Program clipboard(VOKREL_XCLIP,
                      {"-quiet", "-selection", "clipboard", "-i", dir.str() + "/clipboard.txt"});
    Program vokrel = Start();
    const Window window = x.WaitForWindow("Vokrel");
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(ShowsFrame(WaitForFrame(window, Reference(""))));
    x.FastKeys(window, "ctrl+shift+v", 10);
    const Match match = WaitForFrame(window, typed, 20);
    EXPECT_TRUE(ShowsFrame(match)) << "a box of " << match.boxWidth << " x " << match.boxHeight;
}

TEST_F(WindowTest, F11CoversTheScreenWithThePictureBetweenBlackBars) {
    const Grab boot = Reference("");
    Program vokrel = Start();
    const Window window = x.WaitForWindow("Vokrel");
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(ShowsFrame(WaitForFrame(window, boot)));
    int left = 0, top = 0, width = 0, height = 0;
    x.Geometry(window, left, top, width, height);
    const int windowedWidth = width, windowedHeight = height;

    x.Keys(window, "F11");
    int screenWidth = 0, screenHeight = 0;
    x.RootSize(screenWidth, screenHeight);
    for (int i = 0; i < 50 && (width != screenWidth || height != screenHeight); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        x.Geometry(window, left, top, width, height);
    }
    ASSERT_EQ(width, screenWidth);
    ASSERT_EQ(height, screenHeight);
    // 1280 x 1024: the picture is 1184 x 1024 with bars of 48 pixels, every frame pixel doubled.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const Grab full = x.GrabWindow(window);
    ASSERT_EQ(full.width, 1280);
    EXPECT_EQ(full.At(10, 500), 0u) << "left bar";
    EXPECT_EQ(full.At(1270, 500), 0u) << "right bar";
    int differing = 0;
    for (int y = 0; y < FrameHeight; y += 4) {
        for (int x0 = 0; x0 < FrameWidth; x0 += 4) differing += full.At(48 + 2 * x0, 2 * y) != boot.At(x0, y);
    }
    EXPECT_LT(differing, 20) << "the stretched picture (only the cursor may blink)";

    x.Keys(window, "F11");
    for (int i = 0; i < 50 && width != windowedWidth; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        x.Geometry(window, left, top, width, height);
    }
    EXPECT_EQ(width, windowedWidth);
    EXPECT_EQ(height, windowedHeight);
}

TEST_F(WindowTest, AMissingSettingsFileIsReportedAndTheMachineRunsOn) {
    std::filesystem::remove(dir.path() / "emu.ini");
    Program vokrel = Start();
    const Window box = x.WaitForWindow("LoadConfig");
    ASSERT_NE(box, 0u) << "the LoadConfig box";
    x.Keys(box, "Return");
    const Window window = x.WaitForWindow("Vokrel");
    EXPECT_NE(window, 0u) << "the main window after the box";
    x.RequestClose(window);
    EXPECT_EQ(vokrel.Wait(5), 0);
}

// The debugger's dialog as a user meets it: its controls are found from their places in dialog
// units, scaled by the dialog's size as it stands on the screen.
class DebugDialogOnScreen {
public:
    DebugDialogOnScreen(X11Session& x, Window dialog) : x_(x), dialog_(dialog) {
        int left = 0, top = 0;
        x_.Geometry(dialog_, left, top, width_, height_);
    }
    // Clicks the middle of a control placed at (x, y) with the size given, in dialog units.
    void Click(double x, double y, double width, double height) {
        x_.Click(dialog_, int((x + width / 2) * width_ / 365), int((y + height / 2) * (height_ - 132) / 180));
    }
    void Keys(const std::string& keys) { x_.Keys(dialog_, keys); }
    // Dark pixels in the status box: a few for "Emuláció fut...", many for a stopped machine.
    int StatusInk() {
        const Grab grab = x_.GrabWindow(dialog_);
        int ink = 0;
        for (int y = 80 * (height_ - 132) / 180; y < 148 * (height_ - 132) / 180 && y < grab.height; ++y) {
            for (int x = 7 * width_ / 365 + 4; x < 358 * width_ / 365 - 4 && x < grab.width; ++x) {
                const uint32_t p = grab.At(x, y);
                ink += ((p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF)) < 200;
            }
        }
        return ink;
    }

private:
    X11Session& x_;
    Window dialog_;
    int width_ = 0, height_ = 0;
};

TEST_F(WindowTest, TheDebuggerStopsAtABreakpointInTheFirmware) {
    Program vokrel = Start();
    const Window window = StartScreen();
    ASSERT_NE(window, 0u);
    const Window debug = OpenFromToolbar(window, 0, "Debug");
    ASSERT_NE(debug, 0u);
    DebugDialogOnScreen dialog(x, debug);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const int running = dialog.StatusInk();

    dialog.Click(194, 158, 50, 14); // Stop
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const int stopped = dialog.StatusInk();
    ASSERT_GT(stopped, 3 * running) << "the stopped machine's state is shown";

    // The firmware's 50 Hz tick enters at 0038h: armed there, Run comes back at once.
    dialog.Click(16, 43, 10, 13); // the check box
    dialog.Click(39, 23, 44, 13); // the address field
    dialog.Keys("ctrl+a 3 8");
    dialog.Click(45, 158, 50, 14); // Run
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    const int hit = dialog.StatusInk();
    EXPECT_GT(hit, 3 * running) << "the breakpoint hit";

    // Disarmed, Run runs on.
    dialog.Click(16, 43, 10, 13);
    dialog.Click(45, 158, 50, 14);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_LT(dialog.StatusInk(), 2 * running + 10) << "running";

    x.RequestClose(window);
    EXPECT_EQ(vokrel.Wait(5), 0);
}

TEST_F(WindowTest, ASignalEndsTheProgramWhileTheDebuggerHoldsTheMachine) {
    // A snapshot of the firmware with its breakpoint armed where it stands: restored at the start,
    // it holds the machine at once.
    ASSERT_EQ(RunTool("vokrel-headless",
                      {"--dir", dir.str(), "--seconds", "1", "--save-snapshot", dir / "held.snap"})
                  .exitCode,
              0);
    std::vector<uint8_t> snapshot = ReadBytes(dir / "held.snap");
    ASSERT_TRUE(ArmSnapshotBreakpoint(snapshot));
    dir.Write("held.snap", snapshot);
    Program vokrel = Start({dir / "held.snap"});
    ASSERT_NE(x.WaitForWindow("Debug", 15), 0u) << "the breakpoint holds the machine";
    ASSERT_EQ(::kill(vokrel.Pid(), SIGTERM), 0);
    EXPECT_EQ(vokrel.Wait(2), 143) << "SIGTERM ends it as the close box does, within 2 s";
}

// Pixels of the band that marks the current instruction in the developer's disassembly.
int PcBandPixels(const Grab& grab) {
    int band = 0;
    for (int y = 0; y < grab.height; ++y)
        for (int x = 0; x < grab.width; ++x) band += (grab.At(x, y) & 0xFFFFFF) == 0xFFF1A8;
    return band;
}

TEST_F(WindowTest, TheDevelopersDebuggerStopsStepsAndRunsByItsOwnKeys) {
    Program vokrel = Start();
    const Window window = StartScreen();
    ASSERT_NE(window, 0u);
    ASSERT_NE(OpenFromToolbar(window, 0, "Debug"), 0u);
    const Window developer = x.WaitForWindow("Hibakereső", 10);
    ASSERT_NE(developer, 0u);
    const Window debug = x.WaitForWindow("Debug", 10);
    DebugDialogOnScreen dialog(x, debug);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(PcBandPixels(x.GrabWindow(developer)), 0) << "running: no instruction marked";
    const int running = dialog.StatusInk();
    EXPECT_GT(running, 0) << "the dialog is in view beside the developer's window";

    x.Keys(developer, "shift+F5"); // stop
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const int marked = PcBandPixels(x.GrabWindow(developer));
    EXPECT_GT(marked, 1000) << "the current instruction is marked";
    EXPECT_GT(dialog.StatusInk(), 3 * running) << "the dialog shows the same stop";

    x.Keys(developer, "F11 F10"); // step into, step over
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_GT(PcBandPixels(x.GrabWindow(developer)), 1000) << "still held after the steps";

    x.Keys(developer, "F5"); // run
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(PcBandPixels(x.GrabWindow(developer)), 0) << "running again";
    EXPECT_LT(dialog.StatusInk(), 2 * running + 10) << "the dialog shows it running";

    x.RequestClose(window);
    EXPECT_EQ(vokrel.Wait(5), 0);
}

TEST_F(WindowTest, TheGameCardMovedOnTheSlotPageAndSavedStaysWithTheSdInterface) {
    Program vokrel = Start();
    const Window window = StartScreen();
    ASSERT_NE(window, 0u);
    const Window dialog = OpenFromToolbar(window, 1, "Beállítások");
    ASSERT_NE(dialog, 0u);
    // From the page tabs, which have the focus, to the Slot page; through its controls (the SD
    // interface's slot, ROM, its button, the three boxes) to the GameCard's slot: its last choice,
    // "3. slot". On through the GameCard's ROM, button and box to "Beállítások mentése", ticked; OK.
    x.Keys(dialog, "Right Tab Tab Tab Tab Tab Tab Tab End Tab Tab Tab Tab space Return");
    const Window saved = x.WaitForWindow("Beállítások", 10, dialog);
    ASSERT_NE(saved, 0u) << "the box that says the settings were saved";
    x.Keys(saved, "Return");
    EXPECT_NE(x.WaitForWindow("Vokrel – Beállítások alkalmazva, újraindítva", 10), 0u) << "the title's note";

    const std::string emuIni = dir.Read("emu.ini");
    EXPECT_NE(emuIni.find("\nGameCardSlot = 3\r\n"), std::string::npos) << emuIni;
    for (const char* kept :
         {"\nSDslotnum = 1\n", "\nSDiomemROM = vokrel-sd.rom\n", "\nGameCardROM = vokrel-gamecard.rom\n"})
        EXPECT_NE(emuIni.find(kept), std::string::npos) << kept << " is gone:\n" << emuIni;

    // The firmware's start screen as the saved settings make it, after the reset and after a
    // start anew.
    fwtest::ScreenText text;
    const Grab moved = Reference("", &text);
    const auto shows = [&](const std::string& line) {
        return std::find(text.begin(), text.end(), line) != text.end();
    };
    EXPECT_TRUE(shows("GameCard: 3. slot"));
    EXPECT_TRUE(shows("SD illesztő: 1. slot"));
    Match match = WaitForFrame(window, moved);
    EXPECT_TRUE(ShowsFrame(match)) << "the machine was reset with the GameCard in slot 3: a box of "
                                   << match.boxWidth << " x " << match.boxHeight;
    x.RequestClose(window);
    ASSERT_EQ(vokrel.Wait(5), 0);

    Program again = Start();
    const Window restarted = x.WaitForWindow("Vokrel");
    ASSERT_NE(restarted, 0u);
    match = WaitForFrame(restarted, moved);
    EXPECT_TRUE(ShowsFrame(match)) << "started again, both cards are there: a box of " << match.boxWidth
                                   << " x " << match.boxHeight;
    x.RequestClose(restarted);
    EXPECT_EQ(again.Wait(5), 0);
}

TEST_F(WindowTest, StartedFromTheMenuItFillsAPerUserDirectoryAndKeepsWhatIsThere) {
    TempDir home;
    std::filesystem::create_directories(home.path() / "vokrel");
    home.Write("vokrel/emu.ini", "SysLowROMfile = mine.rom\n");
    ::setenv("XDG_DATA_HOME", home.str().c_str(), 1);
    Program vokrel(std::string(VOKREL_BIN_DIR) + "/vokrel", {"--user-dir"});
    ::unsetenv("XDG_DATA_HOME");
    // The user's own emu.ini names a ROM that is not there: its box shows it was read.
    const Window box = x.WaitForWindow(home / "vokrel/mine.rom");
    EXPECT_NE(box, 0u);
    for (const char* name :
         {"vokrel-sys-low.rom", "vokrel-sys-high.rom", "vokrel-ext.rom", "vokrel-demo.img"})
        EXPECT_TRUE(std::filesystem::exists(home.path() / "vokrel" / name)) << name;
    EXPECT_EQ(home.Read("vokrel/emu.ini"), "SysLowROMfile = mine.rom\n");
    const Window window = x.WaitForWindow("Vokrel");
    ASSERT_NE(window, 0u);
    x.RequestClose(window);
    EXPECT_EQ(vokrel.Wait(5), 0);
}

} // namespace
} // namespace vokrel::test
