#pragma once

#include <QObject>

#include <functional>
#include <utility>

namespace mb {

// Shows the error box for an exception that escaped a handler. Replaceable so that headless
// tests can read the text instead of waiting on a modal box.
void showErrorBox(const QString &message);
using ErrorBoxPresenter = void (*)(const QString &title, const QString &text);
void setErrorBoxPresenter(ErrorBoxPresenter presenter); // nullptr: the real modal box
void setApplicationTitle(const QString &title);
QString applicationTitleText();

// Before the window opens a modal dialog of its own (the error box, a file dialog; shown or
// answered by a test's presenter), dialogOpening() runs the callbacks registered here, each as long
// as its owner lives: work that waits on a timer, such as a wheel's render, is settled first rather
// than run behind the dialog.
void onDialogOpening(QObject *owner, std::function<void()> callback);
void dialogOpening();

// Runs a handler; an exception that escapes it ends the handler there and is shown in the
// error box. No exception ever leaves a Qt slot.
void runHandler(void (*invoke)(void *), void *context) noexcept;

template <typename F> void guarded(F &&f) noexcept
{
    runHandler([](void *c) { (*static_cast<std::remove_reference_t<F> *>(c))(); }, &f);
}

// Connects a signal to a handler of `receiver` that takes the sender and ignores it, through the
// error-box wrapper.
template <typename Sender, typename Signal, typename Receiver>
QMetaObject::Connection connectHandler(Sender *sender, Signal signal, Receiver *receiver,
                                       void (Receiver::*handler)(QObject *))
{
    return QObject::connect(sender, signal, receiver, [sender, receiver, handler](auto &&...) {
        guarded([&] { (receiver->*handler)(sender); });
    });
}

} // namespace mb
