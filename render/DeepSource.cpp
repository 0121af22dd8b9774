/*
 * Turns the engine's point counts into SourcePoints, at most sixteen at a time through a small
 * stack buffer.
 */
#include "DeepSource.h"

#include <algorithm>

namespace mb {

bool DeepSource::prepare(const std::function<void(int64_t, int64_t)> &progress, const std::atomic<bool> *stop)
{
    return m_engine.prepare(progress, stop);
}

bool DeepSource::points(uint32_t row, uint32_t first, uint32_t end, SourcePoint *out,
                        const std::atomic<bool> *stop) const
{
    constexpr uint32_t chunk = 16;
    deep::PointCount counts[chunk];
    // Columns 10 to 45 go as 10 to 26, 26 to 42 and 42 to 45, each end exclusive; on a false
    // return, earlier chunks are already in out.
    for (uint32_t from = first; from < end; from += chunk) {
        const uint32_t to = std::min(end, from + chunk);
        if (!m_engine.row(row, from, to, counts, stop))
            return false;
        for (uint32_t i = from; i < to; ++i) {
            const deep::PointCount &p = counts[i - from];
            // A point that reached the limit without a proof is marked by a norm of -1.
            const bool ranOut = !p.undecided() && p.count >= m_engine.limit() && !p.proven;
            out[i - first] = SourcePoint{p.count, ranOut ? -1.0 : p.norm, p.undecided()};
        }
    }
    return true;
}

int64_t DeepSource::limit() const
{
    return m_engine.limit();
}

} // namespace mb
