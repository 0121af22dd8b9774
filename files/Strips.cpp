/*
 * Checks that strip files belong together and cover a picture without gap or overlap, and adds up
 * their counts. orderStrips() works in a fixed order: each file must be a strip, all must show one
 * picture, and the sorted bands must then meet row by row. The totals do not depend on that order.
 * Faulty input ends in an exception, except that undecided points which cannot be summed give no
 * value.
 */
#include "Strips.h"

#include "Exceptions.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace mb {

void checkIsStrip(const StripFile &s)
{
    if (!s.record.band)
        throw Exception(QStringLiteral("Die Datei '%1' ist kein Streifen: sie hat keinen Eintrag '%2'")
                            .arg(s.shown, QLatin1String(viewkey::rows)));
}

void checkSamePicture(const StripFile &first, const StripFile &s)
{
    if (!s.record.sameView(first.record) || s.record.width != first.record.width ||
        s.record.height != first.record.height)
        throw Exception(QStringLiteral("Der Streifen '%1' gehört nicht zum Bild von '%2': andere Ansicht oder Größe")
                            .arg(s.shown, first.shown));
}

namespace {

bool samePicture(const StripFile &a, const StripFile &b)
{
    return a.record.sameView(b.record) && a.record.width == b.record.width && a.record.height == b.record.height;
}

// The strip the others are checked against: one of the picture most strips belong to, when more
// than half of them do; else the first, since nothing tells which one is foreign.
const StripFile &pictureOfMost(const std::vector<StripFile> &strips)
{
    // Boyer and Moore's vote: the only candidate for more than half, then counted.
    size_t candidate = 0;
    // With the pictures B, A, A the vote goes to B, falls to 0 at the first A and restarts at the
    // second. The count finds 2 members, 2 * 2 > 3, and the first A is returned, so that B is the
    // one reported.
    size_t votes = 0;
    for (size_t i = 0; i < strips.size(); ++i) {
        if (votes == 0) {
            candidate = i;
            votes = 1;
        } else if (samePicture(strips[candidate], strips[i])) {
            ++votes;
        } else {
            --votes;
        }
    }
    const size_t members = size_t(std::count_if(strips.begin(), strips.end(),
                                                [&](const StripFile &s) { return samePicture(strips[candidate], s); }));
    // Exactly half is not enough: 2 of 4 falls back to the first strip.
    if (2 * members <= strips.size())
        return strips.front();
    // The first strip of that picture, in the order given.
    return *std::find_if(strips.begin(), strips.end(),
                         [&](const StripFile &s) { return samePicture(strips[candidate], s); });
}

} // namespace

void orderStrips(std::vector<StripFile> &strips)
{
    if (strips.empty())
        throw std::invalid_argument("orderStrips: no strips");
    for (const StripFile &s : strips)
        checkIsStrip(s);
    // This refers to an element of `strips`, so the comparison has to be finished before the sort
    // moves the elements.
    const StripFile &reference = pictureOfMost(strips);
    for (const StripFile &s : strips)
        checkSamePicture(reference, s);
    std::stable_sort(strips.begin(), strips.end(), [](const StripFile &a, const StripFile &b) {
        return a.record.band->first < b.record.band->first;
    });
    // `next` is the first row not yet covered. Sorted bands have to start exactly there.
    uint32_t next = 0;
    const uint32_t height = strips.front().record.height;
    const auto rowsText = [](uint32_t a, uint32_t b) {
        return a == b ? QStringLiteral("Zeile %1").arg(a) : QStringLiteral("Zeilen %1 bis %2").arg(a).arg(b);
    };
    const auto overlapText = [](uint32_t a, uint32_t b) {
        return a == b ? QStringLiteral("Zeile %1").arg(a) : QStringLiteral("den Zeilen %1 bis %2").arg(a).arg(b);
    };
    for (size_t i = 0; i < strips.size(); ++i) {
        const StripBand b = *strips[i].record.band;
        // For i = 0 `next` is 0 and no unsigned row lies below it, so strips[i - 1] exists here.
        // After rows 0-99 a strip 90-119 overlaps in 90 to min(99, 119) = 99; a strip 90-95 lying
        // wholly inside overlaps in 90 to 95.
        if (b.first < next)
            throw Exception(
                QStringLiteral("Die Streifen '%1' und '%2' überlappen sich in %3")
                    .arg(strips[i - 1].shown, strips[i].shown, overlapText(b.first, std::min(next - 1, b.last))));
        if (b.first > next)
            throw Exception(
                QStringLiteral("Es fehlt ein Streifen: %1 %2")
                    .arg(rowsText(next, b.first - 1),
                         i == 0 ? QStringLiteral("vor '%1'").arg(strips[i].shown)
                                : QStringLiteral("zwischen '%1' und '%2'").arg(strips[i - 1].shown, strips[i].shown)));
        next = b.last + 1;
    }
    if (next < height)
        throw Exception(
            QStringLiteral("Es fehlt ein Streifen: %1 nach '%2'").arg(rowsText(next, height - 1), strips.back().shown));
}

QString deepStripsTotal(const std::vector<StripFile> &strips)
{
    unsigned __int128 total = 0;
    for (const StripFile &s : strips) {
        if (!s.record.steps && s.record.wideSteps.isEmpty())
            throw Exception(QStringLiteral("Der Streifen '%1' hat keine Schrittzahl: ihm fehlt der Eintrag '%2'")
                                .arg(s.shown, QLatin1String(viewkey::steps)));
        unsigned __int128 steps = 0;
        bool fits = true;
        if (s.record.steps) {
            // Clamped before the cast, since a negative number would turn into a huge unsigned
            // one.
            steps = uint64_t(std::max<int64_t>(*s.record.steps, 0));
        } else {
            // Each digit multiplies by 10 and adds: "305" runs through 3, 30, 305. Once a step
            // overflows, `fits` stays false and the rest is skipped.
            for (const QChar c : s.record.wideSteps) // digits only: the reader checked them
                fits = fits && !__builtin_mul_overflow(steps, 10u, &steps) &&
                       !__builtin_add_overflow(steps, unsigned(c.unicode() - u'0'), &steps);
        }
        if (!fits || __builtin_add_overflow(total, steps, &total))
            throw Exception(QStringLiteral("Die Schrittzahlen der Streifen sind zusammen zu groß: mit '%1' über 2^128")
                                .arg(s.shown));
    }
    QString digits;
    // Digits come out lowest first and are put in front. The test stands at the end so that a
    // total of 0 gives "0" and not an empty text.
    do {
        digits.prepend(QChar(u'0' + int(total % 10)));
        total /= 10;
    } while (total != 0);
    return digits;
}

std::optional<int64_t> deepStripsUndecided(const std::vector<StripFile> &strips)
{
    int64_t total = 0;
    // One strip without a count, or a sum past 64 bits, drops the whole total, because a partial
    // sum would pass for the full one.
    for (const StripFile &s : strips)
        if (!s.record.undecided || __builtin_add_overflow(total, *s.record.undecided, &total))
            return std::nullopt;
    return total;
}

int64_t stripsTotal(const std::vector<StripFile> &strips)
{
    int64_t total = 0;
    for (const StripFile &s : strips) {
        if (!s.record.steps)
            throw Exception(QStringLiteral("Der Streifen '%1' hat keine Schrittzahl: ihm fehlt der Eintrag '%2'")
                                .arg(s.shown, QLatin1String(viewkey::steps)));
        if (*s.record.steps < 0 || __builtin_add_overflow(total, *s.record.steps, &total))
            throw Exception(QStringLiteral("Die Schrittzahlen der Streifen sind zusammen zu groß: mit '%1' über %2")
                                .arg(s.shown)
                                .arg(std::numeric_limits<int64_t>::max()));
    }
    return total;
}

} // namespace mb
