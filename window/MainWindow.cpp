#include "MainWindow.h"

#include "AutoPrecision.h"
#include "BigView.h"
#include "ColourMenu.h"
#include "DeepViews.h"
#include "Exploring.h"
#include "Film.h"
#include "Help.h"
#include "LimitHelp.h"
#include "LiveRun.h"
#include "MinibrotSearch.h"
#include "Poster.h"
#include "StartView.h"
#include "ViewFiles.h"

namespace mb {

// Each feature beyond the Parts' window is a controller: a QObject made a child of the form, with
// its own state, in its own files under window/. Its constructor adds its menu entries (through
// TForm1::menu, which makes a menu on first use, so menus appear in the order of the lines below),
// shortcuts and gestures, and connects to the form's signals (screenRenderStarting,
// screenRenderCompleted, startCompleted). It reads and writes the controls through the form's
// operations (boundTexts, setBoundTexts, chooseScheme, startIfEnabled, ...); the form never calls
// a controller. To add a feature: write its class, add it to mb_window in CMakeLists.txt, make it
// below, and give it a member in MainWindow for the tests.
MainWindow createMainWindow()
{
    MainWindow window;
    window.form = std::make_unique<TForm1>();
    TForm1 *form = window.form.get();
    window.liveRun = new LiveRun(form);
    window.exploring = new Exploring(form, window.liveRun); // makes "Ansicht"
    window.viewFiles = new ViewFiles(form);                 // "Bild speichern …" in "Programm", files in "Ansicht"
    window.poster = new Poster(form, window.liveRun);       // "Poster speichern …" below "Bild speichern …"
    window.film = new Film(form, window.liveRun);           // "Zoomfilm speichern …" below "Poster speichern …"
    window.startView = new StartView(form);                 // "Startansicht" in "Ansicht"
    window.colourMenu = new ColourMenu(form);               // "Farbe"
    window.viewFiles->setColouring(window.colourMenu);
    window.deepViews = new DeepViews(form); // "Beliebige Genauigkeit" in "Ansicht"
    window.colourMenu->drawAgain = [deep = window.deepViews] { deep->drawShownAgain(); };
    // "Minibrot hier suchen" in "Ansicht" and on the picture's context menu
    window.minibrotSearch = new MinibrotSearch(form, window.exploring, window.deepViews, window.liveRun);
    // "Genauigkeit automatisch" before "Beliebige Genauigkeit": gestures past the extended depth go deep
    window.autoPrecision = new AutoPrecision(form, window.exploring, window.deepViews);
    // "Grenze erhöhen …" after "Iterationsgrenze …", and the tooltip's line on points at the limit
    window.limitHelp = new LimitHelp(form, window.exploring, window.deepViews, window.minibrotSearch);
    // "Große Ansicht" in "Ansicht": a second window of the same view at its own size
    window.bigView = new BigView(form, window.exploring);
    window.minibrotSearch->addPicture(
        window.bigView->picture(), [big = window.bigView] { return big->maths(); }, window.bigView->smoothingMenu());
    window.help = new Help(form); // makes "Hilfe", after "Ansicht"
    return window;
}

} // namespace mb
