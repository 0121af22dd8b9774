#pragma once

#include <QObject>

class QAction;
class TForm1;

namespace mb {

class RunHolder;

// "Poster speichern …" in "Programm": the view of the fields (bounds, limit, scheme) rendered at
// the export size of the two size fields straight into a PNG that carries the view and its step
// total. The rows are streamed to the file as they finish, so memory grows with the width only;
// a width the memory cannot take is refused before anything starts. The render is a live run:
// the caption shows the share done and Esc stops it, leaving no file and any old one as it was.
// The form's arithmetic renders it: with "Beliebige Genauigkeit" on, deep, as the command line's
// `--precision deep` renders it, and the file carries the precision. "Seitenverhältnis beibehalten"
// in the file dialog (ticked at first) widens the view about its centre to the size's shape
// (fitToShape, as `--aspect fit`), so its pixels are square; unticked, the view is stretched to
// the size as before. The file carries the view drawn.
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
