/*
 * Keeps over-long text out of line fields by checking it before the field sees it. An event filter
 * on each field works out the length a paste would give; if that fits, the event goes on and the
 * field pastes by itself, otherwise the event is eaten and the error box says why. The context
 * menu is built here instead, because its paste entry has to be rewired to the check.
 * checkFieldLengths applies the same limit to texts handed in by code, and throws to its caller.
 */
#include "PasteLimit.h"

#include "Exceptions.h"
#include "Handler.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>

namespace mb {

namespace {

// Whether `incoming` may go into the field in place of its selection; when not, the error box says
// why.
bool accepted(const QLineEdit *field, const QString &incoming)
{
    // The selection is replaced, so it does not count: with 1048570 characters of which 10 are
    // selected, 16 more give exactly 1048576 and pass, while 17 are refused.
    const qsizetype length = field->text().size() - field->selectedText().size() + incoming.size();
    if (length <= pasteLimit)
        return true;
    // The exception ends inside guarded(), which shows it in the error box; control then comes
    // back here to return false.
    guarded([length] { throw EInvalidOperation(pasteTooLongMessage(length)); });
    return false;
}

QString clipboardText(QClipboard::Mode mode)
{
    const QClipboard *clipboard = QGuiApplication::clipboard();
    return clipboard ? clipboard->text(mode) : QString();
}

class PasteWatcher : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *field = qobject_cast<QLineEdit *>(watched);
        if (!field || field->isReadOnly())
            return false;
        switch (event->type()) {
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent *>(event)->matches(QKeySequence::Paste))
                return !accepted(field, clipboardText(QClipboard::Clipboard));
            return false;
        case QEvent::MouseButtonRelease: {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            const QClipboard *clipboard = QGuiApplication::clipboard();
            if (mouse->button() == Qt::MiddleButton && clipboard && clipboard->supportsSelection())
                return !accepted(field, clipboardText(QClipboard::Selection));
            return false;
        }
        case QEvent::Drop: {
            const QMimeData *data = static_cast<QDropEvent *>(event)->mimeData();
            if (data && !accepted(field, data->text())) {
                event->ignore();
                return true;
            }
            return false;
        }
        case QEvent::ContextMenu: {
            // The field's own menu, with its paste entry going through the same check.
            QMenu *menu = field->createStandardContextMenu();
            // popup() returns while the menu is still open, so the menu has to delete itself on
            // closing.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            for (QAction *action : menu->actions()) {
                if (action->objectName() != QLatin1String("edit-paste"))
                    continue;
                // Without this the field's own paste would still run beside the checked one.
                QObject::disconnect(action, &QAction::triggered, nullptr, nullptr);
                QObject::connect(action, &QAction::triggered, field, [field] {
                    if (accepted(field, clipboardText(QClipboard::Clipboard)))
                        field->paste();
                });
            }
            menu->popup(static_cast<QContextMenuEvent *>(event)->globalPos());
            return true;
        }
        default:
            return false;
        }
    }
};

} // namespace

QString pasteTooLongMessage(qsizetype characters)
{
    return QStringLiteral(
               "Der eingefügte Text ist zu lang: das Feld hätte %1 Zeichen, es nimmt höchstens %2 Zeichen auf")
        .arg(characters)
        .arg(pasteLimit);
}

void checkFieldLengths(std::initializer_list<const QString *> texts)
{
    for (const QString *text : texts)
        if (text->size() > pasteLimit)
            throw EInvalidOperation(pasteTooLongMessage(text->size()));
}

void limitPastes(std::initializer_list<QLineEdit *> fields)
{
    // Each watcher is a child of its field and is deleted with it.
    for (QLineEdit *field : fields)
        field->installEventFilter(new PasteWatcher(field));
}

} // namespace mb
