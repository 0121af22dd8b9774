/*
 * Builds colour gradients from files, texts or a built-in table, and works out the colour at a
 * position. A file goes through readGradientFile, parseGradient and parseGradientAs, where a
 * Reader feeds its lines to the reader for one of three formats. These readers, like the built-in
 * table, end in a list of segments that join up from 0 to 1, which makeGradient wraps. computedAt
 * looks up the segment for a position and blends its end colours; prepareCells stores such results
 * in a table that is filled once and then only read. Faults in the input leave as EGradientError
 * with a German message.
 */
#include "Gradient.h"

#include "SystemReason.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <numbers>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mb {

namespace {

// Blends a..b by f in RGB.
Rgb mixRgb(const Rgb &a, const Rgb &b, double f) noexcept
{
    return {a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f};
}

struct Hsv {
    double h = 0; // 0..1
    double s = 0;
    double v = 0;
};

// Grey has no hue and keeps 0 for hue and saturation. Otherwise the largest channel picks the
// sector: blue gives (4 + 0) / 6 = 2/3, and (1, 0, 0.5) gives -0.5 / 6, which is moved up by 1 to
// about 0.917.
Hsv toHsv(const Rgb &c) noexcept
{
    const double mx = std::max({c.r, c.g, c.b});
    const double mn = std::min({c.r, c.g, c.b});
    const double d = mx - mn;
    // Black has mx = 0, and the test avoids dividing 0 by 0.
    Hsv out{0, mx > 0 ? d / mx : 0, mx};
    if (d > 0) {
        double h;
        if (mx == c.r)
            h = (c.g - c.b) / d;
        else if (mx == c.g)
            h = 2 + (c.b - c.r) / d;
        else
            h = 4 + (c.r - c.g) / d;
        h /= 6;
        out.h = h < 0 ? h + 1 : h;
    }
    return out;
}

Rgb toRgbColour(const Hsv &c) noexcept
{
    // Brings any hue into one turn, as the blending in computedAt can run past either end: 1.1
    // becomes 0.1 and -0.1 becomes 0.9.
    const double h6 = (c.h - std::floor(c.h)) * 6;
    // A tiny negative hue can round to a full turn, h6 = 6. Sector 5 with f = 1 then gives q = p,
    // which is the colour of hue 0.
    const int sector = std::min(5, int(h6));
    const double f = h6 - sector;
    const double p = c.v * (1 - c.s);
    const double q = c.v * (1 - c.s * f);
    const double t = c.v * (1 - c.s * (1 - f));
    switch (sector) {
    case 0:
        return {c.v, t, p};
    case 1:
        return {q, c.v, p};
    case 2:
        return {p, c.v, t};
    case 3:
        return {p, q, c.v};
    case 4:
        return {t, p, c.v};
    default:
        return {c.v, p, q};
    }
}

// The share of the blend done at `pos` (0..1 within the segment), as the GIMP defines it.
double blendFactor(const Segment &s, double pos) noexcept
{
    const double width = s.right - s.left;
    // The middle as a share of the segment's width: for left 0.2, middle 0.3 and right 0.6 it is
    // 0.25. A segment of no width gets 0.5, which avoids a division by 0.
    const double mid = width > 0 ? (s.mid - s.left) / width : 0.5;
    double linear;
    // Two straight pieces that meet at 0.5 in the middle: with mid = 0.25, pos = 0.5 gives 0.5 +
    // 0.5 * 0.25 / 0.75, about 0.67. The tests on mid keep the divisors from being 0.
    if (pos <= mid)
        linear = mid > 0 ? 0.5 * pos / mid : 0.5;
    else
        linear = mid < 1 ? 0.5 + 0.5 * (pos - mid) / (1 - mid) : 1;
    switch (s.blend) {
    case Blend::Linear:
        return linear;
    case Blend::Curved:
        // Both ends are handled apart because log(0) is infinite and log(1) is 0, a divisor below.
        if (mid <= 0)
            return 1;
        if (mid >= 1)
            return 0;
        // The exponent is chosen so that pos = mid gives 0.5: for mid = 0.25 it is 0.5, and the
        // square root of 0.25 is 0.5.
        return std::pow(pos, std::log(0.5) / std::log(mid));
    case Blend::Sine:
        // Runs from 0 to 1 with no slope at either end, and passes 0.5 where the linear share
        // does.
        return (std::sin(-std::numbers::pi / 2 + std::numbers::pi * linear) + 1) / 2;
    case Blend::SphereIncreasing:
        // A quarter circle that rises fast at first: a linear share of 0.5 becomes about 0.87, and
        // about 0.13 in the decreasing form below.
        return std::sqrt(1 - (linear - 1) * (linear - 1));
    case Blend::SphereDecreasing:
        return 1 - std::sqrt(1 - linear * linear);
    case Blend::Step:
        return pos >= mid ? 1 : 0;
    }
    return linear;
}

// round(v * 255), halves away from 0, as lround gives it: x >= 0, so truncation is floor and
// x - floor(x) is exact.
uint32_t channel(double v) noexcept
{
    // For v = 0.5, x is 127.5 and the result 128; v = 1 gives exactly 255 with nothing left to
    // round, so the result stays within a byte.
    const double x = std::clamp(v, 0.0, 1.0) * 255;
    const uint32_t k = uint32_t(x);
    return k + (x - double(k) >= 0.5 ? 1 : 0);
}

QString lineMessage(const QString &file, int line, const QString &why)
{
    return QStringLiteral("Der Farbverlauf '%1' ist fehlerhaft, Zeile %2: %3.").arg(file).arg(line).arg(why);
}

// The file's lines, each with its number from 1; line ends \n, \r\n or \r.
struct Line {
    int number;
    QByteArray text;
};

std::vector<Line> splitLines(const QByteArray &text)
{
    std::vector<Line> lines;
    int number = 0;
    qsizetype start = 0;
    const qsizetype n = text.size();
    // Runs one past the last byte, so a last line without a line end is taken as well.
    for (qsizetype i = 0; i <= n; ++i) {
        if (i == n || text[i] == '\n' || text[i] == '\r') {
            lines.push_back({++number, text.mid(start, i - start)});
            // Skips the \n of a \r\n pair, which would otherwise count as a second, empty line and
            // shift the numbers.
            if (i < n && text[i] == '\r' && i + 1 < n && text[i + 1] == '\n')
                ++i;
            start = i + 1;
        }
    }
    // "a\n" splits into "a" and an empty rest, which is dropped here. Only one is removed; further
    // blank lines at the end stay and are passed over by Reader::next.
    if (!lines.empty() && lines.back().text.isEmpty())
        lines.pop_back(); // the end of the last line
    return lines;
}

// Hands out the lines of a gradient text one by one and remembers the number of the current one,
// so that a check failing anywhere in the readers names the right line. The checking methods
// return a valid value or throw.
class Reader {
public:
    Reader(const QByteArray &text, const QString &file) : m_lines(splitLines(text)), m_file(file)
    {
        // Checked before a line is handed out. The members are set by then, which failAt needs for
        // the file's name.
        if (text.contains('\0'))
            failAt(lineOfNul(text), QStringLiteral("ein Nullbyte ist kein Text"));
    }

    [[noreturn]] void failAt(int line, const QString &why) const
    {
        throw EGradientError(lineMessage(m_file, line, why));
    }
    [[noreturn]] void fail(const QString &why) const { failAt(m_current, why); }

    // The next line that is not blank (and not a comment, where `comments`), trimmed; none at the end.
    std::optional<QByteArray> next(bool comments = false)
    {
        while (m_at < m_lines.size()) {
            const Line &l = m_lines[m_at++];
            // Set for skipped lines too, so the number stays that of the file and not a count of
            // the lines used.
            m_current = l.number;
            const QByteArray t = l.text.trimmed();
            if (t.isEmpty() || (comments && t.startsWith('#')))
                continue;
            return t;
        }
        // At the end the number is one past the last line, so a message about something missing
        // points behind the text; an empty text gives 1.
        m_current = m_lines.empty() ? 1 : m_lines.back().number + 1;
        return std::nullopt;
    }
    int current() const { return m_current; }

    // A finite number, else the line is at fault.
    double number(const QByteArray &word, const QString &what) const
    {
        bool ok = false;
        const double v = word.toDouble(&ok);
        if (!ok || !std::isfinite(v))
            fail(QStringLiteral("'%1' ist keine Zahl (%2)").arg(QString::fromUtf8(word.left(40)), what));
        return v;
    }
    double unit(const QByteArray &word, const QString &what) const
    {
        const double v = number(word, what);
        if (v < 0 || v > 1)
            fail(QStringLiteral("%1 %2 liegt nicht zwischen 0 und 1").arg(what, QString::fromUtf8(word.left(40))));
        return v;
    }
    int integer(const QByteArray &word, int lo, int hi, const QString &what) const
    {
        bool ok = false;
        const int v = word.toInt(&ok);
        if (!ok || v < lo || v > hi)
            fail(QStringLiteral("%1 '%2' ist keine ganze Zahl von %3 bis %4")
                     .arg(what, QString::fromUtf8(word.left(40)))
                     .arg(lo)
                     .arg(hi));
        return v;
    }

private:
    static int lineOfNul(const QByteArray &text) { return int(text.left(text.indexOf('\0')).count('\n')) + 1; }

    std::vector<Line> m_lines;
    // Index in m_lines of the next line to look at, while m_current is a line number from 1 and
    // belongs to the line handed out last.
    std::size_t m_at = 0;
    int m_current = 1;
    QString m_file;
};

QList<QByteArray> words(const QByteArray &line)
{
    // simplified() trims the line and turns each run of white space into one space, so the split
    // gives no empty words between values.
    return line.simplified().split(' ');
}

// The alpha is dropped, so colours written without one, as in the built-in table, work as well.
Rgb fromQRgb(QRgb c)
{
    return {qRed(c) / 255.0, qGreen(c) / 255.0, qBlue(c) / 255.0};
}

// Stops at positions 0 = p0 <= p1 <= ... <= pn = 1, linear between neighbours.
std::vector<Segment> segmentsOfStops(const std::vector<std::pair<double, Rgb>> &stops)
{
    std::vector<Segment> segments;
    // n stops give n - 1 segments. Two stops at the same position give a segment of no width,
    // which makes a hard edge between colours.
    for (std::size_t i = 0; i + 1 < stops.size(); ++i) {
        Segment s;
        s.left = stops[i].first;
        s.right = stops[i + 1].first;
        s.mid = (s.left + s.right) / 2;
        s.leftColour = stops[i].second;
        s.rightColour = stops[i + 1].second;
        segments.push_back(s);
    }
    return segments;
}

// mandelbrot-farbverlauf, then lines "POSITION #RRGGBB" from 0 to 1; '#' starts a comment line.
std::vector<Segment> readOwn(Reader &in)
{
    in.next(); // the first line, already recognised
    std::vector<std::pair<double, Rgb>> stops;
    // Skipping lines that start with '#' does not touch the colours, since a position stands
    // before each of them.
    while (auto line = in.next(true)) {
        const QList<QByteArray> w = words(*line);
        if (w.size() != 2)
            in.fail(QStringLiteral("erwartet: eine Position und eine Farbe #RRGGBB"));
        const double pos = in.unit(w[0], QStringLiteral("die Position"));
        const QByteArray &c = w[1];
        // The length is tested first, so c[0] is read only where it exists, and ok then carries
        // the result of the conversion as well.
        bool ok = c.size() == 7 && c[0] == '#';
        const uint rgb = ok ? c.mid(1).toUInt(&ok, 16) : 0;
        if (!ok)
            in.fail(QStringLiteral("'%1' ist keine Farbe #RRGGBB").arg(QString::fromUtf8(c.left(40))));
        // An equal position is allowed and makes a hard edge.
        if (!stops.empty() && pos < stops.back().first)
            in.fail(QStringLiteral("die Positionen müssen aufsteigen"));
        if (stops.empty() && pos != 0)
            in.fail(QStringLiteral("die erste Position muss 0 sein"));
        // Tested before the stop is added, so exactly kMaxGradientStops of them are accepted.
        if (int(stops.size()) == kMaxGradientStops)
            in.fail(QStringLiteral("mehr als %1 Farben").arg(kMaxGradientStops));
        stops.emplace_back(pos, fromQRgb(QRgb(rgb)));
    }
    if (stops.size() < 2)
        in.fail(QStringLiteral("ein Farbverlauf braucht mindestens zwei Farben"));
    // The loop ended because next() found nothing, which left the number one past the end; minus 1
    // it is the text's last line.
    if (stops.back().first != 1)
        in.failAt(in.current() - 1, QStringLiteral("die letzte Position muss 1 sein"));
    return segmentsOfStops(stops);
}

// GIMP Gradient / Name: ... / count / per segment: left mid right, left RGBA, right RGBA, blend,
// colour type, and optionally the two end points' colour sources (ignored: the colours given are
// taken). Opacity is ignored: the picture has none.
std::vector<Segment> readGgr(Reader &in)
{
    in.next();
    std::optional<QByteArray> line = in.next();
    // The name line may be absent, in which case this line already holds the number of segments.
    if (line && line->startsWith("Name:"))
        line = in.next();
    if (!line)
        in.fail(QStringLiteral("die Zahl der Abschnitte fehlt"));
    const int count = in.integer(*line, 1, kMaxGradientStops, QStringLiteral("die Zahl der Abschnitte"));
    std::vector<Segment> segments;
    for (int k = 0; k < count; ++k) {
        line = in.next();
        if (!line)
            in.fail(QStringLiteral("es fehlen Abschnitte: %1 angesagt, %2 gefunden").arg(count).arg(k));
        const QList<QByteArray> w = words(*line);
        // Three positions, twice four channels, the blend and the colour type make 13; the two
        // colour sources make 15.
        if (w.size() != 13 && w.size() != 15)
            in.fail(QStringLiteral("ein Abschnitt hat 13 oder 15 Werte, hier sind es %1").arg(w.size()));
        Segment s;
        s.left = in.unit(w[0], QStringLiteral("die linke Position"));
        s.mid = in.unit(w[1], QStringLiteral("die Mitte"));
        s.right = in.unit(w[2], QStringLiteral("die rechte Position"));
        if (!(s.left <= s.mid && s.mid <= s.right))
            in.fail(QStringLiteral("die Positionen müssen links ≤ Mitte ≤ rechts sein"));
        const double expectedLeft = segments.empty() ? 0.0 : segments.back().right;
        // Files give rounded decimals, so ends that differ by up to 1e-6 count as joined.
        if (std::fabs(s.left - expectedLeft) > 1e-6)
            in.fail(segments.empty() ? QStringLiteral("der erste Abschnitt muss bei 0 beginnen")
                                     : QStringLiteral("der Abschnitt schließt nicht an den vorigen an"));
        // Snapped onto the previous segment's end: the middle and the end move with it where the
        // file rounded them below it.
        s.left = expectedLeft;
        // With the previous end at 0.333334 and a file segment from 0.333333 to 0.333333, the
        // right end is raised to 0.333334, which leaves a segment of no width but keeps the order.
        s.right = std::max(s.right, s.left);
        s.mid = std::clamp(s.mid, s.left, s.right);
        const QString colour = QStringLiteral("der Farbwert");
        s.leftColour = {in.unit(w[3], colour), in.unit(w[4], colour), in.unit(w[5], colour)};
        // Read only so that a faulty value is refused; the result is dropped.
        in.unit(w[6], QStringLiteral("die Deckkraft"));
        s.rightColour = {in.unit(w[7], colour), in.unit(w[8], colour), in.unit(w[9], colour)};
        in.unit(w[10], QStringLiteral("die Deckkraft"));
        // The range is checked before the cast, and the number is taken as it stands, so the
        // values of Blend and Mixing have to match the file format's.
        s.blend = Blend(in.integer(w[11], 0, 5, QStringLiteral("die Überblendung")));
        s.mixing = Mixing(in.integer(w[12], 0, 2, QStringLiteral("die Farbmischung")));
        if (w.size() == 15) {
            in.integer(w[13], 0, 4, QStringLiteral("die Farbquelle links"));
            in.integer(w[14], 0, 4, QStringLiteral("die Farbquelle rechts"));
        }
        segments.push_back(s);
    }
    // back() exists because the count is at least 1.
    if (std::fabs(segments.back().right - 1) > 1e-6)
        in.fail(QStringLiteral("der letzte Abschnitt muss bei 1 enden"));
    // Set to exactly 1 so that the lookup for t = 1 finds a segment ending there.
    segments.back().right = 1;
    // Blank lines after the last segment are accepted, as next() passes over them.
    if (auto extra = in.next())
        in.fail(QStringLiteral("mehr Abschnitte als angesagt"));
    return segments;
}

// A Fractint map: per line red, green and blue 0..255, then anything (a comment). The entries
// lie evenly from 0 to 1.
std::vector<Segment> readMap(Reader &in)
{
    std::vector<std::pair<double, Rgb>> stops;
    // The format has no heading, so the first line that is not blank is already a colour.
    while (auto line = in.next()) {
        const QList<QByteArray> w = words(*line);
        if (w.size() < 3)
            in.fail(QStringLiteral("erwartet: Rot, Grün und Blau von 0 bis 255"));
        const QString what = QStringLiteral("der Farbwert");
        const int r = in.integer(w[0], 0, 255, what);
        const int g = in.integer(w[1], 0, 255, what);
        const int b = in.integer(w[2], 0, 255, what);
        if (int(stops.size()) == kMaxGradientStops)
            in.fail(QStringLiteral("mehr als %1 Farben").arg(kMaxGradientStops));
        // The position 0.0 is a placeholder: the spacing depends on the number of entries, known
        // only after the loop.
        stops.emplace_back(0.0, fromQRgb(qRgb(r, g, b)));
    }
    if (stops.size() < 2)
        in.fail(QStringLiteral("ein Farbverlauf braucht mindestens zwei Farben"));
    // For 256 entries, entry i lies at i / 255, so the last lands on exactly 1. The check above
    // rules out a division by 0.
    for (std::size_t i = 0; i < stops.size(); ++i)
        stops[i].first = double(i) / double(stops.size() - 1);
    return segmentsOfStops(stops);
}

} // namespace

Gradient makeGradient(std::vector<Segment> segments)
{
    Gradient g;
    g.m_segments = std::move(segments);
    // The cells start out empty and are held by a shared pointer, so copies of the gradient share
    // one table. It depends on the segments, which must not change once it is filled.
    g.m_cells = std::make_shared<Gradient::Cells>();
    return g;
}

void Gradient::prepareCells() const
{
    if (!m_cells || m_segments.empty())
        return;
    // Threads that arrive together fill the table once, and the others wait for it. Giving up for
    // lack of memory counts as done too, so it is not tried again.
    std::call_once(m_cells->made, [this] {
        // A cell takes one colour where both its ends lie in one segment that blends linearly (or
        // in a step) in RGB and give the same colour: every step of computedAt() is then a
        // rounded operation that never turns back as t grows, so each channel between the ends
        // lies between its values there, and at() gives the same colour with or without cells.
        std::unique_ptr<QRgb[]> cells;
        try {
            // The extra entry, at index kCells, belongs to t = 1 itself.
            cells = std::make_unique<QRgb[]>(std::size_t(kCells) + 1);
        } catch (const std::bad_alloc &) {
            return; // without cells: the same colours, worked out each time
        }
        const auto &all = m_segments;
        // The same search as in computedAt, so equal results mean that both ends of a cell are
        // coloured from one segment.
        auto segmentOf = [&](double t) {
            return std::lower_bound(all.begin(), all.end(), t, [](const Segment &s, double v) { return s.right < v; });
        };
        auto start = segmentOf(0.0);
        QRgb startColour = computedAt(0.0);
        for (int k = 0; k <= kCells; ++k) {
            const double t1 = k < kCells ? double(k + 1) / kCells : 1.0;
            const auto end = segmentOf(t1);
            const QRgb endColour = computedAt(t1);
            const bool plain = start != all.end() && start->mixing == Mixing::Rgb &&
                               (start->blend == Blend::Linear || start->blend == Blend::Step);
            // 0 marks a cell without a single colour. It cannot be mistaken for one, as qRgb sets
            // the alpha and even black is 0xff000000.
            cells[std::size_t(k)] = plain && start == end && startColour == endColour ? startColour : QRgb(0);
            // The end of one cell is the start of the next, so each position is worked out once.
            start = end;
            startColour = endColour;
        }
        // The table is complete and owned before its pointer is published; the release store makes
        // its contents visible to a thread that reads the pointer with acquire.
        m_cells->storage = std::move(cells);
        m_cells->colours.store(m_cells->storage.get(), std::memory_order_release);
    });
}

QRgb Gradient::computedAt(double t) const noexcept
{
    if (m_segments.empty())
        return qRgb(0, 0, 0);
    // Written so that NaN, which fails the comparison, is taken as 0 too.
    if (!(t >= 0))
        t = 0;
    if (t > 1)
        t = 1;
    // The first segment whose right end is at or past t.
    auto it = std::lower_bound(m_segments.begin(), m_segments.end(), t,
                               [](const Segment &s, double v) { return s.right < v; });
    // Where t lies beyond the last right end, the last segment is used and pos is clamped to 1.
    if (it == m_segments.end())
        --it;
    // On a border shared by two segments the left one is taken, as its right end equals t. With
    // stops at 0, 0.5, 0.5 and 1, t = 0.5 gives the first of the two colours at 0.5.
    const Segment &s = *it;
    const double width = s.right - s.left;
    const double pos = width > 0 ? std::clamp((t - s.left) / width, 0.0, 1.0) : 0.0;
    const double f = blendFactor(s, pos);
    Rgb c;
    if (s.mixing == Mixing::Rgb) {
        c = mixRgb(s.leftColour, s.rightColour, f);
    } else {
        const Hsv a = toHsv(s.leftColour);
        const Hsv b = toHsv(s.rightColour);
        // The sign decides which way round the hue circle the blend goes. From 0.9 to 0.1 the
        // difference is -0.8; counter-clockwise makes it 0.2, so the hue climbs to 1.1, which
        // toRgbColour wraps back.
        double dh = b.h - a.h;
        if (s.mixing == Mixing::HsvCounterClockwise && dh < 0)
            dh += 1;
        if (s.mixing == Mixing::HsvClockwise && dh > 0)
            dh -= 1;
        c = toRgbColour({a.h + dh * f, a.s + (b.s - a.s) * f, a.v + (b.v - a.v) * f});
    }
    return qRgb(int(channel(c.r)), int(channel(c.g)), int(channel(c.b)));
}

namespace {

struct BuiltIn {
    const char *name;
    std::vector<std::pair<double, QRgb>> stops;
};

// Each starts and ends with the same colour, so a picture that runs through it many times shows no
// seam.
const std::vector<BuiltIn> &builtIns()
{
    // Built on the first call and kept. The first entry is the default gradient, and the names are
    // what saved settings refer to, so renaming one makes those texts unreadable.
    static const std::vector<BuiltIn> all{
        {"Himmel",
         {{0.0, 0x000764},
          {0.16, 0x206bcb},
          {0.42, 0xedffff},
          {0.6425, 0xffaa00},
          {0.8575, 0x000200},
          {1.0, 0x000764}}},
        {"Feuer", {{0.0, 0x000000}, {0.25, 0x8c0000}, {0.5, 0xff7800}, {0.75, 0xffff96}, {1.0, 0x000000}}},
        {"Eis", {{0.0, 0x001020}, {0.3, 0x1060a0}, {0.6, 0x90e0ff}, {0.8, 0xffffff}, {1.0, 0x001020}}},
        {"Regenbogen",
         {{0.0, 0xff0000},
          {1 / 6.0, 0xffff00},
          {2 / 6.0, 0x00ff00},
          {3 / 6.0, 0x00ffff},
          {4 / 6.0, 0x0000ff},
          {5 / 6.0, 0xff00ff},
          {1.0, 0xff0000}}},
        {"Graustufen", {{0.0, 0x000000}, {0.5, 0xffffff}, {1.0, 0x000000}}},
    };
    return all;
}

} // namespace

QStringList builtInGradientNames()
{
    QStringList names;
    for (const BuiltIn &b : builtIns())
        names << QString::fromLatin1(b.name);
    return names;
}

std::optional<Gradient> builtInGradient(const QString &name)
{
    for (const BuiltIn &b : builtIns()) {
        if (name != QLatin1String(b.name))
            continue;
        std::vector<std::pair<double, Rgb>> stops;
        for (const auto &[pos, colour] : b.stops)
            stops.emplace_back(pos, fromQRgb(colour));
        // The format stays unset, which is how formatColouring recognises a built-in gradient and
        // writes its name alone.
        Gradient g = makeGradient(segmentsOfStops(stops));
        g.name = name;
        return g;
    }
    return std::nullopt;
}

Gradient parseGradientAs(const QByteArray &text, GradientFormat format, const QString &fileName)
{
    Reader in(text, fileName);
    std::vector<Segment> segments;
    switch (format) {
    case GradientFormat::Own:
        segments = readOwn(in);
        break;
    case GradientFormat::Ggr:
        segments = readGgr(in);
        break;
    case GradientFormat::Map:
        segments = readMap(in);
        break;
    }
    Gradient g = makeGradient(std::move(segments));
    g.name = fileName;
    g.format = format;
    // Kept as it was read, so that formatColouring can store it and parseColouring can parse it
    // again without the file.
    g.text = text;
    return g;
}

// Picks the format by the first line. A colour map has no such mark, so it is tried only where the
// caller allows it; otherwise the error lists what was expected.
Gradient parseGradient(const QByteArray &text, const QString &fileName, bool mapAllowed)
{
    if (text.trimmed().isEmpty())
        throw EGradientError(QStringLiteral("Der Farbverlauf '%1' ist leer.").arg(fileName));
    const qsizetype end = text.indexOf('\n');
    const QByteArray first = text.left(end < 0 ? text.size() : end).trimmed();
    if (first == "mandelbrot-farbverlauf")
        return parseGradientAs(text, GradientFormat::Own, fileName);
    if (first == "GIMP Gradient")
        return parseGradientAs(text, GradientFormat::Ggr, fileName);
    if (mapAllowed)
        return parseGradientAs(text, GradientFormat::Map, fileName);
    throw EGradientError(lineMessage(fileName, 1,
                                     QStringLiteral("erwartet: 'mandelbrot-farbverlauf', 'GIMP Gradient' oder "
                                                    "eine Fractint-Farbtabelle (*.map)")));
}

// path is what gets opened; shownName appears in messages, decides by its ending whether a colour
// map is allowed, and becomes the gradient's name.
Gradient readGradientFile(const QByteArray &path, const QString &shownName)
{
    const auto cannot = [&](const QString &why) -> EGradientError {
        return EGradientError(
            QStringLiteral("Der Farbverlauf '%1' kann nicht gelesen werden: %2.").arg(shownName, why));
    };
    // Only a regular file, refused before a read could block: a FIFO would wait for a writer, a
    // device may never end.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        throw cannot(systemReason(errno, true));
    // Zeroed so that a mode of 0 below means fstat itself failed, and errno then holds the reason.
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // Saved first, because close may overwrite errno.
        const int e = errno;
        const mode_t mode = st.st_mode;
        ::close(fd);
        throw cannot(S_ISDIR(mode) ? QStringLiteral("Das ist ein Ordner")
                     : mode == 0   ? systemReason(e, true)
                                   : QStringLiteral("Das Ziel ist keine gewöhnliche Datei"));
    }
    // O_NONBLOCK was needed only for opening; it is cleared so that the reads below are ordinary
    // ones.
    const int flags = fcntl(fd, F_GETFL);
    // On success the stream owns the descriptor and fclose closes it; only on failure does fd
    // still have to be closed by hand.
    std::FILE *f = flags == -1 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1 ? nullptr : fdopen(fd, "rb");
    if (!f) {
        const int e = errno;
        ::close(fd);
        throw cannot(systemReason(e, true));
    }
    QByteArray text;
    char buffer[65536];
    for (;;) {
        const std::size_t n = std::fread(buffer, 1, sizeof buffer, f);
        text.append(buffer, qsizetype(n));
        // Checked on the bytes actually read, so a file that grows meanwhile is stopped as well,
        // at most one buffer past the limit.
        if (text.size() > kMaxGradientFileBytes) {
            std::fclose(f);
            throw cannot(QStringLiteral("Die Datei ist größer als %1 Bytes").arg(kMaxGradientFileBytes));
        }
        // A short count means the end or an error; ferror tells them apart, and has to be asked
        // before fclose.
        if (n < sizeof buffer)
            break;
    }
    const bool failed = std::ferror(f);
    std::fclose(f);
    if (failed)
        throw cannot(QStringLiteral("Ein-/Ausgabefehler"));
    const bool isMap = shownName.endsWith(QLatin1String(".map"), Qt::CaseInsensitive);
    Gradient g = parseGradient(text, shownName, isMap);
    // The name goes into the view's records one line each: a line break in it becomes U+FFFD, as
    // bytes that are no text do.
    g.name.replace(u'\n', QChar::ReplacementCharacter).replace(u'\r', QChar::ReplacementCharacter);
    return g;
}

Gradient readGradientFile(const QString &path)
{
    // Encodes the path the way the system names files, while messages keep the original text.
    return readGradientFile(QFile::encodeName(path), path);
}

} // namespace mb
