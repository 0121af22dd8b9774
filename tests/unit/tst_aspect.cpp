// A view widened to a picture's shape about its centre: the texts it writes, and for every shape,
// from one pixel by 2^31 - 1 to the reverse, square pixels within the written digits.

#include "Aspect.h"
#include "DeepView.h"
#include "Exceptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace mb;

namespace {

const NumberFormat point{u'.'};
const NumberFormat comma{u','};

BoundTexts view(const char *xmin, const char *xmax, const char *ymax, const char *ymin)
{
    return {QString::fromUtf8(xmin), QString::fromUtf8(xmax), QString::fromUtf8(ymax), QString::fromUtf8(ymin)};
}

std::string show(const BoundTexts &t)
{
    return (t.xmin + u'|' + t.xmax + u'|' + t.ymax + u'|' + t.ymin).toStdString();
}

const char *const deepX0 = "-0.7500000000000000000000000000000000000001";
const char *const deepX1 = "-0.7499999999999999999999999999999999999999";

} // namespace

TEST(FitToShape, WritesTheWidenedAxisAndKeepsTheOther)
{
    struct Row {
        BoundTexts in;
        uint32_t width, height;
        NumberFormat format;
        BoundTexts out;
    } rows[] = {
        // The start view at 16:9 and at its own square: x grows.
        {view("-2", "1", "1.6", "-1.6"), 1920, 1080, point, view("-3.344444", "2.344444", "1.6", "-1.6")},
        {view("-2,0", "1", "1,6", "-1,6"), 500, 500, comma, view("-2,1", "1,1", "1,6", "-1,6")},
        // Tall: y grows, ymax stays above ymin.
        {view("-2", "1", "1.6", "-1.6"), 1, 1000, point, view("-2", "1", "1500", "-1500")},
        // Reversed pairs stay reversed.
        {view("1", "-2", "1.6", "-1.6"), 500, 500, point, view("1.1", "-2.1", "1.6", "-1.6")},
        {view("-1", "1", "-0.5", "0.5"), 100, 200, point, view("-1", "1", "-2", "2")},
        // An axis without extent takes the other's spacing.
        {view("0.5", "0.5", "1", "-1"), 200, 100, point, view("-1.5", "2.5", "1", "-1")},
        // Already square, nothing to show on either axis, no pixels: the texts as they are.
        {view("-1.0", "1.00", " 1", "-1"), 300, 300, point, view("-1.0", "1.00", " 1", "-1")},
        {view("0", "0", "0", "0"), 300, 200, point, view("0", "0", "0", "0")},
        {view("-2", "1", "1.6", "-1.6"), 0, 10, point, view("-2", "1", "1.6", "-1.6")},
        // The extreme shapes.
        {view("-2", "1", "1.6", "-1.6"), 2147483647, 1, point, view("-3435973835.7", "3435973834.7", "1.6", "-1.6")},
        {view("-2", "1", "1.6", "-1.6"), 1, 2147483647, point, view("-2", "1", "3221225470.5", "-3221225470.5")},
        // A deep view, 2e-40 wide and high, at 2:1: the digits its spacing needs.
        {view(deepX0, deepX1, "1e-40", "-1e-40"), 400, 200, point,
         view("-0.7500000000000000000000000000000000000002", "-0.7499999999999999999999999999999999999998", "1e-40",
              "-1e-40")},
    };
    for (const Row &r : rows)
        EXPECT_EQ(show(fitToShape(r.in, r.width, r.height, r.format)), show(r.out))
            << show(r.in) << " at " << r.width << " x " << r.height;
}

// Every shape between the extremes, on a shallow, a reversed and a 1e-1000 view: one axis keeps
// its texts, the other's pixel spacing is the kept one's to 1/1000 and its centre is kept to
// 1/2000 of a pixel (the digits the rule writes), and a view of the picture's shape stays.
TEST(FitToShape, GivesSquarePixelsForEveryShape)
{
    const std::string tiny = "0." + std::string(999, '0') + "1"; // 1e-1000
    const BoundTexts views[] = {
        view("-2", "1", "1.6", "-1.6"),
        view("0.3", "-0.2", "-0.1", "0.7"),
        {QStringLiteral("-1.25"), QString::fromStdString("-1.25" + std::string(997, '0') + "1"),
         QString::fromStdString(tiny), QStringLiteral("0")},
    };
    const std::vector<uint32_t> sides{1, 2, 3, 7, 500, 1080, 1920, 65536, 2147483647};
    for (const BoundTexts &v : views)
        for (uint32_t w : sides)
            for (uint32_t h : sides) {
                SCOPED_TRACE(show(v) + " at " + std::to_string(w) + " x " + std::to_string(h));
                const BoundTexts f = fitToShape(v, w, h, point);
                const deepview::Bounds in = deepview::readBounds(v, point);
                const deepview::Bounds out = deepview::readBounds(f, point);
                const bool keptX = f.xmin == v.xmin && f.xmax == v.xmax;
                const bool keptY = f.ymax == v.ymax && f.ymin == v.ymin;
                ASSERT_TRUE(keptX || keptY);
                const mpq_class sx = abs(out.xmax - out.xmin) / w, sy = abs(out.ymax - out.ymin) / h;
                const mpq_class kept = keptX ? sx : sy, grown = keptX ? sy : sx;
                EXPECT_LE(abs(grown - kept), kept / 1000);
                // Widened, never narrowed, and turned the same way.
                EXPECT_GE(abs(out.xmax - out.xmin), abs(in.xmax - in.xmin));
                EXPECT_GE(abs(out.ymax - out.ymin), abs(in.ymax - in.ymin));
                EXPECT_EQ(out.xmax > out.xmin, in.xmax > in.xmin);
                EXPECT_EQ(out.ymax > out.ymin, in.ymax > in.ymin);
                EXPECT_LE(abs((out.xmin + out.xmax) - (in.xmin + in.xmax)) / 2, kept / 2000);
                EXPECT_LE(abs((out.ymin + out.ymax) - (in.ymin + in.ymax)) / 2, kept / 2000);
            }
    // The view the shape already has stays as it is.
    EXPECT_EQ(show(fitToShape(view("-2", "1", "1.5", "-1.5"), 1000, 1000, point)),
              show(view("-2", "1", "1.5", "-1.5")));
}

TEST(FitToShape, RefusesTextsThatAreNoNumbers)
{
    EXPECT_THROW(fitToShape(view("-2", "x", "1.6", "-1.6"), 100, 50, point), EConvertError);
    EXPECT_THROW(fitToShape(view("-2.0", "1", "1.6", "-1.6"), 100, 50, comma), EConvertError);
    EXPECT_THROW(fitToShape(view("-2", "1e200", "1.6", "-1.6"), 100, 50, point), Exception);
}
