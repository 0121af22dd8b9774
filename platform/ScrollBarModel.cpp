/*
 * Keeps a scroll position inside its range and reports changes of it. User requests and tracking
 * are dropped while the bar is disabled; otherwise they are clamped and go through setPosition to
 * setParams. Position and range are stored there, and the callback runs last.
 */
#include "ScrollBarModel.h"

#include "Exceptions.h"

#include <algorithm>

namespace mb {

void ScrollBarModel::setParams(int32_t position, int32_t min, int32_t max)
{
    if (max < min || max < m_pageSize)
        throw EInvalidOperation(QStringLiteral("Eigenschaft Scrollbar außerhalb des zulässigen Bereichs"));
    if (position < min)
        position = min;
    if (position > max)
        position = max;
    // The range is stored even when the position stays, and before onChange, which therefore sees
    // the new limits. Lowering max from 100 to 50 at position 80 moves it to 50 and notifies once.
    m_min = min;
    m_max = max;
    if (position != m_position) {
        m_position = position;
        m_enabled = true;
        if (onChange)
            onChange();
    }
}

void ScrollBarModel::request(Request request)
{
    if (!m_enabled)
        return;
    // 64-bit so that a step beyond the 32-bit range is clamped, not wrapped.
    int64_t target = m_position;
    switch (request) {
    case Request::LineBack:
        target -= m_smallChange;
        break;
    case Request::LineForward:
        target += m_smallChange;
        break;
    case Request::PageBack:
        target -= m_largeChange;
        break;
    case Request::PageForward:
        target += m_largeChange;
        break;
    case Request::ToStart:
        target = m_min;
        break;
    case Request::ToEnd:
        target = m_max;
        break;
    }
    target = std::clamp<int64_t>(target, m_min, m_max);
    setPosition(int32_t(target));
}

void ScrollBarModel::track(int32_t position)
{
    if (!m_enabled)
        return;
    setPosition(std::clamp(position, m_min, m_max));
}

} // namespace mb
