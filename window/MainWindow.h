#pragma once

#include "Unit1.h"

#include <memory>

namespace mb {

class AutoPrecision;
class BigView;
class ColourMenu;
class DeepViews;
class Exploring;
class Film;
class Help;
class LimitHelp;
class LiveRun;
class MinibrotSearch;
class Poster;
class StartView;
class ViewFiles;

// The main window as the program shows it: the form with its controllers attached. The
// controllers are children of the form and go with it.
struct MainWindow {
    std::unique_ptr<TForm1> form;
    LiveRun *liveRun = nullptr;
    Exploring *exploring = nullptr;
    ViewFiles *viewFiles = nullptr;
    Poster *poster = nullptr;
    Film *film = nullptr;
    StartView *startView = nullptr;
    Help *help = nullptr;
    ColourMenu *colourMenu = nullptr;
    DeepViews *deepViews = nullptr;
    MinibrotSearch *minibrotSearch = nullptr;
    BigView *bigView = nullptr;
    AutoPrecision *autoPrecision = nullptr;
    LimitHelp *limitHelp = nullptr;
};

MainWindow createMainWindow();

} // namespace mb
