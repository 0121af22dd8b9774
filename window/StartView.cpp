#include "StartView.h"

#include "Handler.h"
#include "Unit1.h"

#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QLineEdit>

namespace mb {

StartView::StartView(TForm1 *form) : QObject(form), m_form(form)
{
    // After "Zurück" and "Vor", before the views as files, which stay the menu's last entries.
    QMenu *ansicht = form->menu(QStringLiteral("Ansicht"));
    Startansicht1 = new QAction(QStringLiteral("Startansicht\tStrg+Pos1"), ansicht);
    QAction *before = nullptr;
    for (QAction *a : ansicht->actions())
        if (a->isSeparator()) {
            before = a;
            break;
        }
    ansicht->insertAction(before, Startansicht1);
    Startansicht1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Home));
    connectHandler(Startansicht1, &QAction::triggered, this, &StartView::Startansicht1Click);
    // A field takes Strg+Pos1 for its cursor (Pos1 does the same there); the window's entry goes first.
    for (QLineEdit *field : form->findChildren<QLineEdit *>())
        field->installEventFilter(this);
}

bool StartView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->keyCombination() == QKeyCombination(Qt::ControlModifier, Qt::Key_Home) && Startansicht1->isEnabled())
            return true; // not accepted: the shortcut fires
    }
    return QObject::eventFilter(watched, event);
}

void StartView::Startansicht1Click(QObject *)
{
    m_form->setBoundTexts(TForm1::startBoundTexts());
}

} // namespace mb
