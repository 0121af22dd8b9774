#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>

class QWidget;

namespace mb {

// Holds the window while a long run works: the render's own threads compute, the window's thread
// only shows what they finished. While a guard lives, a filter on the application throws away every
// click, key, wheel turn and drop before it reaches a control or a menu (nothing is kept for later);
// Esc and the window's close box raise the stop flag instead. The caption carries the share done.
// When the guard ends, input that came during the run is thrown away too, the caption is plain
// again, and a close asked for during the run closes the window.
class RunGuard : public QObject {
public:
    explicit RunGuard(QWidget *window);
    ~RunGuard() override;
    RunGuard(const RunGuard &) = delete;
    RunGuard &operator=(const RunGuard &) = delete;

    // Whether a run holds the window now (a second run never starts inside one).
    static bool running() noexcept;

    // The flag a render checks between its points; raised by Esc and the close box.
    const std::atomic<bool> *stopFlag() const noexcept { return &m_stop; }
    bool stopRequested() const noexcept { return m_stop.load(); }
    // Stops the run as Esc does (another window closing, say).
    void requestStop() noexcept { m_stop.store(true); }
    bool closeRequested() const noexcept { return m_closeRequested; }
    // Input that `accepts` takes (watched object, event) goes on to its target during the run, Esc
    // included: gestures on a picture, which may stop the run for one of their own. All other input
    // is thrown away.
    void letThrough(std::function<bool(QObject *, QEvent *)> accepts) { m_letThrough = std::move(accepts); }

    // On the window's thread, from the render's callbacks: the caption shows `done` of `all` as a
    // share, then the window repaints what is due.
    void showProgress(int done, int all);
    // Delivers what the window has waiting (paints, exposes, moves, posted requests). Input goes
    // to the filter, which throws it away.
    void keepAlive();

    // "Mandelbrot-Mengen – 37 %": the plain caption with the share done, rounded down.
    static QString captionWithShare(const QString &caption, int done, int all);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_window;
    QString m_caption;
    std::atomic<bool> m_stop{false};
    bool m_closeRequested = false;
    int m_percent = -1;
    std::function<bool(QObject *, QEvent *)> m_letThrough;
};

} // namespace mb
