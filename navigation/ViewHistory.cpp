/*
 * Keeps the drawn views in a deque and an index into it as the current place. record appends, cuts
 * the views ahead of the place and trims the oldest, while back and forward only move the index.
 * m_characters follows each insertion and removal, so the budget is checked without recounting.
 */
#include "ViewHistory.h"

#include <algorithm>

namespace mb {

bool RecordedView::operator==(const RecordedView &other) const
{
    return texts == other.texts && limit == other.limit && scheme == other.scheme && precision == other.precision;
}

// A capacity of 0 is raised to 1, since the newest view is kept in any case.
ViewHistory::ViewHistory(std::size_t capacity, std::size_t characterBudget)
    : m_capacity(std::max<std::size_t>(capacity, 1)), m_characterBudget(characterBudget)
{
}

std::size_t ViewHistory::characters(const RecordedView &view)
{
    return std::size_t(view.texts.xmin.size() + view.texts.xmax.size() + view.texts.ymax.size() +
                       view.texts.ymin.size());
}

void ViewHistory::record(const RecordedView &view)
{
    if (!m_views.empty() && m_views[m_place] == view)
        return;
    m_views.push_back(view);
    m_characters += characters(view);
    // The views ahead of the place are dropped only now that the new one is held.
    if (m_views.size() > 1) {
        // With A B C D held, the place on B and E just added, this range is C and D, leaving A B
        // E.
        const auto ahead = m_views.begin() + std::ptrdiff_t(m_place) + 1;
        const auto added = m_views.end() - 1;
        for (auto v = ahead; v != added; ++v)
            m_characters -= characters(*v);
        m_views.erase(ahead, added);
    }
    // Stops at one view, even if its texts alone exceed the budget.
    while (m_views.size() > 1 && (m_views.size() > m_capacity || m_characters > m_characterBudget)) {
        m_characters -= characters(m_views.front());
        m_views.pop_front();
    }
    m_place = m_views.size() - 1;
}

std::optional<RecordedView> ViewHistory::back()
{
    if (!canGoBack())
        return std::nullopt;
    return m_views[--m_place];
}

std::optional<RecordedView> ViewHistory::forward()
{
    if (!canGoForward())
        return std::nullopt;
    return m_views[++m_place];
}

} // namespace mb
