// The video window: shows the newest frame the emulation thread presented, as 592 x 512 sharp
// pixels at one, two or three times that size (scaled by the screen's device pixel ratio too,
// nearest neighbour) inside a sunken edge, or in full screen stretched to the largest 592:512
// picture that fits (or its largest whole-number multiple that fits), between black bars. In full
// screen, where the window title is hidden, it shows the title's note over the picture. The
// cursor over the picture feeds the GameCard's mouse.
#pragma once

#include "platform/frame_format.h"
#include "video/scaler.h"

#include <QFrame>
#include <QImage>

#include <array>
#include <memory>
#include <vector>

namespace vokrel {

class QtFrameSink;
class QtPointer;

class VideoView : public QFrame {
    Q_OBJECT
public:
    VideoView(QtFrameSink& frames, QtPointer& pointer, QWidget* parent = nullptr);

    void SetFullScreen(bool full);
    bool FullScreen() const { return full_; }

    // The windowed picture at `scale` (1..3) times 592 x 512.
    void SetScale(int scale);
    int Scale() const { return scale_; }

    // Full screen at whole-number multiples only.
    void SetWholeScaling(bool whole);
    bool WholeScaling() const { return whole_; }

    // A note over the full-screen picture; empty for none.
    void SetNote(const QString& note);
    const QString& Note() const { return note_; }

    // The geometry of the stretched picture in device pixels (full screen only).
    const ScaledGeometry& Geometry() const { return geometry_; }

    // Frames shown so far that differed from the one before (for tests and measurements).
    uint64_t FramesShown() const { return framesShown_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void Fit();
    void FrameReady();
    void Render();
    void Track(QMouseEvent* event);

    QtFrameSink& frames_;
    QtPointer& pointer_;
    bool full_ = false;
    int scale_ = 1;
    bool whole_ = false;
    bool blocks_ = false; // the full-screen picture is a whole multiple, drawn as even blocks
    QString note_;
    ScaledGeometry geometry_;
    std::vector<uint8_t> scaled_; // the stretched frame's colour indices, rows packed
    // What the picture shows now: a copy of the last frame that was drawn, to skip unchanged ones.
    std::unique_ptr<std::array<uint8_t, FrameBufferSize>> shown_;
    FrameBitmapInfo shownInfo_{};
    QImage image_; // the picture as RGB, 592 x 512 or the stretched size
    uint64_t framesShown_ = 0;
};

} // namespace vokrel
