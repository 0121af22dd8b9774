// The frames of a zoom film, checked on their written texts: the ends are the given views, the
// extents fall geometrically and the fixed point of the zoom stays at its place in the picture, each
// within the 1/1000 of a pixel the written digits allow.

#include "ZoomFilm.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using mb::deepview::Bounds;

const mb::NumberFormat dot{u'.'};

mb::BoundTexts texts(const char *xmin, const char *xmax, const char *ymax, const char *ymin)
{
    return {QString::fromLatin1(xmin), QString::fromLatin1(xmax), QString::fromLatin1(ymax), QString::fromLatin1(ymin)};
}

// ln |q| in double, also for rationals far below double's range.
double logOf(const mpq_class &q)
{
    long en = 0, ed = 0;
    const double mn = mpz_get_d_2exp(&en, q.get_num_mpz_t());
    const double md = mpz_get_d_2exp(&ed, q.get_den_mpz_t());
    return std::log(std::fabs(mn / md)) + double(en - ed) * std::log(2.0);
}

struct Path {
    const char *name;
    mb::BoundTexts start, end;
    int frames, width, height;
};

const Path paths[] = {
    {"start view to 1e-33 about i, 16:9", texts("-2", "1", "1.6", "-1.6"),
     texts("-0.0000000000000000000000000000000005", "0.0000000000000000000000000000000005",
           "1.00000000000000000000000000000000028125", "0.99999999999999999999999999999999971875"),
     24, 160, 90},
    {"1e-300 to 1e-1000 off the real axis", texts("-1.5e-300", "-0.5e-300", "1e-300", "0"),
     texts("-1.2500000000000000001e-1000", "-0.2500000000000000001e-1000", "0.75e-1000", "-0.25e-1000"), 37, 200, 200},
    {"zooming out, the end view far from the start", texts("0.3", "0.3000001", "0.5000001", "0.5"),
     texts("-2.5", "1.5", "2", "-2"), 50, 64, 48},
    {"one frame between the ends", texts("-2", "1", "1.6", "-1.6"), texts("-0.75", "-0.74", "0.11", "0.1"), 3, 500,
     500},
};

TEST(ZoomFilm, FramesFallGeometricallyAboutAPointThatStaysInPlace)
{
    for (const Path &p : paths) {
        SCOPED_TRACE(p.name);
        const Bounds a = mb::deepview::readBounds(p.start, dot), b = mb::deepview::readBounds(p.end, dot);
        const mb::film::Path film(a, b, p.frames);
        EXPECT_EQ(film.texts(0, p.start, p.end, p.width, p.height, dot), p.start);
        EXPECT_EQ(film.texts(p.frames - 1, p.start, p.end, p.width, p.height, dot), p.end);
        // Per axis: low, high of the start and the end, and the picture's pixels along it.
        struct Axis {
            mpq_class Bounds::*low, Bounds::*high;
            int pixels;
        };
        for (const Axis axis :
             {Axis{&Bounds::xmin, &Bounds::xmax, p.width}, Axis{&Bounds::ymin, &Bounds::ymax, p.height}}) {
            const mpq_class e0 = a.*axis.high - a.*axis.low, e1 = b.*axis.high - b.*axis.low;
            const mpq_class c0 = (a.*axis.high + a.*axis.low) / 2, c1 = (b.*axis.high + b.*axis.low) / 2;
            // The fixed point of the similarity that maps the start view onto the end view, and
            // where it lies in the start view (0 at the low bound, 1 at the high one).
            const mpq_class s = e1 / e0;
            const mpq_class fixed = (c1 - c0 * s) / (1 - s);
            const mpq_class place = (fixed - a.*axis.low) / e0;
            const mpq_class pixelTolerance(1, 1000 * axis.pixels);
            for (int k = 0; k < p.frames; ++k) {
                SCOPED_TRACE(k);
                const Bounds f = mb::deepview::readBounds(film.texts(k, p.start, p.end, p.width, p.height, dot), dot);
                const mpq_class e = f.*axis.high - f.*axis.low;
                const double t = double(k) / (p.frames - 1);
                const double expected = logOf(e0) + t * (logOf(e1) - logOf(e0));
                EXPECT_LE(std::fabs(logOf(e) - expected), 1.0 / (1000 * axis.pixels) + 1e-11);
                EXPECT_LE(abs((fixed - f.*axis.low) / e - place), pixelTolerance);
            }
        }
    }
}

TEST(ZoomFilm, EqualExtentsPanInEqualSteps)
{
    const mb::BoundTexts start = texts("-2", "-1", "0.5", "-0.5"), end = texts("0", "1", "1.5", "0.5");
    const Bounds a = mb::deepview::readBounds(start, dot), b = mb::deepview::readBounds(end, dot);
    const mb::film::Path film(a, b, 5);
    for (int k = 0; k < 5; ++k) {
        mpq_class half(k, 2), quarter(k, 4);
        half.canonicalize();
        quarter.canonicalize();
        const Bounds f = mb::deepview::readBounds(film.texts(k, start, end, 100, 100, dot), dot);
        EXPECT_EQ(f.xmin, -2 + half) << k;
        EXPECT_EQ(f.ymax, mpq_class(1, 2) + quarter) << k;
        EXPECT_EQ(f.xmax - f.xmin, 1) << k;
    }
}

TEST(ZoomFilm, ViewsNoFilmJoinsAreRefused)
{
    const Bounds start = mb::deepview::readBounds(texts("-2", "1", "1.6", "-1.6"), dot);
    const struct {
        const char *name;
        mb::BoundTexts end;
        int frames;
    } rows[] = {
        {"no frames", texts("-1", "0", "1", "0"), 0},       {"zero width", texts("-1", "-1", "1", "0"), 10},
        {"zero height", texts("-1", "0", "1", "1"), 10},    {"x turned round", texts("0", "-1", "1", "0"), 10},
        {"y turned round", texts("-1", "0", "0", "1"), 10},
    };
    for (const auto &row : rows)
        EXPECT_THROW(mb::film::Path(start, mb::deepview::readBounds(row.end, dot), row.frames), mb::film::PathError)
            << row.name;
}

} // namespace
