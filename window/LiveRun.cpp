#include "LiveRun.h"

#include "RunGuard.h"

#include <algorithm>
#include <cstring>

namespace mb {

LiveRun::LiveRun(TForm1 *form) : QObject(form), m_form(form)
{
    form->setRunHolder(this);
}

LiveRun::~LiveRun() = default; // a child of the form: goes with it

bool LiveRun::running() const
{
    return RunGuard::running();
}

void LiveRun::nextRunByGesture(std::function<bool(QObject *, QEvent *)> letThrough)
{
    m_next = std::move(letThrough);
}

// What the renders of a run report to the window, and the flag with which the user stops them.
RenderOptions LiveRun::hold()
{
    m_guard = std::make_unique<RunGuard>(m_form);
    RenderOptions options;
    options.stop = m_guard->stopFlag();
    options.progress = [guard = m_guard.get()](int done, int all) { guard->showProgress(done, all); };
    m_byGesture = bool(m_next);
    if (m_byGesture) {
        m_guard->letThrough(std::move(m_next));
        m_next = {};
        options.coarseStep = coarseStep;
        options.coarseRow = [this](uint32_t row, const QRgb *line) { showCoarseRow(row, line); };
    }
    return options;
}

void LiveRun::release() noexcept
{
    m_guard.reset();
    m_byGesture = false;
}

void LiveRun::stop() noexcept
{
    if (m_guard)
        m_guard->requestStop();
}

// A row of the coarse pass stands for the rows below it up to the next one: they show its pixels
// until their own come.
void LiveRun::showCoarseRow(uint32_t row, const QRgb *line)
{
    QImage &shown = m_form->Image1->picture().image();
    const int end = std::min(int(row + coarseStep), shown.height());
    if (!line || shown.isNull() || shown.format() != QImage::Format_RGB32)
        return;
    const std::size_t bytes = std::size_t(shown.width()) * sizeof(QRgb);
    for (int y = int(row); y < end; ++y)
        std::memcpy(shown.scanLine(y), line, bytes);
    m_form->Image1->update(0, int(row), shown.width(), end - int(row));
    if (coarseShown)
        coarseShown(row);
}

} // namespace mb
