#include "ViewHistory.h"

#include <algorithm>

namespace mb {

bool RecordedView::operator==(const RecordedView &other) const
{
    return texts.xmin == other.texts.xmin && texts.xmax == other.texts.xmax && texts.ymax == other.texts.ymax &&
           texts.ymin == other.texts.ymin && limit == other.limit && scheme == other.scheme;
}

ViewHistory::ViewHistory(std::size_t capacity) : m_capacity(std::max<std::size_t>(capacity, 1)) {}

void ViewHistory::record(const RecordedView &view)
{
    if (!m_views.empty() && m_views[m_place] == view)
        return;
    if (!m_views.empty())
        m_views.erase(m_views.begin() + std::ptrdiff_t(m_place) + 1, m_views.end());
    m_views.push_back(view);
    if (m_views.size() > m_capacity)
        m_views.pop_front();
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
