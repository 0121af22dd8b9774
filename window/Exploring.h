#pragma once

#include "Explore.h"
#include "ViewHistory.h"

#include <QObject>
#include <QPoint>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QMenu;
class QWidget;
class TForm1;

namespace mb {

class PictureGestures;
class PictureMaths;
class ViewArithmetic;
struct BoundTexts;
enum class PanDirection;

// Exploring the picture with the mouse and the keyboard: gestures on the picture (drag, wheel,
// double click, the point under the pointer), the view history with "Zurück" and "Vor" in the menu
// "Ansicht" and on the mouse's back and forward buttons, F5 for Start and Return for the focused
// button, + and − to zoom and Ctrl+arrows to pan. The plane maths and the history are values of
// the navigation library; this maps the window's events onto them and runs Start. Other pictures
// of the form's view (the big view) get the same gestures and keys.
class Exploring : public QObject {
public:
    explicit Exploring(TForm1 *form);

    QMenu *Ansicht1;
    QAction *Zurueck1, *Vor1;
    void Zurueck1Click(QObject *sender);
    void Vor1Click(QObject *sender);
    void startKeyPressed(QObject *sender); // F5

    // Another picture that shows the form's view: its gestures are those of the form's picture,
    // computed with the maths `maths` gives (none: nothing drawn there yet), and like them write
    // the fields and run Start; `notched` hears each wheel notch once its view is in the fields.
    PictureGestures *explore(QWidget *picture, std::function<const PictureMaths *()> maths,
                             std::function<void()> notched = {});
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
        PictureGestures *gestures;
        std::function<const PictureMaths *()> maths;
        std::function<void()> notched;
    };
    PictureGestures *attach(QWidget *picture, std::function<const PictureMaths *()> maths,
                            std::function<void()> notched);
    void dropPendingWheel();
    void pictureRendering();
    void pictureRendered();
    void pictureStopped();
    void startCompleted();
    void recordView();
    void startFromGesture();
    void pictureRectangle(const Picture &picture, const PixelRect &rect);
    void pictureWheel(const Picture &picture, QPoint pixel, int notches);
    void pictureWheelSettled();
    void pictureDoubleClick(const Picture &picture, QPoint pixel);
    void restoreView(bool forward);
    void updateHistoryActions();

    TForm1 *m_form;
    bool m_drawn = false;                    // a screen render drew the picture shown (completed or stopped)
    bool m_wheelPending = false;             // the fields hold wheel notches not yet drawn
    int m_wheelNotches = 0;                  // their sum, forward positive
    const Picture *m_wheelPicture = nullptr; // the picture they were turned on
    ViewHistory m_history;
    PictureGestures *m_gestures = nullptr;
    std::vector<std::unique_ptr<Picture>> m_pictures;
};

} // namespace mb
