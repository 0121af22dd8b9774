#pragma once

#include "Unit1.h"

#include <QObject>

#include <memory>

namespace mb {

class RunGuard;

// The live run: while a Start run's renders work, the window only shows them. A run guard throws
// input away, Esc and the close box stop the run, the caption carries the share done, and the
// window repaints what is due; no second run starts inside one.
class LiveRun : public QObject, public RunHolder {
public:
    explicit LiveRun(TForm1 *form);
    ~LiveRun() override;

    bool running() const override;
    RenderOptions hold() override;
    void release() noexcept override;

private:
    TForm1 *m_form;
    std::unique_ptr<RunGuard> m_guard;
};

} // namespace mb
