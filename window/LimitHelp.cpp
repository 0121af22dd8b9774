/*
 * Turns the count of unproven points at the limit into a tooltip line and a menu entry that offers
 * a higher limit. A starting screen render clears the count and a completed one sets it if the
 * picture qualifies; tooltip and entry depend on that one optional value. A confirmed offer asks
 * the form to start again.
 */
#include "LimitHelp.h"

#include "DeepEngine.h"
#include "DeepViews.h"
#include "Exploring.h"
#include "Handler.h"
#include "Kernel.h"
#include "MinibrotSearch.h"
#include "PictureGestures.h"
#include "Render.h"
#include "Unit1.h"

#include <QAction>
#include <QMenu>

#include <algorithm>

namespace mb {

LimitHelp::LimitHelp(TForm1 *form, Exploring *exploring, DeepViews *deep, MinibrotSearch *search)
    : QObject(form), m_form(form), m_deep(deep), m_search(search)
{
    QMenu *ansicht = form->menu(QStringLiteral("Ansicht"));
    GrenzeErhoehen1 = new QAction(QStringLiteral("Grenze erhöhen …"), ansicht);
    GrenzeErhoehen1->setEnabled(false);
    const QList<QAction *> actions = ansicht->actions();
    const qsizetype at = actions.indexOf(deep->Iterationsgrenze1);
    // With a null position insertAction appends, which covers an anchor that is last or not found.
    ansicht->insertAction(at >= 0 && at + 1 < actions.size() ? actions[at + 1] : nullptr, GrenzeErhoehen1);
    connectHandler(GrenzeErhoehen1, &QAction::triggered, this, &LimitHelp::GrenzeErhoehen1Click);

    // The tooltip of the picture says it below the point.
    PictureGestures *gestures = exploring->pictureGestures();
    // The capture takes the previous function before the assignment replaces it, so the old text
    // is kept and extended.
    gestures->pointText = [point = gestures->pointText, this](QPoint pixel) {
        QString text = point ? point(pixel) : QString();
        if (const QString line = hint(); !text.isEmpty() && !line.isEmpty())
            text += u'\n' + line;
        return text;
    };
    connect(form, &TForm1::screenRenderStarting, this, &LimitHelp::screenRenderStarting);
    connect(form, &TForm1::screenRenderCompleted, this, &LimitHelp::screenRenderCompleted);
}

QString LimitHelp::hint() const
{
    return m_points ? QStringLiteral("%1 Punkte erreichen die Grenze: Grenze erhöhen?").arg(*m_points) : QString();
}

int64_t LimitHelp::highestLimit() const
{
    return m_deep->active() ? deep::maxLimit : int64_t(m_form->ScrollBar1->model().max());
}

void LimitHelp::screenRenderStarting()
{
    // The old count no longer fits the picture once rows are redrawn.
    m_points.reset();
    GrenzeErhoehen1->setEnabled(false);
}

void LimitHelp::screenRenderCompleted()
{
    const KeptPoints *kept = m_form->keptPoints();
    // The entry stays disabled, as the start of the render left it.
    if (!kept)
        return;
    const int64_t points = pointsAtLimitUnproven(*kept);
    // Taken from the picture, since the controls may change before the click. At 640 × 480 pixels,
    // 3072 points are needed for the hint.
    m_limit = kept->maxiter;
    // Below the first proof's step no point at the limit is proven: nothing to tell there.
    if (m_limit >= firstInteriorProofStep && manyAtLimit(points, int64_t(kept->width) * kept->height) &&
        m_limit < highestLimit())
        m_points = points;
    GrenzeErhoehen1->setEnabled(m_points.has_value());
}

void LimitHelp::GrenzeErhoehen1Click(QObject *)
{
    if (!m_points)
        return;
    bool stopped = false;
    const std::optional<int64_t> found = m_search->suggestedLimitHere(stopped);
    if (stopped)
        return; // Esc: nothing changes
    // Above the picture's limit in any case: where the finder suggests no more, ten times it.
    const int64_t suggested = found && *found > m_limit ? *found : m_limit * 10;
    // From a limit of 1000, a find of 2500 is offered as it is, while 800 or no find gives 10000,
    // capped at the deep maximum.
    if (m_deep->offerLimit(std::min<int64_t>(suggested, deep::maxLimit)))
        m_form->startIfEnabled();
}

} // namespace mb
