#pragma once

class QWidget;

namespace mb {

// Repaints the window at once, with every change made to its controls so far, before returning:
// what it shows is on the screen even while a long computation then holds the thread.
void repaintNow(QWidget *window);

} // namespace mb
