#pragma once

// The deep engine as a source of rows for the render core.

#include "DeepEngine.h"
#include "RowSource.h"

namespace mb {

class DeepSource : public RowSource {
public:
    // The engine stays the caller's and must outlive the source.
    explicit DeepSource(deep::Engine &engine) : m_engine(engine) {}

    bool prepare(const std::function<void(int64_t, int64_t)> &progress, const std::atomic<bool> *stop) override;
    bool points(uint32_t row, uint32_t first, uint32_t end, SourcePoint *out,
                const std::atomic<bool> *stop) const override;
    int64_t limit() const override;

private:
    deep::Engine &m_engine;
};

} // namespace mb
