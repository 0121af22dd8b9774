/*
 * Moves and rescales views whose bounds are decimal texts of any length, computing in exact
 * rationals so that no digits are lost at depth. Texts are checked and normalised by engineText,
 * turned into rationals by readBounds, changed by one of the navigation functions, then rounded to
 * as many places as the new pixel spacing needs. The written texts are finally tried on a
 * deep::Engine, so a view it refuses is reported as an Exception instead of being returned. The
 * tooltip texts use the same spacing and rounding, but skip that trial.
 */
#include "DeepView.h"

#include "DecimalText.h"
#include "DeepEngine.h"
#include "Exceptions.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace mb::deepview {

namespace {

// n must not be negative: the cast would turn it into a huge exponent. Callers with a negative
// exponent multiply by the opposite power instead.
mpz_class power10(long n)
{
    mpz_class r;
    mpz_ui_pow_ui(r.get_mpz_t(), 10, static_cast<unsigned long>(n));
    return r;
}

mpq_class power2(long n)
{
    mpq_class r(1);
    if (n >= 0)
        mpq_mul_2exp(r.get_mpq_t(), r.get_mpq_t(), static_cast<mp_bitcnt_t>(n));
    else
        mpq_div_2exp(r.get_mpq_t(), r.get_mpq_t(), static_cast<mp_bitcnt_t>(-n));
    return r;
}

// An extended value exactly: its 64-bit significand times a power of two.
mpq_class exact(Extended v)
{
    if (v == 0)
        return 0;
    int e = 0;
    const Extended f = std::frexp(v, &e); // |f| in [0.5, 1)
    // Scaled by 2^64, the fraction becomes a whole number in [2^63, 2^64) that holds every
    // significand bit, so the cast loses nothing.
    const Extended m = std::ldexp(std::fabs(f), 64);
    const auto u = static_cast<unsigned long long>(m);
    // Passed on in two halves of 32 bits, which fit an unsigned long of either width.
    mpz_class z = static_cast<unsigned long>(u >> 32);
    z <<= 32;
    z += static_cast<unsigned long>(u & 0xffffffffu);
    mpq_class q(z);
    // Undoes the scaling: for v = 1, frexp gives 0.5 and e = 1, m is 2^63, and 2^63 * 2^(1 - 64)
    // is 1 again.
    q *= power2(long(e) - 64);
    return f < 0 ? mpq_class(-q) : q;
}

// Whole digits of |v|, i.e. floor(log10 |v|) + 1 within one either way.
long digitEstimate(const mpq_class &v)
{
    return long(mpz_sizeinbase(v.get_num().get_mpz_t(), 10)) - long(mpz_sizeinbase(v.get_den().get_mpz_t(), 10));
}

// Column 0 is xmin and column g.width is xmax; fractions of a column are allowed. A reversed pair
// simply runs the other way.
mpq_class columnX(const Grid &g, const mpq_class &column)
{
    return g.bounds.xmin + column * (g.bounds.xmax - g.bounds.xmin) / g.width;
}

// Rows count downwards from ymax, hence the subtraction.
mpq_class rowY(const Grid &g, const mpq_class &row)
{
    return g.bounds.ymax - row * (g.bounds.ymax - g.bounds.ymin) / g.height;
}

// The smaller of the two spacings, so that places chosen from it are fine enough for both axes. A
// view without extent on either axis throws, which also keeps a zero away from placesFor.
mpq_class spacing(const Bounds &b, int width, int height)
{
    const mpq_class sx = abs(b.xmax - b.xmin) / std::max(width, 1);
    const mpq_class sy = abs(b.ymax - b.ymin) / std::max(height, 1);
    if (sx == 0 || sy == 0)
        throw ECollapsedView();
    return std::min(sx, sy);
}

} // namespace

// The index follows the order xmin, xmax, ymax, ymin, the same as in readBounds and checkDrawable.
QString fieldName(int field)
{
    static const char *const names[] = {"x min", "x max", "y max", "y min"};
    return QString::fromLatin1(field >= 0 && field < 4 ? names[field] : "Ansicht");
}

std::string engineText(const QString &text, NumberFormat format, int field)
{
    // The window's number syntax with any number of digits: sign, digits with at most one
    // separator, an exponent.
    static const QRegularExpression number(QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    QString t = text.trimmed(); // blanks around a number, as the conversions take them
    if (format.decimalSeparator != u'.') {
        // Must come before the replacement: afterwards a "." typed by the user could not be told
        // from the separator, and "1.5" would pass under a decimal comma. The error quotes the
        // text untrimmed.
        if (t.contains(u'.'))
            throw EConvertError::notAFloat(text);
        t.replace(format.decimalSeparator, u'.');
    }
    if (!number.match(t).hasMatch())
        throw EConvertError::notAFloat(text);
    std::string s = t.toStdString();
    try {
        deep::checkText(s, field);
    } catch (const deep::InputError &e) {
        throw viewFault(field, e.message);
    }
    return s;
}

Bounds readBounds(const BoundTexts &texts, NumberFormat format)
{
    const QString *t[] = {&texts.xmin, &texts.xmax, &texts.ymax, &texts.ymin};
    mpq_class v[4];
    for (int i = 0; i < 4; ++i)
        v[i] = deep::parseDecimal(engineText(*t[i], format, i), i).value; // checked: no InputError
    return {v[0], v[1], v[2], v[3]};
}

// s must be positive; with 0 the first loop would never end. The estimate may be off by one either
// way, so one loop raises k and the other lowers it. For s = 0.003 it starts at 6: 0.003 * 10^6 =
// 3000 is enough, 10^5 gives only 300, so k = 6.
long placesFor(const mpq_class &s)
{
    // s * 10^k >= 1000 for the smallest such k >= 0.
    long k = std::max(0L, 3 - digitEstimate(s));
    auto enough = [&](long places) { return s * power10(places) >= 1000; };
    while (!enough(k))
        ++k;
    while (k > 0 && enough(k - 1))
        --k;
    return k;
}

QString writeNumber(const mpq_class &value, long places, NumberFormat format)
{
    // Rounding works on the magnitude, so halves go away from zero for both signs; the sign is put
    // back at the end.
    const mpq_class scaled = abs(value) * power10(places);
    // floor(scaled + 1/2)
    const mpz_class n = (2 * scaled.get_num() + scaled.get_den()) / (2 * scaled.get_den());
    std::string digits = n.get_str();
    // Pads until one digit is left before the separator: 0.005 with 3 places has the digits "5",
    // padded to "0005", split into "0" and "005".
    if (long(digits.size()) <= places)
        digits.insert(0, std::size_t(places + 1 - long(digits.size())), '0');
    std::string whole = digits.substr(0, digits.size() - std::size_t(places));
    std::string fraction = digits.substr(digits.size() - std::size_t(places));
    while (!fraction.empty() && fraction.back() == '0')
        fraction.pop_back();
    QString text = QString::fromStdString(whole);
    if (!fraction.empty())
        text += format.decimalSeparator + QString::fromStdString(fraction);
    // A negative value that rounds to nothing is written "0", not "-0".
    if (value < 0 && n != 0)
        text.prepend(u'-');
    return text;
}

// A field of -1 stands for the view as a whole, and the message then speaks of the view instead of
// one bound.
Exception viewFault(int field, const std::string &why)
{
    const QString what = QString::fromStdString(why);
    return Exception(field >= 0 ? fieldName(field) + QStringLiteral(": ") + what
                                : QStringLiteral("Ausschnitt zu klein: ") + what);
}

// Sizes are in decimal units with one place, GB from 10^9 bytes on; a negative available amount is
// shown as 0.
Exception referenceTooLarge(int64_t limit, int64_t bytes, int64_t available, NumberFormat format)
{
    const auto size = [&](int64_t b) {
        const bool giga = b >= 1000000000;
        return QString::number(double(b) / (giga ? 1e9 : 1e6), 'f', 1).replace(u'.', format.decimalSeparator) +
               (giga ? QStringLiteral(" GB") : QStringLiteral(" MB"));
    };
    return Exception(QStringLiteral("Die Iterationsgrenze %1 braucht für ihre Referenzbahn %2 Speicher, verfügbar "
                                    "sind %3")
                         .arg(QString::number(limit), size(bytes), size(std::max<int64_t>(available, 0))));
}

void checkDrawable(const BoundTexts &texts, int width, int height, NumberFormat format)
{
    // The engine gets the texts themselves, not the rationals, so what is judged is what the
    // fields will hold.
    const deep::Texts t{engineText(texts.xmin, format, 0), engineText(texts.xmax, format, 1),
                        engineText(texts.ymax, format, 2), engineText(texts.ymin, format, 3)};
    try {
        // The engine's own refusals; the reference orbit is not computed until prepare().
        deep::Engine(t, uint32_t(std::max(width, 1)), uint32_t(std::max(height, 1)), 2);
    } catch (const deep::InputError &e) {
        throw viewFault(e.field, e.message);
    }
}

BoundTexts writeBounds(const Bounds &b, int width, int height, NumberFormat format)
{
    // One k serves all four bounds. Rounding moves a bound by at most half of 10^-k, which is at
    // most 1/2000 of the smaller pixel spacing.
    const long k = placesFor(spacing(b, width, height));
    const BoundTexts texts{writeNumber(b.xmin, k, format), writeNumber(b.xmax, k, format),
                           writeNumber(b.ymax, k, format), writeNumber(b.ymin, k, format)};
    checkDrawable(texts, width, height, format);
    return texts;
}

BoundTexts zoomIn(const BoundTexts &fields, int width, int height, NumberFormat format)
{
    const Bounds p = readBounds(fields, format);
    const mpq_class e = (p.xmin + p.xmax) / 2;
    const mpq_class f = (p.ymax + p.ymin) / 2;
    // Each bound goes halfway to the centre, halving the extent: 0..4 with centre 2 becomes 1..3.
    // Reversed pairs stay reversed.
    return writeBounds({(p.xmin + e) / 2, (p.xmax + e) / 2, (p.ymax + f) / 2, (p.ymin + f) / 2}, width, height, format);
}

BoundTexts zoomOut(const BoundTexts &fields, int width, int height, NumberFormat format)
{
    Bounds p = readBounds(fields, format);
    // Each end of a pair moves away from the other by half the extent, as "Weiter" does.
    auto widen = [](mpq_class &low, mpq_class &high) {
        const mpq_class half = abs(high - low) / 2;
        // The direction of the pair decides the signs, so a reversed pair grows too: 1..3 becomes
        // 0..4, and 3..1 becomes 4..0.
        if (low <= high) {
            low -= half;
            high += half;
        } else {
            low += half;
            high -= half;
        }
    };
    widen(p.xmin, p.xmax);
    widen(p.ymin, p.ymax);
    return writeBounds(p, width, height, format);
}

BoundTexts pan(PanDirection direction, const BoundTexts &fields, int width, int height, NumberFormat format)
{
    Bounds p = readBounds(fields, format);
    const bool horizontal = direction == PanDirection::Left || direction == PanDirection::Right;
    // References into p, so the shift below also changes the bounds that spacing reads.
    mpq_class &v1 = horizontal ? p.xmin : p.ymax;
    mpq_class &v2 = horizontal ? p.xmax : p.ymin;
    // Half the extent without its sign: Left always lowers x and Down always lowers y, even on a
    // reversed axis.
    mpq_class step = abs(v1 - v2) / 2;
    if (direction == PanDirection::Left || direction == PanDirection::Down)
        step = -step;
    v1 += step;
    v2 += step;
    const long k = placesFor(spacing(p, width, height));
    // The other axis keeps its texts, as with the extended pans.
    BoundTexts out = fields;
    (horizontal ? out.xmin : out.ymax) = writeNumber(v1, k, format);
    (horizontal ? out.xmax : out.ymin) = writeNumber(v2, k, format);
    // The check covers all four texts, the two untouched ones included.
    checkDrawable(out, width, height, format);
    return out;
}

BoundTexts rectangleView(const Grid &grid, const PixelRect &rect, NumberFormat format)
{
    // The edges are converted without rounding, so the only rounding is that of the written
    // bounds.
    return writeBounds({columnX(grid, exact(rect.left)), columnX(grid, exact(rect.right)), rowY(grid, exact(rect.top)),
                        rowY(grid, exact(rect.bottom))},
                       grid.width, grid.height, format);
}

BoundTexts wheelView(const Grid &grid, QPoint pixel, int notches, NumberFormat format)
{
    // Positive notches zoom in, each halving the extent. The clamp limits the size of the power
    // and so of the rationals built from it.
    const mpq_class factor = power2(-long(std::clamp(notches, -100000, 100000)));
    const mpq_class px = columnX(grid, pixel.x());
    const mpq_class py = rowY(grid, pixel.y());
    const Bounds &b = grid.bounds;
    // Scaling the distances to the pixel's point keeps that point under the pointer: 0..4 around 1
    // with factor 1/2 becomes 0.5..2.5, where 1 is still a quarter of the way across.
    return writeBounds({px + (b.xmin - px) * factor, px + (b.xmax - px) * factor, py + (b.ymax - py) * factor,
                        py + (b.ymin - py) * factor},
                       grid.width, grid.height, format);
}

BoundTexts centredView(const Grid &grid, QPoint pixel, NumberFormat format)
{
    // The shift is the distance from the picture's centre to the pixel; both bounds of an axis
    // take the same one, so the extents stay as they were.
    const mpq_class sx = columnX(grid, pixel.x()) - columnX(grid, mpq_class(grid.width, 2));
    const mpq_class sy = rowY(grid, pixel.y()) - rowY(grid, mpq_class(grid.height, 2));
    const Bounds &b = grid.bounds;
    return writeBounds({b.xmin + sx, b.xmax + sx, b.ymax + sy, b.ymin + sy}, grid.width, grid.height, format);
}

namespace {
// A coordinate of a deep view as the tooltip shows it: the places that the view's points share,
// all but the first six, as "…", then the places in which they differ. So the text stays a line of
// a few dozen characters at any depth. `shared`: the places every point of the view has in common.
QString shortened(const QString &number, long shared, NumberFormat format)
{
    constexpr long lead = 6; // places shown before the "…"
    const qsizetype point = number.indexOf(format.decimalSeparator);
    // With so few shared places the "…" would save next to nothing.
    if (point < 0 || shared <= lead + 4)
        return number;
    // A number whose last places are zeros (not written) keeps at least its last three.
    const qsizetype from = point + 1 + lead, to = std::min(point + 1 + shared, number.size() - 3);
    if (to <= from)
        return number;
    // With 20 shared places, 0.123456789012345678901234 becomes 0.123456…1234.
    return number.left(from) + QStringLiteral("…") + number.mid(to);
}
} // namespace

QString pointText(const Grid &grid, QPoint pixel, NumberFormat format)
{
    const long k = placesFor(spacing(grid.bounds, grid.width, grid.height));
    // The places shared by the whole view: those above its extent's first digit, less one for a carry.
    const mpq_class extent =
        std::max(abs(grid.bounds.xmax - grid.bounds.xmin), abs(grid.bounds.ymax - grid.bounds.ymin));
    // placesFor lies three places past the extent's first digit. For an extent of 3*10^-20 it
    // gives 23, the first digit is at place 20, 19 places lie above it, and 18 remain after the
    // one for a carry.
    const long shared = extent == 0 ? 0 : std::max(0L, placesFor(extent) - 5);
    return QStringLiteral("x = ") + shortened(writeNumber(columnX(grid, pixel.x()), k, format), shared, format) +
           QStringLiteral("\ny = ") + shortened(writeNumber(rowY(grid, pixel.y()), k, format), shared, format) + u'\n' +
           magnificationText(grid, format);
}

QString magnificationText(const Grid &grid, NumberFormat format)
{
    const mpq_class width = abs(grid.bounds.xmax - grid.bounds.xmin);
    if (width == 0)
        return {};
    // A view 3 wide counts as magnification 1; the height plays no part.
    const mpq_class m = mpq_class(3) / width;
    // m = mantissa * 10^e with mantissa in [1, 10).
    long e = digitEstimate(m) - 1;
    auto scaled = [&](long exponent) {
        return exponent >= 0 ? mpq_class(m / power10(exponent)) : mpq_class(m * power10(-exponent));
    };
    // The estimate can miss by one either way, so both directions are corrected: a width of 0.004
    // gives 750, shown as 7.5·10^2.
    while (scaled(e) >= 10)
        ++e;
    while (scaled(e) < 1)
        --e;
    const long tenths = long(mpq_class((scaled(e) * 20 + 1) / 2).get_d()); // round to tenths, halves up
    long whole = tenths / 10, tenth = tenths % 10;
    // Rounding can reach 10.0, as 9.96 does, so it is carried into the exponent and shown as 1.0.
    if (whole >= 10) {
        whole = 1;
        tenth = 0;
        ++e;
    }
    return QStringLiteral("Vergrößerung %1%2%3·10^%4").arg(whole).arg(format.decimalSeparator).arg(tenth).arg(e);
}

} // namespace mb::deepview
