#include "RunGuard.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMetaObject>
#include <QWidget>

#include <algorithm>

namespace mb {

namespace {

bool g_running = false;

// What the user does with the mouse, the keyboard, a pen, a touch screen or a drag: none of it may
// reach a control or a menu during a run.
bool isUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::NativeGesture:
    case QEvent::Gesture:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

} // namespace

RunGuard::RunGuard(QWidget *window) : m_window(window), m_caption(window->windowTitle())
{
    g_running = true;
    QCoreApplication::instance()->installEventFilter(this);
    m_window->setWindowTitle(captionWithShare(m_caption, 0, 1));
}

RunGuard::~RunGuard()
{
    // Input that arrived while the run ended is thrown away as well, not handled afterwards.
    QCoreApplication::processEvents();
    QCoreApplication::instance()->removeEventFilter(this);
    g_running = false;
    m_window->setWindowTitle(m_caption);
    if (m_closeRequested)
        QMetaObject::invokeMethod(m_window, &QWidget::close, Qt::QueuedConnection);
}

bool RunGuard::running() noexcept
{
    return g_running;
}

QString RunGuard::captionWithShare(const QString &caption, int done, int all)
{
    const int percent = all > 0 ? int(std::clamp<qint64>(qint64(done) * 100 / all, 0, 100)) : 0;
    return QStringLiteral("%1 – %2 %").arg(caption).arg(percent);
}

void RunGuard::showProgress(int done, int all)
{
    const int percent = all > 0 ? int(std::clamp<qint64>(qint64(done) * 100 / all, 0, 100)) : 0;
    if (percent != m_percent) {
        m_percent = percent;
        m_window->setWindowTitle(captionWithShare(m_caption, done, all));
    }
    keepAlive();
}

void RunGuard::keepAlive()
{
    QCoreApplication::processEvents();
}

bool RunGuard::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Close && watched == m_window) {
        // The close box: stop the run; the window closes once the run has ended.
        m_closeRequested = true;
        m_stop.store(true);
        event->ignore();
        return true;
    }
    if (!isUserInput(event->type()))
        return false;
    if (m_letThrough && m_letThrough(watched, event))
        return false;
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape)
        m_stop.store(true);
    return true;
}

} // namespace mb
