#include "Handler.h"

#include "Exceptions.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>

#include <new>
#include <vector>

namespace mb {

namespace {
ErrorBoxPresenter g_presenter = nullptr;
QString g_title;

struct DialogWatcher {
    QPointer<QObject> owner;
    std::function<void()> callback;
};
std::vector<DialogWatcher> g_dialogWatchers;
} // namespace

void onDialogOpening(QObject *owner, std::function<void()> callback)
{
    g_dialogWatchers.push_back({owner, std::move(callback)});
}

void dialogOpening()
{
    std::erase_if(g_dialogWatchers, [](const DialogWatcher &w) { return w.owner.isNull(); });
    // A copy: a callback may register or end an owner.
    const std::vector<DialogWatcher> watchers = g_dialogWatchers;
    for (const DialogWatcher &w : watchers)
        if (w.owner)
            w.callback();
}

void setErrorBoxPresenter(ErrorBoxPresenter presenter)
{
    g_presenter = presenter;
}

void setApplicationTitle(const QString &title)
{
    g_title = title;
}

QString applicationTitleText()
{
    return g_title;
}

namespace {

// The box lays its text out at word boundaries only: a long quoted text without blanks would make
// it wider than the screen and cut it off. A zero-width space every 40 characters of such a run
// lets it wrap there; a character outside the basic plane is never split.
QString wrappable(const QString &text)
{
    constexpr int run = 40;
    QString out;
    out.reserve(text.size() + text.size() / run);
    int since = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isSpace()) {
            since = 0;
        } else if (++since > run && !c.isLowSurrogate()) {
            out += QChar(0x200B);
            since = 1;
        }
        out += c;
    }
    return out;
}

} // namespace

void showErrorBox(const QString &message)
{
    const QString text = errorBoxText(message);
    dialogOpening();
    if (g_presenter) {
        g_presenter(g_title, text);
        return;
    }
    QMessageBox box(QMessageBox::Critical, g_title, wrappable(text), QMessageBox::Ok, QApplication::activeWindow());
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

void runHandler(void (*invoke)(void *), void *context) noexcept
{
    try {
        try {
            invoke(context);
        } catch (const Exception &e) {
            showErrorBox(e.shownMessage());
        } catch (const std::bad_alloc &) {
            showErrorBox(EOutOfResources().message());
        } catch (const std::exception &e) {
            showErrorBox(QString::fromLocal8Bit(e.what()));
        }
    } catch (...) {
        // The error box itself failed; nothing more can be shown.
    }
}

} // namespace mb
