#pragma once

#include "Unit1.h"

#include <memory>

namespace mb {

class ColourMenu;
class Exploring;
class LiveRun;
class ViewFiles;

// The main window as the program shows it: the form with its controllers attached. The
// controllers are children of the form and go with it.
struct MainWindow {
    std::unique_ptr<TForm1> form;
    LiveRun *liveRun = nullptr;
    Exploring *exploring = nullptr;
    ViewFiles *viewFiles = nullptr;
    ColourMenu *colourMenu = nullptr;
};

MainWindow createMainWindow();

} // namespace mb
