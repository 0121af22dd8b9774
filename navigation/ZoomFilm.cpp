/*
 * Computes the views of a film that runs from a start view to an end view, in exact rationals with
 * MPFR for logarithms and exponentials. The constructor refuses views whose extents are zero or
 * differ in sign, and the later ratios and logarithms rely on that. Frames are numbered from the
 * start view, keyframes from the end view outwards, doubling the x extent each time; the keyframe
 * methods also require that the path zooms in on both axes.
 */
#include "ZoomFilm.h"

#include <mpfr.h>

#include <algorithm>

namespace mb::film {

namespace {

// About log2 |q| (within one), for a q that is not 0.
long log2Estimate(const mpq_class &q)
{
    // Bit length of the numerator minus that of the denominator, signs ignored: 8 gives 4 - 1 = 3,
    // 1/1000 gives 1 - 10 = -9.
    return long(mpz_sizeinbase(q.get_num_mpz_t(), 2)) - long(mpz_sizeinbase(q.get_den_mpz_t(), 2));
}

struct Axis {
    // In a reversed view low is the larger number, so extents here are signed.
    mpq_class low, high; // xmin, xmax or ymin, ymax
};

// The axis of frame k: extent e and centre c as described in the header.
Axis frameAxis(const Axis &a, const Axis &b, int k, int frames, int pixels)
{
    const mpq_class e0 = a.high - a.low, e1 = b.high - b.low;
    const mpq_class c0 = (a.high + a.low) / 2, c1 = (b.high + b.low) / 2;
    mpq_class t(k, frames - 1);
    // GMP's rational arithmetic needs reduced operands, and this constructor does not reduce: 2/4
    // has to become 1/2.
    t.canonicalize();
    mpq_class e, c;
    // With equal extents the general formula would divide by e0 - e1 = 0, so the centre moves
    // evenly in t instead.
    if (e0 == e1) {
        e = e0;
        c = c0 + (c1 - c0) * t;
    } else {
        // e / e0 = exp(t ln(e1 / e0)). The centre takes the factor's error times
        // |c0 - c1| / |e0 - e1|; a pixel of the frame is |e| / pixels: bits enough that the error
        // stays far below 1/1000 of a pixel on any path, and for the logarithm's size.
        const mpq_class q = e1 / e0;
        long bits = 96 + long(mpz_sizeinbase(mpz_class(pixels).get_mpz_t(), 2));
        if (c0 != c1)
            bits += std::max(0L, log2Estimate(c0 - c1) - log2Estimate(e0 - e1));
        bits += long(mpz_sizeinbase(mpz_class(std::abs(log2Estimate(q)) + 2).get_mpz_t(), 2));
        mpfr_t r;
        mpfr_init2(r, mpfr_prec_t(bits));
        mpfr_set_q(r, q.get_mpq_t(), MPFR_RNDN);
        mpfr_log(r, r, MPFR_RNDN);
        mpfr_mul_si(r, r, k, MPFR_RNDN);
        mpfr_div_si(r, r, frames - 1, MPFR_RNDN);
        mpfr_exp(r, r, MPFR_RNDN);
        mpq_class factor;
        // The conversion to a rational is exact, so the only rounding in e and c comes from the
        // MPFR steps above.
        mpfr_get_q(factor.get_mpq_t(), r);
        mpfr_clear(r);
        e = e0 * factor;
        // The centre depends linearly on the extent, which keeps one point of the plane at the
        // same place in the picture all along. Extents 4 to 1 and centres 0 to 3, halfway: the
        // factor is 1/2, e = 2, c = 3 - 3 * 1/3 = 2, so the axis runs from 1 to 3.
        c = c1 + (c0 - c1) * (e - e1) / (e0 - e1);
    }
    return {c - e / 2, c + e / 2};
}

void checkAxis(const mpq_class &e0, const mpq_class &e1, const char *axis)
{
    // A zero extent would end up as a divisor, and extents of opposite sign would give a negative
    // ratio, which has no real logarithm.
    if (e0 == 0 || e1 == 0)
        throw PathError(std::string("die Ansicht hat in ") + axis + " keine Ausdehnung");
    if ((e0 < 0) != (e1 < 0))
        throw PathError(std::string("Start- und Endansicht sind in ") + axis + " gegeneinander gespiegelt");
}

} // namespace

Path::Path(const deepview::Bounds &start, const deepview::Bounds &end, int frames)
    : m_start(start), m_end(end), m_frames(frames)
{
    if (frames < 1)
        throw PathError("ein Film braucht mindestens ein Bild");
    checkAxis(start.xmax - start.xmin, end.xmax - end.xmin, "x");
    checkAxis(start.ymax - start.ymin, end.ymax - end.ymin, "y");
}

deepview::Bounds Path::bounds(int k, int width, int height) const
{
    // The ends are returned as given, without rounding. The last frame is tested first, so a film
    // of one frame shows the end view.
    if (k == m_frames - 1)
        return m_end;
    if (k == 0)
        return m_start;
    const Axis x = frameAxis({m_start.xmin, m_start.xmax}, {m_end.xmin, m_end.xmax}, k, m_frames, width);
    const Axis y = frameAxis({m_start.ymin, m_start.ymax}, {m_end.ymin, m_end.ymax}, k, m_frames, height);
    return {x.low, x.high, y.high, y.low};
}

void Path::checkZoomsIn() const
{
    const mpq_class ex0 = abs(m_start.xmax - m_start.xmin), ex1 = abs(m_end.xmax - m_end.xmin);
    const mpq_class ey0 = abs(m_start.ymax - m_start.ymin), ey1 = abs(m_end.ymax - m_end.ymin);
    if (!(ex1 < ex0) || !(ey1 < ey0))
        throw PathError("Schlüsselbilder gibt es nur für einen Film, der in x und y hineinzoomt");
}

int Path::keyframes() const
{
    checkZoomsIn();
    const mpq_class ex0 = abs(m_start.xmax - m_start.xmin);
    mpq_class e = abs(m_end.xmax - m_end.xmin);
    // Counts the end view and each doubling until the start's extent is reached: from 1 to 3 the
    // extents are 1, 2 and 4, so j = 3 and the outermost keyframe covers the start view.
    int j = 1;
    for (; e < ex0; e *= 2)
        ++j;
    return j;
}

int Path::keyframeOf(int k, int width, int height) const
{
    checkZoomsIn();
    const deepview::Bounds b = bounds(k, width, height);
    const mpq_class ef = abs(b.xmax - b.xmin);
    mpq_class e = abs(m_end.xmax - m_end.xmin);
    // Finds the smallest keyframe at least as wide as the frame: with an end extent of 1, a frame
    // of extent 3 gets j = 2 (extent 4), and the last frame gets 0.
    int j = 0;
    for (; e < ef; e *= 2)
        ++j;
    return j;
}

deepview::Bounds Path::keyframe(int j, int width, int height) const
{
    checkZoomsIn();
    if (j == 0)
        return m_end;
    // x: the extent e1 2^j exactly. y: the same point of the path, e / e0 = (ey1 / ey0)^t with
    // t = ln(ex / ex0) / ln(ex1 / ex0), in MPFR as for the frames.
    const mpq_class ex0 = m_start.xmax - m_start.xmin, ex1 = m_end.xmax - m_end.xmin;
    const mpq_class ey0 = m_start.ymax - m_start.ymin, ey1 = m_end.ymax - m_end.ymin;
    mpq_class ex = ex1;
    mpz_class scale(1);
    scale <<= j;
    // May exceed the start's extent at the outermost keyframe; fx is then above 1, t turns
    // negative and y grows past its start extent as well.
    ex *= scale;
    const mpq_class qx = ex1 / ex0, qy = ey1 / ey0, fx = ex / ex0;
    long bits = 96 + long(mpz_sizeinbase(mpz_class(std::max(width, height)).get_mpz_t(), 2));
    const mpq_class cy0 = (m_start.ymax + m_start.ymin) / 2, cy1 = (m_end.ymax + m_end.ymin) / 2;
    if (cy0 != cy1)
        bits += std::max(0L, log2Estimate(cy0 - cy1) - log2Estimate(ey0 - ey1));
    bits += long(mpz_sizeinbase(mpz_class(std::abs(log2Estimate(qy)) + std::abs(log2Estimate(qx)) + 2).get_mpz_t(), 2));
    bits += 2 * long(mpz_sizeinbase(mpz_class(j + 2).get_mpz_t(), 2));
    mpfr_t r, d;
    mpfr_init2(r, mpfr_prec_t(bits));
    mpfr_init2(d, mpfr_prec_t(bits));
    mpfr_set_q(r, fx.get_mpq_t(), MPFR_RNDN);
    mpfr_log(r, r, MPFR_RNDN);
    mpfr_set_q(d, qx.get_mpq_t(), MPFR_RNDN);
    mpfr_log(d, d, MPFR_RNDN);
    // The divisor is not 0: checkZoomsIn and the equal signs put ex1 / ex0 strictly between 0 and
    // 1.
    mpfr_div(r, r, d, MPFR_RNDN);
    mpfr_set_q(d, qy.get_mpq_t(), MPFR_RNDN);
    mpfr_log(d, d, MPFR_RNDN);
    mpfr_mul(r, r, d, MPFR_RNDN);
    mpfr_exp(r, r, MPFR_RNDN);
    mpq_class fy;
    mpfr_get_q(fy.get_mpq_t(), r);
    mpfr_clear(r);
    mpfr_clear(d);
    // The centre rule of frameAxis for a known extent. It needs no case for e0 == e1, because
    // checkZoomsIn demands that both axes shrink.
    const auto axis = [](const mpq_class &lo0, const mpq_class &hi0, const mpq_class &lo1, const mpq_class &hi1,
                         const mpq_class &e) {
        const mpq_class e0 = hi0 - lo0, e1 = hi1 - lo1;
        const mpq_class c0 = (hi0 + lo0) / 2, c1 = (hi1 + lo1) / 2;
        const mpq_class c = c1 + (c0 - c1) * (e - e1) / (e0 - e1);
        return Axis{c - e / 2, c + e / 2};
    };
    const Axis x = axis(m_start.xmin, m_start.xmax, m_end.xmin, m_end.xmax, ex);
    const Axis y = axis(m_start.ymin, m_start.ymax, m_end.ymin, m_end.ymax, mpq_class(ey0 * fy));
    return {x.low, x.high, y.high, y.low};
}

BoundTexts Path::texts(int k, const BoundTexts &start, const BoundTexts &end, int width, int height,
                       NumberFormat format) const
{
    // The end frames keep the caller's texts digit for digit; frames between them go through
    // writeBounds, which throws for a view it cannot write or draw.
    if (k == m_frames - 1)
        return end;
    if (k == 0)
        return start;
    return deepview::writeBounds(bounds(k, width, height), width, height, format);
}

} // namespace mb::film
