#include "Repaint.h"

#include <QCoreApplication>
#include <QWidget>

namespace mb {

void repaintNow(QWidget *window)
{
    // Controls just shown or changed have posted their own requests (polish, layout, update);
    // deliver those first, or the repaint draws the window as it stood before them. Posted events
    // only: no input from the window system is read here.
    QCoreApplication::sendPostedEvents();
    window->repaint();
}

} // namespace mb
