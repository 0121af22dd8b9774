#include "LiveRun.h"

#include "RunGuard.h"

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

// What the renders of a run report to the window, and the flag with which the user stops them.
RenderOptions LiveRun::hold()
{
    m_guard = std::make_unique<RunGuard>(m_form);
    RenderOptions options;
    options.stop = m_guard->stopFlag();
    options.progress = [guard = m_guard.get()](int done, int all) { guard->showProgress(done, all); };
    return options;
}

void LiveRun::release() noexcept
{
    m_guard.reset();
}

} // namespace mb
