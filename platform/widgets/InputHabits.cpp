/*
 * Two event filters give a window extra input habits. One is installed on each push button and
 * turns a plain Return into a click; the other is installed on the application and picks out the
 * side mouse buttons over one window. Both are children of that window and are deleted with it.
 * Returning true for what they handle keeps the event from its target.
 */
#include "InputHabits.h"

#include "Handler.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>

namespace mb {

namespace {

class ReturnPressesButton : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto *e = static_cast<QKeyEvent *>(event);
        if (e->key() != Qt::Key_Return && e->key() != Qt::Key_Enter)
            return false;
        // The number pad's Enter carries KeypadModifier, so that one is masked out; with Ctrl,
        // Shift or Alt held the key is left alone.
        if ((e->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        auto *button = qobject_cast<QPushButton *>(watched);
        if (!button || !button->isEnabled())
            return false;
        // One press per key stroke, as with Space: held keys repeat nothing.
        if (!e->isAutoRepeat())
            button->click();
        return true;
    }
};

class BackForwardButtons : public QObject {
public:
    BackForwardButtons(QWidget *window, std::function<void()> back, std::function<void()> forward)
        : QObject(window), m_window(window), m_back(std::move(back)), m_forward(std::move(forward))
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A second quick press comes as a double click; it counts as a press.
        if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonDblClick)
            return false;
        auto *widget = qobject_cast<QWidget *>(watched);
        // The filter sees the whole application's events; a dialog is its own window(), so presses
        // over it pass by.
        if (!widget || widget->window() != m_window)
            return false;
        const Qt::MouseButton button = static_cast<QMouseEvent *>(event)->button();
        const std::function<void()> *action = button == Qt::BackButton      ? &m_back
                                              : button == Qt::ForwardButton ? &m_forward
                                                                            : nullptr;
        if (!action)
            return false;
        // An empty callback is skipped, but the press is still consumed.
        if (*action)
            guarded([action] { (*action)(); });
        return true; // handled here, not again by the widgets it would pass through
    }

private:
    QWidget *m_window;
    std::function<void()> m_back;
    std::function<void()> m_forward;
};

} // namespace

void pressButtonsWithReturn(QWidget *window)
{
    auto *filter = new ReturnPressesButton(window);
    // Only buttons that exist at this call get the filter, so the window's controls must be built
    // first.
    for (QPushButton *button : window->findChildren<QPushButton *>())
        button->installEventFilter(filter);
}

void onBackForwardButtons(QWidget *window, std::function<void()> back, std::function<void()> forward)
{
    new BackForwardButtons(window, std::move(back), std::move(forward));
}

} // namespace mb
