#include "Strips.h"

#include "Exceptions.h"

#include <algorithm>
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

void orderStrips(std::vector<StripFile> &strips)
{
    if (strips.empty())
        throw std::invalid_argument("orderStrips: no strips");
    for (const StripFile &s : strips) {
        checkIsStrip(s);
        checkSamePicture(strips.front(), s);
    }
    std::stable_sort(strips.begin(), strips.end(), [](const StripFile &a, const StripFile &b) {
        return a.record.band->first < b.record.band->first;
    });
    uint32_t next = 0;
    const uint32_t height = strips.front().record.height;
    const auto rowsText = [](uint32_t a, uint32_t b) {
        return a == b ? QStringLiteral("Zeile %1").arg(a) : QStringLiteral("Zeilen %1 bis %2").arg(a).arg(b);
    };
    for (size_t i = 0; i < strips.size(); ++i) {
        const StripBand b = *strips[i].record.band;
        if (b.first < next)
            throw Exception(
                QStringLiteral("Die Streifen '%1' und '%2' überlappen sich in den %3")
                    .arg(strips[i - 1].shown, strips[i].shown, rowsText(b.first, std::min(next - 1, b.last))));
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

} // namespace mb
