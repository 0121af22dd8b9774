/*
 * Turns a point's step count and last |z|^2 into a colour, and converts the colour settings to and
 * from text. The norm is first rounded and clamped to a double, then valueOfNorm makes the smooth
 * value, the transfer, density and offset make a position, and the gradient takes the position's
 * fraction. Single points pass through colourOf, while rows and whole pictures pass through
 * colourPoints, which repeats the same arithmetic in batches, so a change to one has to be made in
 * the other. automaticDensity follows the same path as far as the transfer and derives a density
 * from neighbouring pixels.
 */
#include "Colouring.h"

#include "Exceptions.h"
#include "TableLog2.h"

#include <QStringList>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

namespace mb {

// The words are part of the colouring text and are what transferFromName compares with, so
// renaming one makes texts already written with it unreadable.
QString transferName(Transfer transfer)
{
    switch (transfer) {
    case Transfer::Linear:
        return QStringLiteral("linear");
    case Transfer::SquareRoot:
        return QStringLiteral("sqrt");
    case Transfer::Logarithmic:
        return QStringLiteral("log");
    }
    return {};
}

// Tries the names transferName gives, so the two directions cannot drift apart; a new transfer has
// to be added to this list as well. The comparison is case-sensitive.
std::optional<Transfer> transferFromName(const QString &name)
{
    for (Transfer t : {Transfer::Linear, Transfer::SquareRoot, Transfer::Logarithmic})
        if (name == transferName(t))
            return t;
    return std::nullopt;
}

ColourSettings ColourSettings::defaults()
{
    ColourSettings s;
    // Both dereferences rely on the table of built-in gradients not being empty; the name comes
    // from that table, so the lookup finds it.
    s.gradient = *builtInGradient(builtInGradientNames().front());
    return s;
}

// Name, format and text of the gradient are compared besides the gradient itself, because
// formatColouring writes them out.
bool ColourSettings::operator==(const ColourSettings &o) const
{
    return gradient == o.gradient && gradient.name == o.gradient.name && gradient.format == o.gradient.format &&
           gradient.text == o.gradient.text && transfer == o.transfer && density == o.density && offset == o.offset &&
           interior == o.interior && autoDensity == o.autoDensity;
}

namespace {

// The pieces of a point's colour, inlined into the loops that colour many points.

// |z|^2 within [8, 1e300]: below 8 only a deep point's rounding can take it.
inline double keptInRange(double norm) noexcept
{
    // A NaN fails this comparison and becomes 1e300, so it cannot reach the logarithms.
    norm = norm < 1e300 ? norm : 1e300;
    return norm > 8 ? norm : 8.0;
}

// norm within [8, 1e300].
inline double valueOfNorm(int64_t count, double norm) noexcept
{
    // ln(|z|^2) / ln 8 = log2(|z|^2) / 3, and log2(a / 3) = log2(a) - log2(3).
    constexpr double log2Of3 = 0x1.95c01a39fbd68p+0; // correctly rounded
    // At norm = 8 the double logarithm is log2(3) and cancels, which gives count + 1; at norm = 64
    // it is log2(6) = 1 + log2(3), which gives count.
    const double v = (double(count) + 1 + log2Of3) - tableLog2Log2(norm);
    // Negative for a low count with a huge norm: count 1 at 1e300 gives about 3.58 - 9.96 = -6.4.
    // The square root and the logarithm of the transfers need a value of at least 0.
    return v > 0 ? v : 0.0;
}

// Worked out on the bits, without the x87 unit's slow loads and stores of extended values: the
// 64-bit significand rounded to 53 bits, to nearest with ties to even, as the conversion to double
// rounds. |z|^2 of an escaped point is above 8; anything below (only the 0 of a point at the limit
// comes here) is taken as 8, so the result lies within [8, 1e300].
inline double normOfExtended(const Extended &lastNorm) noexcept
{
    uint64_t significand;
    uint16_t signAndExponent;
    // The x87 format holds the 64-bit significand, with its leading 1 stored, in the low 8 bytes
    // and sign and exponent in the next 2.
    std::memcpy(&significand, &lastNorm, 8);
    std::memcpy(&signAndExponent, reinterpret_cast<const char *>(&lastNorm) + 8, 2);
    // For 8.0 the stored exponent is 16386, so this is 3, and the significand 2^63 gives 2^63 *
    // 2^(3 - 63) = 8.
    int exponent = int(signAndExponent & 0x7fff) - 16383; // lastNorm = significand * 2^(exponent - 63)
    // Infinity and NaN carry the largest exponent, 16384 after the bias, and so end here too.
    if (exponent >= 997)                                  // 2^997 > 1e300
        return 1e300;
    if (exponent < 3 || (signAndExponent & 0x8000)) // below 8
        return 8;
    uint64_t kept = significand >> 11;
    // With dropped = 0x400 the sum below is 0x7ff for an even kept, which adds 0, and 0x800 for an
    // odd one, which adds 1; 0x401 reaches 0x800 in either case.
    const uint64_t dropped = significand & 0x7ff;
    // Up by one where dropped > 0x400, or = 0x400 with kept odd; without a branch, which half
    // the points would take at random.
    kept += (dropped + 0x3ff + (kept & 1)) >> 11;
    // Only kept = 2^53 - 1 can get here, and it has become 2^53, so the shift loses no set bit.
    if (kept >> 53) { // rounded up to the next power of 2
        kept >>= 1;
        ++exponent;
    }
    // The mask removes the leading 1, which a double does not store. The exponent is 3 to 997
    // here, so the biased one is 1026 to 2020 and the result is a normal number.
    const double norm = std::bit_cast<double>((uint64_t(exponent + 1023) << 52) | (kept & 0x000fffffffffffffu));
    // Exponent 996 reaches up to 2^997 and so passes 1e300 in its upper part, which the early test
    // on the exponent lets through.
    return norm < 1e300 ? norm : 1e300;
}

inline double transferOf(double value, Transfer transfer) noexcept
{
    constexpr double log2Of65 = 0x1.816e79685c2d2p+2; // correctly rounded
    switch (transfer) {
    case Transfer::SquareRoot:
        return std::sqrt(value) / 8;
    case Transfer::Logarithmic:
        // ln(1 + v) / ln 65 = log2(1 + v) / log2(65); 1 + v rounds away at most 2^-53 of the
        // position per unit of density.
        return tableLog2(1 + value) / log2Of65;
    case Transfer::Linear:
    default:
        return value / 64;
    }
}

// offset + density * f(value), f the transfer: at least 0, and below 2^47 (value <= 2^31 + 3,
// density <= 10^6).
inline double unwrappedPosition(double value, const ColourSettings &settings) noexcept
{
    return settings.offset + settings.density * transferOf(value, settings.transfer);
}

inline double positionOf(double value, const ColourSettings &settings) noexcept
{
    // Non-negative and below 2^53, so truncation is floor, without the library call that floor is
    // on processors before SSE 4.1.
    const double p = unwrappedPosition(value, settings);
    // With the linear transfer, density 2, offset 0.25 and value 48, p = 0.25 + 2 * 0.75 = 1.75
    // and the position is 0.75.
    return p - double(int64_t(p));
}

inline QRgb colourOf(int64_t count, double norm, int64_t maxiter, const ColourSettings &settings) noexcept
{
    // Tested before the norm is used, as a point at the limit has no escape norm. The interior
    // colour is made opaque whatever alpha the settings hold.
    if (count >= maxiter)
        return settings.interior | 0xff000000u;
    // The same as gradient.at(positionOf(...)).
    return settings.gradient.atFraction(unwrappedPosition(valueOfNorm(count, norm), settings));
}

} // namespace

double normAsDouble(Extended lastNorm) noexcept
{
    return normOfExtended(lastNorm);
}

double smoothValueOfNorm(int64_t count, double norm) noexcept
{
    // A norm handed in as a double has not passed through normOfExtended, which does its own
    // clamping, so the range is enforced here.
    return valueOfNorm(count, keptInRange(norm));
}

double smoothValue(int32_t count, Extended lastNorm) noexcept
{
    return valueOfNorm(count, normOfExtended(lastNorm));
}

double gradientPosition(double value, const ColourSettings &settings) noexcept
{
    return positionOf(value, settings);
}

double transferValue(double value, Transfer transfer) noexcept
{
    return transferOf(value, transfer);
}

// Works in three passes: the transfer's value for each pixel, the differences between neighbours,
// then their median and the search for a density that makes it small enough.
double automaticDensity(const KeptPoints &points, Transfer transfer)
{
    // A negative size becomes 0 before the conversion, which would otherwise turn it into a huge
    // unsigned number.
    const std::size_t w = std::size_t(std::max(points.width, 0));
    const std::size_t h = std::size_t(std::max(points.height, 0));
    std::vector<double> f;
    std::vector<double> steps;
    try {
        f.resize(w * h);
        // Each pixel adds at most two steps, so the push_back calls below need no further memory
        // and running out can only happen inside this try.
        steps.reserve(2 * w * h);
    } catch (const std::bad_alloc &) {
        throw EOutOfResources();
    }
    // f of each escaped point; -1 inside (f is never below 0).
    for (std::size_t i = 0; i < w * h; ++i)
        f[i] = points.counts[i] >= points.maxiter
                   ? -1.0
                   : transferOf(valueOfNorm(points.counts[i], normOfExtended(points.lastNorms[i])), transfer);
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            const double a = f[y * w + x];
            if (a < 0)
                continue;
            // Looking only right and down takes each pair once. The test on x comes first, or the
            // last pixel of a row would be paired with the first of the next.
            if (x + 1 < w && f[y * w + x + 1] >= 0)
                steps.push_back(std::fabs(a - f[y * w + x + 1]));
            if (y + 1 < h && f[(y + 1) * w + x] >= 0)
                steps.push_back(std::fabs(a - f[(y + 1) * w + x]));
        }
    // Also keeps size() - 1 below from wrapping round at 0.
    if (steps.empty())
        return 1;
    // The lower median for an even number: 5 steps give k = 2, 4 steps give k = 1. nth_element
    // puts the right value at k without sorting the rest.
    const std::size_t k = (steps.size() - 1) / 2;
    std::nth_element(steps.begin(), steps.begin() + std::ptrdiff_t(k), steps.end());
    const double step = steps[k];
    // 2^(-j/4) for j = 0..3, correctly rounded.
    static constexpr double quarters[4] = {1.0, 0.84089641525371454, 0.70710678118654752, 0.59460355750136054};
    double density = 1;
    // For a median step of 0.1 the densities 1, 0.84, 0.71, 0.59, 0.5, 0.42 and 0.35 still move it
    // too far; 0.297 brings it to 0.0297, below 1/32, and is taken.
    for (int j = 0; density * step > kAutomaticStep; ++j) {
        // Built afresh from the table and a power of 2, so rounding errors do not add up over the
        // rounds: j = 4 gives index 1 and exponent -1, that is 0.42.
        const double next = std::ldexp(quarters[(j + 1) % 4], -((j + 1) / 4));
        // Ends the search at 2^-19.75, about 1.13e-6, even where the step is still too large, as
        // 2^-20 lies below the minimum.
        if (next < kMinAutomaticDensity)
            break;
        density = next;
    }
    return density;
}

QRgb smoothColourOfNorm(int64_t count, double norm, int64_t maxiter, const ColourSettings &settings) noexcept
{
    return colourOf(count, keptInRange(norm), maxiter, settings);
}

QRgb smoothColour(int32_t count, Extended lastNorm, int32_t maxiter, const ColourSettings &settings) noexcept
{
    return count >= maxiter ? settings.interior | 0xff000000u
                            : colourOf(count, normOfExtended(lastNorm), maxiter, settings);
}

QRgb SmoothColouring::colour(int32_t count, const Extended &lastNorm, int32_t maxiter) const noexcept
{
    return count >= maxiter ? m_settings.interior | 0xff000000u
                            : colourOf(count, normOfExtended(lastNorm), maxiter, m_settings);
}

namespace {

// smoothColours for one transfer. The linear and square-root positions take density / 64 and
// density / 8 (exact: powers of 2) as one factor: the same products, rounded once.
template <Transfer transfer>
void colourPoints(const int32_t *counts, const Extended *lastNorms, const uint32_t *indexes, std::size_t n,
                  int32_t maxiter, const ColourSettings &settings, QRgb *out) noexcept
{
    constexpr double log2Of65 = 0x1.816e79685c2d2p+2;
    const double offset = settings.offset;
    const double density = settings.density;
    const double scale = transfer == Transfer::Linear ? density / 64 : density / 8;
    const QRgb interior = settings.interior | 0xff000000u;
    // Fetched once for the whole call and passed to atFraction with each point, not looked up
    // again per point.
    const QRgb *cells = settings.gradient.cellColours();
    // In pieces, two passes each: the positions, then the colours, so that the work of many
    // points overlaps.
    constexpr std::size_t piece = 64;
    double positions[piece];
    for (std::size_t from = 0; from < n; from += piece) {
        // The last piece may be shorter: n = 150 is done as 64, 64 and 22.
        const std::size_t m = std::min(piece, n - from);
        for (std::size_t j = 0; j < m; ++j) {
            const std::size_t at = indexes ? indexes[from + j] : from + j;
            if (counts[at] >= maxiter) {
                // Free to serve as a mark for the interior, since offset, density and smooth value
                // give no negative position.
                positions[j] = -1;
                continue;
            }
            const double v = valueOfNorm(counts[at], normOfExtended(lastNorms[at]));
            if constexpr (transfer == Transfer::Linear)
                positions[j] = offset + scale * v;
            else if constexpr (transfer == Transfer::SquareRoot)
                positions[j] = offset + scale * std::sqrt(v);
            else
                positions[j] = offset + density * (tableLog2(1 + v) / log2Of65);
        }
        // The output is packed in the order of the indexes: with indexes {7, 9}, out[0] is the
        // colour of point 7 and out[1] that of point 9.
        for (std::size_t j = 0; j < m; ++j)
            out[from + j] = positions[j] < 0 ? interior : settings.gradient.atFraction(positions[j], cells);
    }
}

} // namespace

void smoothColours(const int32_t *counts, const Extended *lastNorms, const uint32_t *indexes, std::size_t n,
                   int32_t maxiter, const ColourSettings &settings, QRgb *out) noexcept
{
    // Choosing the transfer here, once per call, keeps the choice out of the loop over the points.
    switch (settings.transfer) {
    case Transfer::SquareRoot:
        return colourPoints<Transfer::SquareRoot>(counts, lastNorms, indexes, n, maxiter, settings, out);
    case Transfer::Logarithmic:
        return colourPoints<Transfer::Logarithmic>(counts, lastNorms, indexes, n, maxiter, settings, out);
    case Transfer::Linear:
    default:
        return colourPoints<Transfer::Linear>(counts, lastNorms, indexes, n, maxiter, settings, out);
    }
}

void SmoothColouring::colourRow(const int32_t *counts, const Extended *lastNorms, const uint32_t *indexes,
                                std::size_t n, int32_t maxiter, QRgb *out) const noexcept
{
    smoothColours(counts, lastNorms, indexes, n, maxiter, m_settings, out);
}

QImage recolour(const KeptPoints &points, const ColourSettings &settings)
{
    QImage image(points.width, points.height, QImage::Format_RGB32);
    // An empty picture gives a null image too, so only a null image of positive size means that
    // memory ran out.
    if (image.isNull() && points.width > 0 && points.height > 0)
        throw EOutOfResources();
    // From about 250000 points on the cells save what they cost to make, and copies of the
    // settings keep them.
    if (std::size_t(points.width) * std::size_t(points.height) >= 250000)
        settings.gradient.prepareCells();
    const std::size_t w = std::size_t(points.width);
    for (int y = 0; y < points.height; ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        // Rows of the points follow each other without gaps, while the image's rows are reached
        // through scanLine, so the two are addressed separately.
        const std::size_t at = std::size_t(y) * w;
        smoothColours(points.counts.data() + at, points.lastNorms.data() + at, nullptr, w, points.maxiter, settings,
                      line);
    }
    return image;
}

std::optional<QRgb> parseColourText(const QString &text)
{
    if (text.size() != 7 || text[0] != u'#')
        return std::nullopt;
    bool ok = false;
    const uint v = QStringView(text).mid(1).toUInt(&ok, 16);
    if (!ok)
        return std::nullopt;
    // The text has no alpha, so the colour is made opaque.
    return 0xff000000u | v;
}

namespace {

QString colourText(QRgb c)
{
    // The alpha is masked off and the rest padded with zeros to six digits: 0xff00ff00 becomes
    // "#00FF00".
    return QStringLiteral("#%1").arg(c & 0xffffffu, 6, 16, QChar(u'0')).toUpper();
}

QString gradientFormatName(GradientFormat f)
{
    switch (f) {
    case GradientFormat::Own:
        return QStringLiteral("own");
    case GradientFormat::Ggr:
        return QStringLiteral("ggr");
    case GradientFormat::Map:
        return QStringLiteral("map");
    }
    return {};
}

} // namespace

QString formatColouring(const ColourSettings &s)
{
    QStringList lines{QStringLiteral("smooth")};
    lines << QStringLiteral("transfer=") + transferName(s.transfer);
    // 17 significant digits are enough for the reader to get the same double back.
    lines << QStringLiteral("density=") + QString::number(s.density, 'g', 17);
    if (s.autoDensity)
        lines << QStringLiteral("density-auto=true");
    lines << QStringLiteral("offset=") + QString::number(s.offset, 'g', 17);
    lines << QStringLiteral("interior=") + colourText(s.interior);
    // A gradient without a format is a built-in one, for which the name suffices.
    if (!s.gradient.format) {
        lines << QStringLiteral("gradient=") + s.gradient.name;
        return lines.join(u'\n');
    }
    lines << QStringLiteral("gradient-file=") + s.gradient.name;
    lines << QStringLiteral("gradient-format=") + gradientFormatName(*s.gradient.format);
    // Has to be the last key: what follows is the file's raw text, which may itself hold line
    // breaks and '='.
    lines << QStringLiteral("gradient-text");
    return lines.join(u'\n') + u'\n' + QString::fromUtf8(s.gradient.text);
}

ColourSettings parseColouring(const QString &text, const QString &where)
{
    // Builds the exception and leaves the throw to the caller, so each place that ends the parsing
    // shows it.
    const auto refuse = [&](const QString &why) -> EGradientError {
        return EGradientError(QStringLiteral("Die Farbgebung in '%1' ist fehlerhaft: %2.").arg(where, why));
    };
    ColourSettings s = ColourSettings::defaults();
    qsizetype at = 0;
    auto nextLine = [&]() -> std::optional<QString> {
        // After the last line, at is size() + 1, which tells the end from an empty last line,
        // where at equals size(). A text that ends in a line break therefore yields one more,
        // empty line.
        if (at > text.size())
            return std::nullopt;
        qsizetype end = text.indexOf(u'\n', at);
        if (end < 0)
            end = text.size();
        QString line = text.mid(at, end - at);
        at = end + 1;
        return line;
    };
    if (nextLine() != QStringLiteral("smooth"))
        throw refuse(QStringLiteral("die erste Zeile muss 'smooth' sein"));
    QStringList seen;
    std::optional<QString> fileName;
    std::optional<GradientFormat> format;
    bool builtIn = false;
    while (auto line = nextLine()) {
        if (*line == QStringLiteral("gradient-text")) {
            // Name and format have to come before the text, as nothing after this line is read as
            // a key. The order of the other keys is free.
            if (!fileName || !format)
                throw refuse(QStringLiteral("dem Text des Farbverlaufs fehlen Name oder Form"));
            // Where this is the text's last line without a line break, at is already size() + 1
            // and the rest is empty.
            const QString rest = at <= text.size() ? text.mid(at) : QString();
            s.gradient = parseGradientAs(rest.toUtf8(), *format, *fileName);
            at = text.size() + 1;
            break;
        }
        // Split at the first '=', so a value such as a file name may contain more of them.
        const qsizetype eq = line->indexOf(u'=');
        if (eq < 0)
            throw refuse(QStringLiteral("'%1' ist kein Paar Schlüssel=Wert").arg(shortenedText(*line)));
        const QString key = line->left(eq);
        const QString value = line->mid(eq + 1);
        if (seen.contains(key))
            throw refuse(QStringLiteral("'%1' steht doppelt").arg(key));
        seen << key;
        bool ok = false;
        if (key == QStringLiteral("transfer")) {
            const auto t = transferFromName(value);
            if (!t)
                throw refuse(QStringLiteral("unbekannte Übertragung '%1'").arg(shortenedText(value)));
            s.transfer = *t;
        } else if (key == QStringLiteral("density")) {
            s.density = value.toDouble(&ok);
            // Written as a negated range so that NaN, which fails both comparisons, is refused as
            // well.
            if (!ok || !(s.density > 0 && s.density <= ColourSettings::kMaxDensity))
                throw refuse(
                    QStringLiteral("die Dichte '%1' liegt nicht über 0 und bis 1000000").arg(shortenedText(value)));
        } else if (key == QStringLiteral("density-auto")) {
            if (value != QStringLiteral("true") && value != QStringLiteral("false"))
                throw refuse(
                    QStringLiteral("'density-auto' ist '%1', nicht 'true' oder 'false'").arg(shortenedText(value)));
            s.autoDensity = value == QStringLiteral("true");
        } else if (key == QStringLiteral("offset")) {
            s.offset = value.toDouble(&ok);
            if (!ok || !(s.offset >= 0 && s.offset <= 1))
                throw refuse(QStringLiteral("der Versatz '%1' liegt nicht zwischen 0 und 1").arg(shortenedText(value)));
        } else if (key == QStringLiteral("interior")) {
            const auto c = parseColourText(value);
            if (!c)
                throw refuse(QStringLiteral("'%1' ist keine Farbe #RRGGBB").arg(shortenedText(value)));
            s.interior = *c;
        } else if (key == QStringLiteral("gradient")) {
            auto g = builtInGradient(value);
            if (!g)
                throw refuse(QStringLiteral("unbekannter Farbverlauf '%1'").arg(shortenedText(value)));
            s.gradient = *g;
            builtIn = true;
        } else if (key == QStringLiteral("gradient-file")) {
            fileName = value;
        } else if (key == QStringLiteral("gradient-format")) {
            for (GradientFormat f : {GradientFormat::Own, GradientFormat::Ggr, GradientFormat::Map})
                if (value == gradientFormatName(f))
                    format = f;
            // A repeated key has been refused above, so format was empty before the loop and is
            // still empty only if no name matched.
            if (!format)
                throw refuse(QStringLiteral("unbekannte Form '%1'").arg(shortenedText(value)));
        } else {
            throw refuse(QStringLiteral("unbekannter Schlüssel '%1'").arg(shortenedText(key)));
        }
    }
    if (builtIn && (fileName || format))
        throw refuse(QStringLiteral("zwei Farbverläufe angegeben"));
    // Only parseGradientAs sets the gradient's format, so an empty one means that no
    // "gradient-text" line came. With neither a built-in gradient nor a file given, the default
    // one stays.
    if (!builtIn && (fileName || format) && !s.gradient.format)
        throw refuse(QStringLiteral("der Text des Farbverlaufs fehlt"));
    return s;
}

} // namespace mb
