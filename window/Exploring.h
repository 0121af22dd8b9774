#pragma once

#include "Explore.h"
#include "ViewHistory.h"

#include <QImage>
#include <QObject>
#include <QPoint>
#include <QSize>
#include <QTimer>
#include <QTransform>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QEvent;
class QMenu;
class QShortcut;
class QWidget;
class TForm1;

namespace mb {

class LiveRun;
class PictureGestures;
class PictureMaths;
class ViewArithmetic;
struct BoundTexts;
class RunGuard;
enum class PanDirection;

// Where the pixels of a picture drawn from `from` at `fromSize` lie in one of `to` at `toSize`:
// computed from the exact bounds, so it holds at any depth; none where either has no extent. A
// throw: texts that do not read.
std::optional<QTransform> pictureMove(const BoundTexts &from, QSize fromSize, const BoundTexts &to, QSize toSize,
                                      NumberFormat format);
// A picture drawn from `texts` moved and scaled to a view `to` of `toSize`, white where it does not
// reach; none where the move cannot be told.
std::optional<QImage> movedPicture(const QImage &picture, const BoundTexts &texts, const BoundTexts &to, QSize toSize,
                                   NumberFormat format);

// Exploring the picture with the mouse and the keyboard: gestures on the picture (drag, wheel,
// double click, the point under the pointer), the view history with "Zurück" and "Vor" in the menu
// "Ansicht" and on the mouse's back and forward buttons, F5 for Start and Return for the focused
// button, + and − to zoom and Ctrl+arrows to pan. The plane maths and the history are values of
// the navigation library; this maps the window's events onto them and runs Start. Other pictures
// of the form's view (the big view) get the same gestures and keys.
//
// A gesture answers at once: the picture shows the old one moved and scaled to the new view, and
// Start draws it as a gesture's run (LiveRun: a coarse pass first). A gesture during such a run
// stops it and starts its own, on the view the run was drawing; Start and the buttons keep theirs
// (input during their run is thrown away).
class Exploring : public QObject {
public:
    explicit Exploring(TForm1 *form, LiveRun *liveRun = nullptr);

    QMenu *Ansicht1;
    QAction *Zurueck1, *Vor1;
    void Zurueck1Click(QObject *sender);
    void Vor1Click(QObject *sender);
    void startKeyPressed(QObject *sender); // F5

    // Another picture that shows the form's view: its gestures are those of the form's picture,
    // computed with the maths `maths` gives (none: nothing drawn there yet), and like them write
    // the fields and run Start; `notched` hears each wheel notch once its view is in the fields.
    // With `start`, a gesture there draws the fields' view by it in place of Start (it may draw
    // its own picture first and then run startGestureRun).
    PictureGestures *explore(QWidget *picture, std::function<const PictureMaths *()> maths,
                             std::function<void()> notched = {}, std::function<void()> start = {});
    // Start as a gesture's run: a coarse pass first, and gestures meanwhile stop it for theirs.
    void startGestureRun();
    // A gesture's run of another picture holds the window through `guard` (none: it ended);
    // gestures meanwhile stop it for theirs as they do the form's. What such a run lets through:
    void gestureRunHeld(RunGuard *guard) { m_otherRun = guard; }
    std::function<bool(QObject *, QEvent *)> gestureInputFilter() const;
    // A gesture stopped a run for its view, which is drawn once the run has ended.
    bool restartPending() const { return m_restartPending; }
    // The keys, as shortcuts of `window`: + and − as "Tiefer" and "Weiter" (about the centre) and
    // Ctrl+arrows as the pans, each then Start, once the buttons are enabled. A field or the scroll
    // bar with the focus keeps every one of them for itself.
    void addNavigationKeys(QWidget *window);
    void zoomKey(bool in);
    void panKey(PanDirection direction);
    // Called before a key runs its button: the view the button will compute from the fields, as a
    // function of the arithmetic that computes it, so that the precision can be switched for it
    // (none: nothing is done).
    std::function<void(const std::function<BoundTexts(const ViewArithmetic &)> &)> keyViewComing;

    PictureGestures *pictureGestures() const { return m_gestures; }
    const ViewHistory &viewHistory() const { return m_history; }
    // The extended grid of the picture shown, once a screen render has completed or been stopped.
    const std::optional<PictureGrid> &pictureGrid() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Picture {
        QWidget *widget;
        PictureGestures *gestures;
        std::function<const PictureMaths *()> maths;
        std::function<void()> notched;
        std::function<void()> start;
    };
    PictureGestures *attach(QWidget *picture, std::function<const PictureMaths *()> maths,
                            std::function<void()> notched, std::function<void()> start);
    void dropPendingWheel();
    void pictureRendering();
    void pictureRendered();
    void pictureStopped();
    void startCompleted();
    void recordView();
    void startFromGesture(const Picture *picture);
    void restartLater();
    bool gestureInput(QObject *watched, QEvent *event) const;
    const PictureMaths *formPictureMaths() const;
    void previewFields();
    void pictureRectangle(const Picture &picture, const PixelRect &rect);
    void pictureWheel(const Picture &picture, QPoint pixel, int notches);
    void pictureWheelSettled();
    void pictureDoubleClick(const Picture &picture, QPoint pixel);
    void restoreView(bool forward);
    void updateHistoryActions();

    TForm1 *m_form;
    QWidget *m_formPicture = nullptr;        // the form's Image1, which the event filter may see while the form goes
    bool m_drawn = false;                    // a screen render drew the picture shown (completed or stopped)
    bool m_wheelPending = false;             // the fields hold wheel notches not yet drawn
    int m_wheelNotches = 0;                  // their sum, forward positive
    const Picture *m_wheelPicture = nullptr; // the picture they were turned on
    ViewHistory m_history;
    PictureGestures *m_gestures = nullptr;
    std::vector<std::unique_ptr<Picture>> m_pictures;

    LiveRun *m_liveRun;
    std::vector<QObject *> m_keys;             // the navigation keys' shortcuts
    bool m_gestureRun = false;                 // the screen render under way is a gesture's
    bool m_restartPending = false;             // a gesture stopped it: its view is in the fields
    std::unique_ptr<PictureMaths> m_runMaths;  // the view being drawn (or next), for gestures meanwhile
    std::optional<BoundTexts> m_shownTexts;    // the view of the form's picture as it shows
    BoundTexts m_renderingTexts;               // the view of the screen render under way
    std::optional<QImage> m_preview;           // shown over the form's picture until a render starts
    const Picture *m_restartPicture = nullptr; // where the gesture was that stopped it
    const Picture *m_keyPicture = nullptr;     // the picture of the window whose key was pressed
    RunGuard *m_otherRun = nullptr;            // another picture's gesture run under way
    QTimer m_restart;
};

} // namespace mb
