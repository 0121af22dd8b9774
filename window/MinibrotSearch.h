#pragma once

#include <QObject>
#include <QPoint>

#include <optional>

class QAction;
class TForm1;

namespace mb {

class DeepViews;
class Exploring;
class LiveRun;

// "Minibrot hier suchen" in "Ansicht" (about the picture's centre, within half its shorter side)
// and on the picture's context menu (about the point under the pointer, within 16 pixels): the
// lowest-period minibrot there, its nucleus proven (mb::find), goes into the four fields as a view
// that frames it, with the suggested limit, and Start draws it; deep views are switched on where
// the view needs them. Nothing found is an error box, and nothing changes.
class MinibrotSearch : public QObject {
public:
    MinibrotSearch(TForm1 *form, Exploring *exploring, DeepViews *deep, LiveRun *liveRun);

    QAction *MinibrotSuchen1;     // in "Ansicht"
    QAction *MinibrotHierSuchen1; // on the picture's context menu
    void MinibrotSuchen1Click(QObject *sender);
    void MinibrotHierSuchen1Click(QObject *sender);
    // The search about `pixel` of the picture shown, within `radiusPixels` (none: half the shorter
    // side). Throws mb::Exception with the German message.
    void search(QPoint pixel, std::optional<int> radiusPixels);

private:
    void showContextMenu(QPoint pixel);

    TForm1 *m_form;
    Exploring *m_exploring;
    DeepViews *m_deep;
    LiveRun *m_liveRun;
    QPoint m_pixel; // where the context menu was asked for
};

} // namespace mb
