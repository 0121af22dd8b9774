#pragma once

#include <QObject>
#include <QStringList>

class QAction;
class TForm1;

namespace mb {

class RunHolder;

// "Kantenglättung", as the poster, the film and the big view offer it: "Aus", "2 × 2", "3 × 3" and
// "4 × 4"; choice i takes i + 1 samples a pixel along each axis (RenderOptions::supersample).
QStringList antialiasingChoices();
inline int supersampleOfChoice(int index)
{
    return index + 1;
}

// "Poster speichern …" in "Programm": the view of the fields (bounds, limit, scheme) rendered at
// the export size of the two size fields straight into a PNG that carries the view and its step
// total. The rows are streamed to the file as they finish, so memory grows with the width only;
// a width the memory cannot take is refused before anything starts. The render is a live run:
// the caption shows the share done and Esc stops it, leaving no file and any old one as it was.
// The form's arithmetic renders it: with "Beliebige Genauigkeit" on, deep, as the command line's
// `--precision deep` renders it, and the file carries the precision. "Seitenverhältnis beibehalten"
// in the file dialog (ticked at first) widens the view about its centre to the size's shape
// (fitToShape, as `--aspect fit`), so its pixels are square; unticked, the view is stretched to
// the size as before. The file carries the view drawn. "Kantenglättung" in the same dialog ("Aus"
// at first) renders each pixel as the mean of 2 x 2 to 4 x 4 samples of the grid at that many
// times the size, as `--supersample N`; the file carries it.
class Poster : public QObject {
public:
    Poster(TForm1 *form, RunHolder *runHolder);

    QAction *PosterSpeichern1;
    void PosterSpeichern1Click(QObject *sender);

private:
    TForm1 *m_form;
    RunHolder *m_runHolder;
};

} // namespace mb
