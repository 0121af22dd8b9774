#pragma once

#include "Unit1.h"

#include <QObject>

#include <functional>
#include <memory>

namespace mb {

class RunGuard;

// The live run: while a Start run's renders work, the window only shows them. A run guard throws
// input away, Esc and the close box stop the run, the caption carries the share done, and the
// window repaints what is due; no second run starts inside one.
//
// A run a gesture starts answers more: its screen render goes in a coarse pass first (every
// fourth row, each shown over the three below it until they come), and the input `letThrough`
// takes reaches its target meanwhile, so that a gesture can stop the run for one of its own.
class LiveRun : public QObject, public RunHolder {
public:
    explicit LiveRun(TForm1 *form);
    ~LiveRun() override;

    bool running() const override;
    RenderOptions hold() override;
    void release() noexcept override;

    // The next run held is a gesture's (none: the next run is not).
    void nextRunByGesture(std::function<bool(QObject *, QEvent *)> letThrough);
    // Whether the run holding the window now is a gesture's.
    bool gestureRunning() const { return m_guard && m_byGesture; }
    // Stops the run holding the window, as Esc does.
    void stop() noexcept;

    // The pixel rows of the coarse pass: 0, 4, 8, ...
    static constexpr uint32_t coarseStep = 4;
    // Hears each row of the coarse pass once it shows (for the tests).
    std::function<void(uint32_t row)> coarseShown;

private:
    void showCoarseRow(uint32_t row, const QRgb *line);

    TForm1 *m_form;
    std::unique_ptr<RunGuard> m_guard;
    std::function<bool(QObject *, QEvent *)> m_next;
    bool m_byGesture = false;
};

} // namespace mb
