// A running desktop program in process: the main window over a machine that boots our firmware
// from a copy of the ready-made run directory, with the Qt host, frame sink and pointer, no sound
// device and a made-up list of host drives.
#pragma once

#include "core/machine.h"
#include "core/settings_file.h"
#include "platform/qt/qt_frame_sink.h"
#include "platform/qt/qt_host.h"
#include "platform/qt/qt_pointer.h"
#include "support/temp_dir.h"
#include "ui/file_chooser.h"
#include "ui/main_window.h"
#include "ui/video_view.h"

#include "gui_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace vokrel::test {

inline SdCardDialog::DriveLists MadeUpDrives() {
    return {[] {
                return std::vector<DriveChoice>{{0, "Fixed hard disk", false},
                                                {1, "Removable media", true},
                                                {12, "Removable media", true}};
            },
            [] {
                return std::vector<DriveChoice>{{0, "rendszer (sda1, 100 GB)", false},
                                                {1, "KARTYA (sdb1, 7.5 GB)", true}};
            }};
}

// Frame pixels that the video window does not show as a sharp block of their palette colour:
// `scale` x `scale` pixels, times the screen's device pixel ratio (the suite runs once more with
// QT_SCALE_FACTOR=2), sampled over the picture.
inline int DifferingPixels(VideoView& view, const PresentedFrame& frame, int scale = 1) {
    const QImage shown = view.grab(view.contentsRect()).toImage();
    const int ratio = int(shown.devicePixelRatio()) * scale;
    EXPECT_EQ(shown.size(), QSize(592, 512) * ratio);
    int differing = 0;
    for (int y = 0; y < 512; y += 7) {
        for (int x = 0; x < 592; x += 5) {
            const auto& entry = frame.info.palette[frame.pixels[size_t(y * 592 + x)]];
            for (int dy = 0; dy < ratio; ++dy) {
                for (int dx = 0; dx < ratio; ++dx)
                    differing +=
                        shown.pixel(x * ratio + dx, y * ratio + dy) != qRgb(entry[2], entry[1], entry[0]);
            }
        }
    }
    return differing;
}

class DesktopFixture : public testing::Test {
protected:
    void SetUp() override {
        PrepareDirectory();
        Start();
    }

    // The start directory: our firmware's, unless a fixture runs a program of its own.
    virtual void PrepareDirectory() {
        for (const auto& entry : std::filesystem::directory_iterator(VOKREL_RUN_DIR))
            std::filesystem::copy(entry.path(), dir.path() / entry.path().filename());
    }
    // Whether the guest draws a picture to wait for at the start.
    virtual bool DrawsAPicture() const { return true; }

    // Builds the window the way the program entry does, after any change to the start directory.
    void Start() {
        m = std::make_unique<Machine>();
        m->platform.host = &host;
        m->platform.frames = &frames;
        m->platform.pointer = &pointer;
        m->platform.audio = audio;
        ClearSocketSettings(m->settings);
        m->StartDirectory = dir.str();
        LoadConfig(*m);
        window = std::make_unique<MainWindow>(
            *m, MainWindow::Services{host, frames, pointer, files, MadeUpDrives()});
        window->show();
        if (DrawsAPicture()) {
            ASSERT_TRUE(WaitFor([&] { return window->Video().FramesShown() > 0; })) << "no picture";
        }
    }

    void TearDown() override { window.reset(); }

    // Stops the machine in the debugger and waits until the emulation thread is held.
    void Hold() {
        bool held = false;
        host.SetDebuggerStopHandler([&held] { held = true; });
        DebuggerRequestStop(*m);
        ASSERT_TRUE(WaitFor([&] { return held; })) << "the machine did not stop";
        host.SetDebuggerStopHandler(nullptr);
    }

    TempDir dir;
    QtHost host;
    QtFrameSink frames;
    QtPointer pointer;
    FileChooser files;
    AudioOutput* audio = nullptr; // a sound device for the machine, set before Start
    std::unique_ptr<Machine> m;
    std::unique_ptr<MainWindow> window;
};

} // namespace vokrel::test
