#pragma once

#include "Explore.h"
#include "ViewHistory.h"

#include <QObject>
#include <QPoint>

#include <functional>
#include <optional>

class QAction;
class QMenu;
class TForm1;

namespace mb {

class PictureGestures;

// Exploring the picture with the mouse and the keyboard: gestures on the picture (drag, wheel,
// double click, the point under the pointer), the view history with "Zurück" and "Vor" in the menu
// "Ansicht" and on the mouse's back and forward buttons, F5 for Start and Return for the focused
// button. The plane maths and the history are values of the navigation library; this maps the
// window's events onto them and runs Start.
class Exploring : public QObject {
public:
    explicit Exploring(TForm1 *form);

    QMenu *Ansicht1;
    QAction *Zurueck1, *Vor1;
    void Zurueck1Click(QObject *sender);
    void Vor1Click(QObject *sender);
    void startKeyPressed(QObject *sender); // F5

    PictureGestures *pictureGestures() const { return m_gestures; }
    const ViewHistory &viewHistory() const { return m_history; }
    // The extended grid of the picture shown, once a screen render has completed or been stopped.
    const std::optional<PictureGrid> &pictureGrid() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void dropPendingWheel();
    void pictureRendering();
    void pictureRendered();
    void pictureStopped();
    void startCompleted();
    void recordView();
    void startFromGesture();
    void pictureRectangle(const PixelRect &rect);
    void pictureWheel(QPoint pixel, int notches);
    void pictureWheelSettled();
    void pictureDoubleClick(QPoint pixel);
    QString picturePoint(QPoint pixel) const;
    void restoreView(bool forward);
    void updateHistoryActions();

    TForm1 *m_form;
    bool m_drawn = false;        // a screen render drew the picture shown (completed or stopped)
    bool m_wheelPending = false; // the fields hold wheel notches not yet drawn
    int m_wheelNotches = 0;      // their sum, forward positive
    ViewHistory m_history;
    PictureGestures *m_gestures = nullptr;
};

} // namespace mb
