#include "PictureGestures.h"

#include "Handler.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QToolTip>
#include <QWheelEvent>
#include <QWidget>

#include <algorithm>
#include <climits>
#include <cmath>

namespace mb {

namespace {

constexpr int wheelNotchAngle = 120; // eighths of a degree per notch of a common mouse wheel
constexpr int settleMilliseconds = 250;
constexpr int bandDash = 4; // pixels of each colour along the rubber band's frame

// The rubber band: a one-pixel frame of black and white dashes over the picture, so it shows over
// black, over white and over every colour of the schemes; inside it the picture shows through.
class RubberBand : public QWidget {
public:
    explicit RubberBand(QWidget *picture) : QWidget(picture)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QRect frame = rect().adjusted(0, 0, -1, -1);
        painter.setPen(QPen(Qt::black, 0));
        painter.drawRect(frame);
        QPen dashes(Qt::white, 0);
        dashes.setDashPattern({qreal(bandDash), qreal(bandDash)});
        painter.setPen(dashes);
        painter.drawRect(frame);
    }
};

} // namespace

PictureGestures::PictureGestures(QWidget *picture)
    : QObject(picture), m_picture(picture), m_band(new RubberBand(picture))
{
    m_band->hide();
    picture->setMouseTracking(true);
    picture->installEventFilter(this);
    m_settle.setSingleShot(true);
    m_settle.setInterval(settleMilliseconds);
    connect(&m_settle, &QTimer::timeout, this, [this] {
        // Not while an error box is up: its own event loop would start a render behind it.
        if (QApplication::activeModalWidget()) {
            m_settle.start();
            return;
        }
        if (wheelSettled)
            guarded([this] { wheelSettled(); });
    });
}

QPoint PictureGestures::pixelAt(QPointF position) const
{
    return {int(std::floor(position.x())), int(std::floor(position.y()))};
}

QPoint PictureGestures::clampedPixelAt(QPointF position) const
{
    const QPoint p = pixelAt(position);
    return {std::clamp(p.x(), 0, m_picture->width()), std::clamp(p.y(), 0, m_picture->height())};
}

void PictureGestures::moveDrag(QPoint pointer)
{
    const PixelRect r = heldRectangle(*m_anchor, pointer, m_picture->width(), m_picture->height());
    if (!isDragRectangle(r)) {
        m_band->hide();
        return;
    }
    // Drawn from pixel to pixel inclusive, so that both corner pixels lie on its frame.
    const QPoint topLeft(int(std::lround(r.left)), int(std::lround(r.top)));
    const QPoint bottomRight(int(std::lround(r.right)), int(std::lround(r.bottom)));
    m_band->setGeometry(QRect(topLeft, bottomRight));
    m_band->show();
}

void PictureGestures::endDrag()
{
    m_anchor.reset();
    m_band->hide();
    m_picture->releaseKeyboard();
}

void PictureGestures::showPoint(QPoint pixel, QPoint globalPosition)
{
    if (!pointText)
        return;
    if (pixel.x() < 0 || pixel.y() < 0 || pixel.x() >= m_picture->width() || pixel.y() >= m_picture->height()) {
        QToolTip::hideText();
        return;
    }
    QString text;
    guarded([&] { text = pointText(pixel); });
    QPoint at = globalPosition;
    if (m_anchor && m_band->isVisible()) {
        // During a drag the tip goes below the rubber band (above it near the screen's foot), so
        // that it never covers the rectangle being chosen.
        const QRect band(m_picture->mapToGlobal(m_band->geometry().topLeft()), m_band->size());
        const QScreen *screen = m_picture->screen();
        const int foot = screen ? screen->availableGeometry().bottom() : INT_MAX;
        at = QPoint(globalPosition.x(), band.bottom() + 4);
        if (band.bottom() + 100 > foot)
            at.setY(band.top() - 100);
    }
    QToolTip::showText(at, text, m_picture);
}

bool PictureGestures::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_picture)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (e->button() != Qt::LeftButton || !isActive() || m_anchor)
            return false;
        m_anchor = clampedPixelAt(e->position());
        // Esc reaches the picture while the drag lasts, wherever the focus is.
        m_picture->grabKeyboard();
        return true;
    }
    case QEvent::MouseMove: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (m_anchor)
            moveDrag(clampedPixelAt(e->position()));
        if (isActive())
            showPoint(pixelAt(e->position()), e->globalPosition().toPoint());
        return m_anchor.has_value();
    }
    case QEvent::MouseButtonRelease: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (e->button() != Qt::LeftButton || !m_anchor)
            return false;
        const PixelRect rect =
            heldRectangle(*m_anchor, clampedPixelAt(e->position()), m_picture->width(), m_picture->height());
        endDrag();
        if (isDragRectangle(rect) && isActive() && rectangleChosen)
            guarded([&] { rectangleChosen(rect); });
        return true;
    }
    case QEvent::MouseButtonDblClick: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (e->button() != Qt::LeftButton || !isActive() || !doubleClicked)
            return false;
        // The second press may have begun a drag; the double click replaces it.
        if (m_anchor)
            endDrag();
        const QPoint pixel = clampedPixelAt(e->position());
        guarded([&] { doubleClicked(pixel); });
        return true;
    }
    case QEvent::KeyPress: {
        auto *e = static_cast<QKeyEvent *>(event);
        if (!m_anchor)
            return false;
        if (e->key() == Qt::Key_Escape)
            endDrag();
        return true; // no other key acts while the drag lasts
    }
    case QEvent::Wheel: {
        auto *e = static_cast<QWheelEvent *>(event);
        if (!isActive() || m_anchor)
            return false;
        // Fine-grained wheels send parts of a notch; they count once they make up a whole one.
        m_wheelAngle += e->angleDelta().y();
        const int notches = m_wheelAngle / wheelNotchAngle;
        m_wheelAngle -= notches * wheelNotchAngle;
        if (notches != 0) {
            const QPoint pixel = clampedPixelAt(e->position());
            if (wheelTurned)
                guarded([&] { wheelTurned(pixel, notches); });
            m_settle.start();
        }
        e->accept();
        return true;
    }
    case QEvent::Leave:
        QToolTip::hideText();
        return false;
    default:
        return false;
    }
}

} // namespace mb
