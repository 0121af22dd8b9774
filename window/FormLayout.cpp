/*
 * Small helpers for laying out the main window, together with the picture control's painting and
 * the lookup of menus by title.
 */
#include "FormLayout.h"

#include "Handler.h"
#include "Unit1.h"

#include <QEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>

namespace mb::form {

QFont windowFont(int pixels, const QString &family)
{
    QFont font;
    // Where the design font is missing, the nearest installed one: a metric-compatible sans first.
    font.setFamilies({family, QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("Arial"), QStringLiteral("DejaVu Sans")});
    // A size in pixels rather than points does not change with the screen's DPI, as the fixed
    // control positions do not.
    font.setPixelSize(pixels);
    return font;
}

QLabel *staticText(QWidget *parent, int left, int top, int width, int height, const QString &text)
{
    auto *label = place(new QLabel(text, parent), left, top, width, height);
    label->setFocusPolicy(Qt::NoFocus);
    return label;
}

void setCaption(QLabel *label, const QString &text)
{
    label->setText(text);
    // Setting the text alone would leave the label at its old size.
    label->adjustSize();
}

LocaleWatcher::LocaleWatcher(TForm1 *form) : QObject(form), m_form(form) {}

bool LocaleWatcher::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::LocaleChange && watched == m_form)
        mb::guarded([this] { m_form->readLocale(); });
    // False passes the event on, so the form still handles the change itself.
    return false;
}

} // namespace mb::form

void TImage::paintEvent(QPaintEvent *)
{
    if (!m_picture.hasPixels())
        return;
    QPainter painter(this);
    // Without smoothing no neighbouring pixels are blended if the painter has to scale.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QRect(0, 0, m_picture.width(), m_picture.height()), m_picture.image());
}

QMenu *TForm1::menu(const QString &title)
{
    // The title must match exactly; otherwise a new menu is added at the bar's end.
    for (QAction *action : MainMenu1->actions())
        if (action->menu() && action->text() == title)
            return action->menu();
    return MainMenu1->addMenu(title);
}
