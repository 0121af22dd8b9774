#pragma once

#include "Explore.h"

#include <QObject>
#include <QPoint>
#include <QTimer>

#include <functional>
#include <optional>

class QWidget;

namespace mb {

// Turns mouse input on the picture into gestures. A left-button drag shows a rubber band over the
// picture (a widget of its own, so the bitmap is never drawn into: a frame of black and white
// dashes, which shows over any colour), held to the picture's aspect ratio with its corner
// following the pointer; on release a rectangle of at least minimumDragPixels chooses its view,
// while Esc during the drag drops it. Wheel notches are reported one by one and once more after a short quiet
// spell, so that quick notches can share one render. A left double click chooses its pixel; the
// plane point under the pointer is shown as a tooltip. Nothing happens while `active` says the
// picture has no grid yet. Each callback runs inside the error-box wrapper.
class PictureGestures : public QObject {
public:
    explicit PictureGestures(QWidget *picture);

    std::function<bool()> active;
    std::function<void(const PixelRect &rect)> rectangleChosen;
    std::function<void(QPoint pixel, int notches)> wheelTurned; // forward (away from the user) positive
    std::function<void()> wheelSettled;
    std::function<void(QPoint pixel)> doubleClicked;
    std::function<QString(QPoint pixel)> pointText;

    // How long the wheel must rest before wheelSettled, in milliseconds.
    void setSettleDelay(int milliseconds) { m_settle.setInterval(milliseconds); }

    bool dragging() const { return m_anchor.has_value(); }
    QWidget *rubberBand() const { return m_band; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool isActive() const { return active && active(); }
    QPoint pixelAt(QPointF position) const;        // the pixel under a position, in the picture
    QPoint clampedPixelAt(QPointF position) const; // the same, held to the sample points 0..W, 0..H
    void moveDrag(QPoint pointer);
    void endDrag();
    void showPoint(QPoint pixel, QPoint globalPosition);

    QWidget *m_picture;
    QWidget *m_band;
    std::optional<QPoint> m_anchor;
    int m_wheelAngle = 0; // eighths of a degree not yet making up a whole notch
    QTimer m_settle;
};

} // namespace mb
