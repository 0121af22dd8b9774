#include "DeepEngine.h"

#include "DecimalText.h"
#include "Reference.h"

#include <gmpxx.h>
#include <mpfr.h>

#include <algorithm>
#include <cmath>

namespace mb::deep {

struct Engine::View {
    uint32_t width = 0, height = 0;
    mpq_class xmin, xmax, ymax, ymin;
    mpq_class dx, dy; // (xmax - xmin) / W, (ymax - ymin) / H
    mpq_class ox, oy; // xmin - Cx, ymax - Cy
    // dc of sample (i, j) as fractions that are not reduced (no gcd of the view's long numbers
    // per row): (xStart + i xStep) / xDen and (yStart - j yStep) / yDen, and Cy yDen for the
    // real axis' test.
    mpz_class xStart, xStep, xDen, yStart, yStep, yDen, cyNum;
    int bits = 0; // the precision the view needs (its MPFR fallback's first)
};

namespace {
// A reference serves views down to 2^-reuseReach of its reach (about three wheel notches in), and
// is made precise enough for them. Deeper, a reference of their own serves them faster: far from
// its point, fewer steps fit into one jump (a view 2^8 times narrower took a third longer).
constexpr int reuseReach = 3;
constexpr int referenceHeadroom = reuseReach + 1;
} // namespace

Engine::Engine(const Texts &texts, uint32_t width, uint32_t height, int64_t limit, EngineOptions options,
               std::shared_ptr<const Reference> reuse)
    : m_view(std::make_unique<View>())
{
    View &w = *m_view;
    w.width = width;
    w.height = height;
    w.xmin = parseDecimal(texts.xmin, 0).value;
    w.xmax = parseDecimal(texts.xmax, 1).value;
    w.ymax = parseDecimal(texts.ymax, 2).value;
    w.ymin = parseDecimal(texts.ymin, 3).value;
    if (w.xmin == w.xmax)
        refuse(-1, "die Ansicht hat die Breite null (xmin = xmax)");
    if (w.ymax == w.ymin)
        refuse(-1, "die Ansicht hat die Höhe null (ymax = ymin)");
    w.dx = (w.xmax - w.xmin) / mpq_class(width);
    w.dy = (w.ymax - w.ymin) / mpq_class(height);
    const int64_t spacing = std::min(log2Floor(w.dx), log2Floor(w.dy)); // 2^spacing <= pixel spacing
    // 10^-deepestDigits is about 2^-(deepestDigits * 3.3219)
    if (spacing < -int64_t(double(deepestDigits) * 3.3219280948873623) - 1)
        refuse(-1, "die Rasterpunkte liegen näher beieinander als 1e-" + std::to_string(deepestDigits));
    int64_t magnitude = 0;
    for (const mpq_class *q : {&w.xmin, &w.xmax, &w.ymax, &w.ymin})
        if (*q != 0)
            magnitude = std::max(magnitude, log2Floor(*q) + 1);
    const int limitBits = int(std::ceil(std::log2(double(limit))));
    w.bits = int(64 + (-spacing) + limitBits + 32 + magnitude);

    // The type of the offsets: double while they and their squares' roundings stay far above its
    // subnormals, x87 extended likewise, beyond that the wide exponent.
    Arithmetic first = Arithmetic::Wide;
    if (options.firstArithmetic)
        first = *options.firstArithmetic;
    else if (spacing > -900)
        first = Arithmetic::Double;
    else if (spacing > -16000)
        first = Arithmetic::Extended;

    // The largest |dc| of the view about C, rounded up: every sample point lies within the bounds.
    const auto reach = [&w](const mpq_class &cx, const mpq_class &cy) {
        const auto largest = [](const mpq_class &a, const mpq_class &b) {
            const mpq_class q = std::max(abs(a), abs(b));
            mpfr_t f;
            mpfr_init2(f, 64);
            mpfr_set_q(f, q.get_mpq_t(), MPFR_RNDU);
            const Wide r = wideOf(f);
            mpfr_clear(f);
            return r;
        };
        return (largest(w.xmin - cx, w.xmax - cx) + largest(w.ymax - cy, w.ymin - cy)) * Wide(1 + 0x1p-40);
    };
    if (reuse && reuse->prepared && reuse->limit == limit && reuse->options == options && reuse->first == first &&
        reuse->bits >= w.bits) {
        const Wide rho = reach(reuse->cx, reuse->cy);
        if (!lessMagnitude(reuse->rho, rho) && !lessMagnitude(rho * Wide(std::ldexp(1.0, reuseReach)), reuse->rho)) {
            m_reference = std::const_pointer_cast<Reference>(reuse);
            m_reused = true;
        }
    }
    if (!m_reused) {
        m_reference = std::make_shared<Reference>();
        m_reference->limit = limit;
        m_reference->options = options;
        m_reference->first = first;
        m_reference->bits =
            options.referenceBits > 0 ? std::max(options.referenceBits, 64) : w.bits + referenceHeadroom;
        mpfr_t c;
        mpfr_init2(c, m_reference->bits);
        mpq_class half = (w.xmin + w.xmax) / 2;
        mpfr_set_q(c, half.get_mpq_t(), MPFR_RNDN);
        mpfr_get_q(m_reference->cx.get_mpq_t(), c);
        half = (w.ymax + w.ymin) / 2;
        mpfr_set_q(c, half.get_mpq_t(), MPFR_RNDN);
        mpfr_get_q(m_reference->cy.get_mpq_t(), c);
        mpfr_clear(c);
        m_reference->rho = reach(m_reference->cx, m_reference->cy);
    }
    w.ox = w.xmin - m_reference->cx;
    w.oy = w.ymax - m_reference->cy;
    w.xStart = w.ox.get_num() * w.dx.get_den();
    w.xStep = w.dx.get_num() * w.ox.get_den();
    w.xDen = w.ox.get_den() * w.dx.get_den();
    w.yStart = w.oy.get_num() * w.dy.get_den();
    w.yStep = w.dy.get_num() * w.oy.get_den();
    w.yDen = w.oy.get_den() * w.dy.get_den();
    w.cyNum = m_reference->cy.get_num() * w.yDen;
}

Engine::~Engine() = default;

bool Engine::prepare(const std::function<void(int64_t, int64_t)> &progress, const std::atomic<bool> *stop)
{
    if (m_reference->prepared)
        return true;
    return m_reference->compute(progress, stop);
}

void Engine::row(uint32_t row, uint32_t columns, PointCount *out) const
{
    this->row(row, 0, columns, out);
}

bool Engine::row(uint32_t row, uint32_t first, uint32_t end, PointCount *out, const std::atomic<bool> *stop) const
{
    const Reference &s = *m_reference;
    const View &w = *m_view;
    // dc of (i, row): ox + i dx and oy - row dy, as ON / OD + i DN / DD over the common OD DD.
    Offset dcx, dcy;
    dcy.num = w.yStart - w.yStep * row;
    dcy.den = w.yDen;
    dcx.num = w.xStart + w.xStep * first;
    dcx.den = w.xDen;
    const mpz_class &step = w.xStep;
    mpfr_t fx, fy, scratch;
    mpfr_init2(fx, 64);
    mpfr_init2(fy, 64);
    mpfr_init2(scratch, 64);
    dcy.round(fy, scratch);
    // Cy + dcy = (Cy.num yDen + dcy.num Cy.den) / (Cy.den yDen)
    const bool axis = w.cyNum + dcy.num * s.cy.get_den() == 0;
    bool complete = true;
    for (uint32_t i = first; i < end && complete; ++i) {
        dcx.round(fx, scratch);
        if (const std::optional<PointCount> p = s.decide(dcx, dcy, fx, fy, w.bits, axis, stop))
            out[i - first] = *p;
        else
            complete = false;
        dcx.num += step;
    }
    mpfr_clear(fx);
    mpfr_clear(fy);
    mpfr_clear(scratch);
    return complete;
}

PointCount Engine::point(uint32_t column, uint32_t row) const
{
    const Reference &s = *m_reference;
    const View &w = *m_view;
    const mpq_class x = w.ox + mpq_class(column) * w.dx;
    const mpq_class y = w.oy - mpq_class(row) * w.dy;
    const Offset dcx{x.get_num(), x.get_den()}, dcy{y.get_num(), y.get_den()};
    mpfr_t fx, fy, scratch;
    mpfr_init2(fx, 64);
    mpfr_init2(fy, 64);
    mpfr_init2(scratch, 64);
    dcx.round(fx, scratch);
    dcy.round(fy, scratch);
    const PointCount p = *s.decide(dcx, dcy, fx, fy, w.bits, s.cy + y == 0, nullptr);
    mpfr_clear(fx);
    mpfr_clear(fy);
    mpfr_clear(scratch);
    return p;
}

std::shared_ptr<const Reference> Engine::reference() const
{
    return m_reference->prepared ? m_reference : nullptr;
}
bool Engine::reusesReference() const
{
    return m_reused;
}

int Engine::referenceBits() const
{
    return m_reference->bits;
}
int64_t Engine::referenceLength() const
{
    return m_reference->last + 1;
}
std::size_t Engine::referenceBytesPerStep() const
{
    return m_reference->bytesPerStep();
}

int64_t Engine::laterReferenceBytes() const
{
    return int64_t(m_reference->widerBytesPerStep()) * (int64_t(m_reference->limit) + 1);
}

void Engine::limitLaterReferenceBytes(int64_t bytes)
{
    m_reference->widerBudget.store(bytes, std::memory_order_relaxed);
}
int64_t Engine::limit() const
{
    return m_reference->limit;
}

bool needsDeep(const Texts &texts, uint32_t width, uint32_t height)
{
    const Decimal v[4] = {parseDecimal(texts.xmin, 0), parseDecimal(texts.xmax, 1), parseDecimal(texts.ymax, 2),
                          parseDecimal(texts.ymin, 3)};
    for (const Decimal &d : v) {
        if (d.significant > 20)
            return true;
        if (d.value != 0) {
            const int64_t e = log2Floor(d.value);
            if (e < -16382 || e > 16383)
                return true;
        }
    }
    if (width == 0 || height == 0)
        return false;
    const auto crowded = [](const mpq_class &a, const mpq_class &b, uint32_t n) {
        if (a == b)
            return false; // the extended engine reports a view of zero width
        const mpq_class step = abs(b - a) / mpq_class(n);
        const mpq_class largest = std::max(abs(a), abs(b));
        return step * mpq_class(mpz_class(1) << 60) < largest;
    };
    return crowded(v[0].value, v[1].value, width) || crowded(v[3].value, v[2].value, height);
}

} // namespace mb::deep
