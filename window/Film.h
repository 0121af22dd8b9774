#pragma once

#include <QObject>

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
// the user has switched on), and piped as PNGs into ffmpeg,
// which writes the video (H.264). Asks for the file, the film's length in seconds and its frames
// per second. The render is a live run: the caption shows the share of the whole film, and Esc
// stops it, leaving no file and any old one as it was.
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

private:
    TForm1 *m_form;
    RunHolder *m_runHolder;
};

} // namespace mb
