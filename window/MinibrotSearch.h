#pragma once

#include "DeepView.h"

#include <QMenu>
#include <QObject>
#include <QPoint>

#include <functional>
#include <optional>

class QAction;
class QShortcut;
class TForm1;

namespace mb {

class DeepViews;
class Exploring;
class LiveRun;
class PictureMaths;

// Searches for proven minibrots and Misiurewicz points (mb::find), in "Ansicht" (about the
// picture's centre, within half its shorter side) and on the picture's context menu (about the
// point under the pointer, within 16 pixels); Strg+M searches for a minibrot about the point under
// the pointer (the picture's centre when the pointer is off it):
// - "Minibrot hier suchen": the lowest-period minibrot there, framed by the new view;
// - "Halber Weg zum Minibrot": the view halfway there on a zoom film's path, its width the
//   geometric middle of the picture's and the minibrot's, where the embedded Julia set shows;
// - "Misiurewicz-Punkt hier suchen": the view of the picture's extent about the point.
// The search is a live run off the window's thread: the caption shows its share, Esc stops it and
// nothing changes. The view found goes into the four fields (deep views switched on where it needs
// them), the limit dialog offers the suggested limit (a cancel keeps the limit), and Start draws
// it, into the history as every gesture. Nothing found is an error box, and nothing changes.
class MinibrotSearch : public QObject {
public:
    MinibrotSearch(TForm1 *form, Exploring *exploring, DeepViews *deep, LiveRun *liveRun);

    enum class Goal { Minibrot, HalfWay, Misiurewicz };

    QAction *MinibrotSuchen1;        // in "Ansicht"
    QAction *HalberWeg1;             // in "Ansicht"
    QAction *MisiurewiczSuchen1;     // in "Ansicht"
    QAction *MinibrotHierSuchen1;    // on the picture's context menu
    QAction *HalberWegHier1;         // on the picture's context menu
    QAction *MisiurewiczHierSuchen1; // on the picture's context menu
    QShortcut *MinibrotTaste;        // Strg+M, at the pointer
    void MinibrotSuchen1Click(QObject *sender);
    void MinibrotHierSuchen1Click(QObject *sender);
    void HalberWeg1Click(QObject *sender);
    void HalberWegHier1Click(QObject *sender);
    void MisiurewiczSuchen1Click(QObject *sender);
    void MisiurewiczHierSuchen1Click(QObject *sender);
    // The search about `pixel` of the picture shown, within `radiusPixels` (none: half the shorter
    // side). Throws mb::Exception with the German message.
    void search(QPoint pixel, std::optional<int> radiusPixels, Goal goal = Goal::Minibrot);
    // The limit the finder suggests for the picture shown (find::suggestedLimit of the
    // lowest-period minibrot within half its shorter side of its centre), searched as the menu's
    // search is; none where nothing is found there, or Esc stopped the search (then `stopped`).
    std::optional<int64_t> suggestedLimitHere(bool &stopped);

    void keyPressed(QObject *sender); // Strg+M

    // The same context menu on another picture of the form's view (the big view), whose gestures'
    // maths `maths` gives (none: nothing to search there now): the search about the point under the
    // pointer, as far as 16 pixels of the form's picture reach, and the views found as there. `more`
    // (if any) comes first in it, also while the finder's entries are not to be had.
    void addPicture(QWidget *picture, std::function<const PictureMaths *()> maths, QMenu *more = nullptr);

private:
    void showContextMenu(QPoint pixel);
    void searchHere(Goal goal);
    void searchAbout(const deepview::Bounds &b, std::optional<int> radiusPixels, Goal goal);

    TForm1 *m_form;
    Exploring *m_exploring;
    DeepViews *m_deep;
    LiveRun *m_liveRun;
    QPoint m_pixel;                            // where the context menu was asked for
    const PictureMaths *m_menuMaths = nullptr; // on another picture: its gestures' maths
};

} // namespace mb
