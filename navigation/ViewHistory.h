#pragma once

#include "Palette.h"
#include "RenderState.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

namespace mb {

// What a complete Start run drew: the four field texts, the iteration limit and the scheme.
// Restoring all three and running Start gives the same picture again.
struct RecordedView {
    BoundTexts texts;
    int32_t limit = 0;
    Scheme scheme = Scheme::Simple;
    QString precision = {}; // the arithmetic that drew it, as a view file names it; empty: extended

    bool operator==(const RecordedView &other) const;
};

// The views drawn so far, with a place among them, as a web browser keeps its pages: going back
// and forward moves the place, a new view after going back drops the views ahead of it, and the
// oldest views are dropped once the history is full: more views than its capacity, or more
// characters in their field texts than its budget (the fields take texts of any length). The
// current view is always kept.
class ViewHistory {
public:
    static constexpr std::size_t defaultCapacity = 1000;
    static constexpr std::size_t defaultCharacterBudget = std::size_t(16) << 20;

    explicit ViewHistory(std::size_t capacity = defaultCapacity, std::size_t characterBudget = defaultCharacterBudget);

    // Records a view that was just drawn. The view at the current place again (a view restored
    // by going back or forward, or the same view drawn twice) changes nothing.
    void record(const RecordedView &view);

    bool canGoBack() const noexcept { return m_place > 0; }
    bool canGoForward() const noexcept { return m_place + 1 < m_views.size(); }

    // Moves one place and returns the view there, or nothing at that end.
    std::optional<RecordedView> back();
    std::optional<RecordedView> forward();

    std::size_t size() const noexcept { return m_views.size(); }
    std::size_t place() const noexcept { return m_place; }
    std::size_t capacity() const noexcept { return m_capacity; }
    const RecordedView *current() const noexcept { return m_views.empty() ? nullptr : &m_views[m_place]; }

private:
    static std::size_t characters(const RecordedView &view);

    std::deque<RecordedView> m_views;
    std::size_t m_place = 0;
    std::size_t m_capacity;
    std::size_t m_characterBudget;
    std::size_t m_characters = 0; // of all views held
};

} // namespace mb
