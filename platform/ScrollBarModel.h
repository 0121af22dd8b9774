#pragma once

#include <cstdint>
#include <functional>

namespace mb {

// The iteration-limit scroll bar's behaviour, whatever the toolkit's own scroll bar would do:
// position, min and max are applied as one triple, the position is clamped (raised to min, then
// lowered to max), and only a real change of the position stores it, enables the bar and fires
// the change notification, exactly once.
class ScrollBarModel {
public:
    int32_t position() const noexcept { return m_position; }
    int32_t min() const noexcept { return m_min; }
    int32_t max() const noexcept { return m_max; }
    int32_t pageSize() const noexcept { return m_pageSize; }
    int32_t smallChange() const noexcept { return m_smallChange; }
    int32_t largeChange() const noexcept { return m_largeChange; }
    bool enabled() const noexcept { return m_enabled; }

    void setPosition(int32_t position) { setParams(position, m_min, m_max); }
    void setMin(int32_t min) { setParams(m_position, min, m_max); }
    void setMax(int32_t max) { setParams(m_position, m_min, max); }
    // Throws EInvalidOperation ("Eigenschaft Scrollbar außerhalb des zulässigen Bereichs") when
    // max is below min or below the page size; nothing changes then.
    void setParams(int32_t position, int32_t min, int32_t max);

    void setSmallChange(int32_t step) { m_smallChange = step; }
    void setLargeChange(int32_t step) { m_largeChange = step; }
    void setEnabled(bool enabled) { m_enabled = enabled; }

    // What the user can ask for while the bar is enabled; ignored while it is disabled.
    enum class Request { LineBack, LineForward, PageBack, PageForward, ToStart, ToEnd };
    void request(Request request);
    void track(int32_t position);

    // Called once after every real change of the position.
    std::function<void()> onChange;

private:
    int32_t m_position = 0;
    int32_t m_min = 0;
    int32_t m_max = 100;
    int32_t m_pageSize = 0;
    int32_t m_smallChange = 1;
    int32_t m_largeChange = 1;
    bool m_enabled = true;
};

} // namespace mb
