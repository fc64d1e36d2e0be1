/*
 * Shows the emulator's frames: each one is a buffer of colour indices plus a 16-entry palette,
 * read from QtFrameSink. FrameReady copies a frame only when its pixels or palette differ from the
 * one shown. Render turns the indices into an RGB QImage; in full screen without whole-multiple
 * blocks, it first stretches them with ScaleFrame to the size Fit worked out. paintEvent draws
 * that image. SetFullScreen, SetWholeScaling, full-screen resizes and windowed SetScale all reach
 * Fit, which recomputes the full-screen geometry in device pixels and renders again. Mouse events
 * are passed to QtPointer as coordinates measured from the picture area.
 */
#include "ui/video_view.h"

#include "platform/qt/qt_frame_sink.h"
#include "platform/qt/qt_pointer.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vokrel {

namespace {

// The edge is counted on both sides when the windowed size is fixed.
constexpr int PictureEdgeWidth = 2; // the sunken edge around the windowed picture

// The 16 palette entries (blue, green, red, 0) as RGB values.
std::array<QRgb, 16> Colours(const FrameBitmapInfo& info) {
    std::array<QRgb, 16> colours{};
    for (size_t i = 0; i < colours.size(); ++i) {
        const auto& entry = info.palette[i];
        // Palette entries are stored blue, green, red, so indices 2, 1, 0 reorder them for qRgb.
        colours[i] = qRgb(entry[2], entry[1], entry[0]);
    }
    return colours;
}

void Convert(const uint8_t* indices, int width, int height, const std::array<QRgb, 16>& colours,
             QImage& image) {
    // A new image is allocated only when the size changes; frames of the same size reuse its
    // memory.
    if (image.width() != width || image.height() != height)
        image = QImage(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        const uint8_t* source = indices + size_t(y) * size_t(width);
        // Masking with 15 keeps any byte inside the 16-colour table.
        for (int x = 0; x < width; ++x) line[x] = colours[source[x] & 15];
    }
}

} // namespace

VideoView::VideoView(QtFrameSink& frames, QtPointer& pointer, QWidget* parent)
    : QFrame(parent), frames_(frames), pointer_(pointer),
      shown_(std::make_unique<std::array<uint8_t, FrameBufferSize>>()) {
    setObjectName("video");
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    // Every paint covers the whole widget (the edge and picture, or the bars and picture), so Qt
    // need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // This sets the windowed frame and fixed size before the first Render.
    SetFullScreen(false);
    connect(&frames_, &QtFrameSink::frameReady, this, &VideoView::FrameReady);
    // Only the palette is taken here; the pixels stay zero until a frame that differs arrives.
    shownInfo_ = frames_.Current().info;
    Render();
}

void VideoView::SetFullScreen(bool full) {
    full_ = full;
    if (full) {
        setFrameStyle(QFrame::NoFrame);
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    } else {
        setFrameStyle(QFrame::Panel | QFrame::Sunken);
        setLineWidth(PictureEdgeWidth);
        // At scale 2 this gives 592 * 2 + 4 = 1188 by 512 * 2 + 4 = 1028.
        setFixedSize(FrameWidth * scale_ + 2 * PictureEdgeWidth, FrameHeight * scale_ + 2 * PictureEdgeWidth);
        // Windowed mode has no stretched geometry, so Geometry() reads empty there.
        geometry_ = {};
    }
    Fit();
}

void VideoView::SetScale(int scale) {
    // Out-of-range requests are pinned, so 0 becomes 1 and 5 becomes 3.
    scale_ = std::clamp(scale, 1, 3);
    // In full screen the scale is only stored; it takes effect when the window returns.
    if (!full_) SetFullScreen(false);
}

void VideoView::SetWholeScaling(bool whole) {
    whole_ = whole;
    Fit();
}

void VideoView::SetNote(const QString& note) {
    if (note == note_) return;
    note_ = note;
    // The windowed picture never paints the note, so only full screen needs a repaint.
    if (full_) update();
}

void VideoView::FrameReady() {
    const PresentedFrame& frame = frames_.Current();
    // A palette change alone still counts as a new frame.
    if (std::memcmp(frame.pixels.data(), shown_->data(), shown_->size()) == 0 &&
        frame.info.palette == shownInfo_.palette)
        return;
    std::memcpy(shown_->data(), frame.pixels.data(), shown_->size());
    shownInfo_ = frame.info;
    ++framesShown_;
    Render();
    // In windowed mode only the contents are repainted, leaving the sunken edge alone.
    update(full_ ? rect() : contentsRect());
}

void VideoView::Render() {
    const auto colours = Colours(shownInfo_);
    // Whole multiples are drawn from the picture itself: painting it k times larger without
    // smoothing makes even k x k blocks.
    if (!full_ || blocks_) {
        Convert(shown_->data(), FrameWidth, FrameHeight, colours, image_);
        image_.setDevicePixelRatio(1);
        return;
    }
    // Before Fit has a non-empty geometry, nothing is rendered and the last image stays.
    if (geometry_.ScaledWidth <= 0 || geometry_.ScaledHeight <= 0) return;
    ScaleFrame(shown_->data(), scaled_.data(), FrameWidth, FrameHeight, geometry_.ScaledWidth,
               geometry_.ScaledHeight);
    Convert(scaled_.data(), geometry_.ScaledWidth, geometry_.ScaledHeight, colours, image_);
    // The ratio makes the image's logical size ScaledWidth / ratio, the same as the picture
    // rectangle in paintEvent, so each pixel lands on one device pixel.
    image_.setDevicePixelRatio(devicePixelRatioF());
}

// The full-screen picture's place, laid out in device pixels so that every screen pixel is used.
void VideoView::Fit() {
    if (full_) {
        const qreal ratio = devicePixelRatioF();
        const int32_t w = int32_t(std::lround(width() * ratio));
        // For example, 1280 x 720 logical pixels at ratio 1.5 give 1920 x 1080 device pixels.
        const int32_t h = int32_t(std::lround(height() * ratio));
        geometry_ = whole_ ? FitWholeGeometry(w, h) : FitVideoGeometry(w, h);
        // A screen smaller than the picture gets it stretched, whole multiples asked for or not.
        blocks_ =
            whole_ && geometry_.ScaledWidth % FrameWidth == 0 && geometry_.ScaledHeight % FrameHeight == 0;
        // The buffer holds one index per device pixel of the stretched picture, and is empty when
        // blocks are drawn.
        scaled_.assign(blocks_ ? 0
                               : size_t(std::max(0, geometry_.ScaledWidth)) *
                                     size_t(std::max(0, geometry_.ScaledHeight)),
                       0);
    }
    Render();
    update();
}

void VideoView::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    // The windowed size is fixed, so only full screen needs refitting after a resize.
    if (full_) Fit();
}

void VideoView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!full_) {
        drawFrame(&painter);
        // Scaled by the window's size and the device pixel ratio without smoothing: sharp pixels.
        painter.drawImage(contentsRect(), image_);
        return;
    }
    const qreal ratio = devicePixelRatioF();
    // The geometry is in device pixels; dividing by the ratio gives painter (logical) coordinates.
    const QRectF picture(geometry_.ScaledX / ratio, geometry_.ScaledY / ratio, geometry_.ScaledWidth / ratio,
                         geometry_.ScaledHeight / ratio);
    // Black bars beside, above and below the picture.
    painter.fillRect(QRectF(0, 0, picture.left(), height()), Qt::black);
    // The left and right bars span the full height; the top and bottom bars span only the
    // picture's width.
    painter.fillRect(QRectF(picture.right(), 0, width() - picture.right(), height()), Qt::black);
    painter.fillRect(QRectF(picture.left(), 0, picture.width(), picture.top()), Qt::black);
    painter.fillRect(QRectF(picture.left(), picture.bottom(), picture.width(), height() - picture.bottom()),
                     Qt::black);
    if (blocks_) {
        // In block mode the native-size image is scaled into the rectangle by a whole multiple;
        // otherwise the pre-stretched image is drawn at its own size.
        painter.drawImage(picture, image_);
    } else {
        painter.drawImage(picture.topLeft(), image_);
    }
    if (!note_.isEmpty()) {
        // The note in the top left corner, light on a dark band, as the title would show it.
        QFont font = painter.font();
        font.setPointSizeF(font.pointSizeF() * 1.5);
        painter.setFont(font);
        // The text's bounds are padded 12 pixels left and right and 6 pixels top and bottom.
        const QRect band = painter.fontMetrics().boundingRect(note_).adjusted(-12, -6, 12, 6);
        // This moves the band so that its top-left corner sits at (16, 16).
        const QRect at = band.translated(QPoint(16, 16) - band.topLeft());
        // An alpha of 180 lets the picture show faintly through the band.
        painter.fillRect(at, QColor(0, 0, 0, 180));
        painter.setPen(Qt::white);
        painter.drawText(at, Qt::AlignCenter, note_);
    }
}

void VideoView::Track(QMouseEvent* event) {
    // In full screen the origin is the widget's corner, bars included; in windowed mode it is
    // inside the 2-pixel edge, so a point at (2, 2) reports (0, 0).
    const QRect client = full_ ? rect() : contentsRect();
    const QPoint at = event->position().toPoint();
    if (client.contains(at)) {
        pointer_.Moved(at.x() - client.left(), at.y() - client.top());
    } else {
        pointer_.Left();
    }
}

void VideoView::mouseMoveEvent(QMouseEvent* event) {
    Track(event);
}

void VideoView::mousePressEvent(QMouseEvent* event) {
    Track(event);
    // Only the left and right buttons are reported, with true meaning left; other buttons still
    // update the position.
    if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton)
        pointer_.Button(event->button() == Qt::LeftButton, true);
}

void VideoView::mouseReleaseEvent(QMouseEvent* event) {
    Track(event);
    if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton)
        pointer_.Button(event->button() == Qt::LeftButton, false);
}

void VideoView::leaveEvent(QEvent* event) {
    // Leaving the widget always reports the pointer as gone, even when the last move was inside.
    pointer_.Left();
    QFrame::leaveEvent(event);
}

} // namespace vokrel
