#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QAction;
class TForm1;

namespace mb {

class RunHolder;

// "Zoomfilm speichern …" in "Programm": a zoom film from the start view to the view of the fields
// (limit, scheme and colouring as the window has them) at the export size of the two size fields,
// its frames as the command line's `--film` makes them (film::Path), each drawn by the form's
// extended arithmetic where `--precision auto` would draw it so, else by the deep one (whichever
// the user has switched on), and piped as PNGs into ffmpeg, which writes the video (H.264), or
// written as numbered PNGs when the name chosen ends in ".png". Asks for the file, the film's length in seconds and its
// frames per second. The render is a live run: the caption shows the share of the whole film, and Esc stops it, leaving
// no file: an old video as it was, the frames written so far removed.
class Film : public QObject {
public:
    Film(TForm1 *form, RunHolder *runHolder);

    QAction *ZoomfilmSpeichern1;
    void ZoomfilmSpeichern1Click(QObject *sender);

    struct Length {
        int seconds = 10;
        int fps = 30;
    };
    // Asks for the film's length and frame rate (two number dialogs); nothing when cancelled.
    // Replaceable, for the tests.
    std::function<std::optional<Length>()> askLength;

    // The file of frame k of `frames` when the film is saved as numbered PNGs under `path`
    // ("film.png"): "film-00000.png", with more digits where the numbers need them.
    static QString frameFileName(const QString &path, int k, int frames);

private:
    TForm1 *m_form;
    RunHolder *m_runHolder;
};

} // namespace mb
