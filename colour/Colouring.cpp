#include "Colouring.h"

#include "Exceptions.h"

#include <QStringList>

#include <cmath>
#include <new>

namespace mb {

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
    s.gradient = *builtInGradient(builtInGradientNames().front());
    return s;
}

bool ColourSettings::operator==(const ColourSettings &o) const
{
    return gradient == o.gradient && gradient.name == o.gradient.name && gradient.format == o.gradient.format &&
           gradient.text == o.gradient.text && transfer == o.transfer && density == o.density && offset == o.offset &&
           interior == o.interior;
}

double smoothValue(int32_t count, Extended lastNorm) noexcept
{
    static const double logEscape = std::log(double(kEscapeNorm));
    // One rounding of |z|^2 to double. Beyond 1e300 (only a far point's first step gets there)
    // it is taken as 1e300: the value is below 0 from |z|^2 > 8^4 on at the first step anyway.
    const double norm = lastNorm < Extended(1e300) ? double(lastNorm) : 1e300;
    const double v = double(count) + 1 - std::log2(std::log(norm) / logEscape);
    return v > 0 ? v : 0.0;
}

double gradientPosition(double value, const ColourSettings &settings) noexcept
{
    static const double log65 = std::log(65.0);
    double f;
    switch (settings.transfer) {
    case Transfer::SquareRoot:
        f = std::sqrt(value) / 8;
        break;
    case Transfer::Logarithmic:
        f = std::log1p(value) / log65;
        break;
    case Transfer::Linear:
    default:
        f = value / 64;
        break;
    }
    const double p = settings.offset + settings.density * f;
    return p - std::floor(p);
}

QRgb smoothColour(int32_t count, Extended lastNorm, int32_t maxiter, const ColourSettings &settings) noexcept
{
    if (count >= maxiter)
        return settings.interior | 0xff000000u;
    return settings.gradient.at(gradientPosition(smoothValue(count, lastNorm), settings));
}

QImage recolour(const KeptPoints &points, const ColourSettings &settings)
{
    QImage image(points.width, points.height, QImage::Format_RGB32);
    if (image.isNull() && points.width > 0 && points.height > 0)
        throw EOutOfResources();
    const std::size_t w = std::size_t(points.width);
    for (int y = 0; y < points.height; ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        const std::size_t at = std::size_t(y) * w;
        for (std::size_t x = 0; x < w; ++x)
            line[x] = smoothColour(points.counts[at + x], points.lastNorms[at + x], points.maxiter, settings);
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
    return 0xff000000u | v;
}

namespace {

QString colourText(QRgb c)
{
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
    lines << QStringLiteral("density=") + QString::number(s.density, 'g', 17);
    lines << QStringLiteral("offset=") + QString::number(s.offset, 'g', 17);
    lines << QStringLiteral("interior=") + colourText(s.interior);
    if (!s.gradient.format) {
        lines << QStringLiteral("gradient=") + s.gradient.name;
        return lines.join(u'\n');
    }
    lines << QStringLiteral("gradient-file=") + s.gradient.name;
    lines << QStringLiteral("gradient-format=") + gradientFormatName(*s.gradient.format);
    lines << QStringLiteral("gradient-text");
    return lines.join(u'\n') + u'\n' + QString::fromUtf8(s.gradient.text);
}

ColourSettings parseColouring(const QString &text, const QString &where)
{
    const auto refuse = [&](const QString &why) -> EGradientError {
        return EGradientError(QStringLiteral("Die Farbgebung in '%1' ist fehlerhaft: %2.").arg(where, why));
    };
    ColourSettings s = ColourSettings::defaults();
    qsizetype at = 0;
    auto nextLine = [&]() -> std::optional<QString> {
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
            if (!fileName || !format)
                throw refuse(QStringLiteral("dem Text des Farbverlaufs fehlen Name oder Form"));
            const QString rest = at <= text.size() ? text.mid(at) : QString();
            s.gradient = parseGradientAs(rest.toUtf8(), *format, *fileName);
            at = text.size() + 1;
            break;
        }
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
            if (!ok || !(s.density > 0 && s.density <= ColourSettings::kMaxDensity))
                throw refuse(
                    QStringLiteral("die Dichte '%1' liegt nicht über 0 und bis 1000000").arg(shortenedText(value)));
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
            if (!format)
                throw refuse(QStringLiteral("unbekannte Form '%1'").arg(shortenedText(value)));
        } else {
            throw refuse(QStringLiteral("unbekannter Schlüssel '%1'").arg(shortenedText(key)));
        }
    }
    if (builtIn && (fileName || format))
        throw refuse(QStringLiteral("zwei Farbverläufe angegeben"));
    if (!builtIn && (fileName || format) && !s.gradient.format)
        throw refuse(QStringLiteral("der Text des Farbverlaufs fehlt"));
    return s;
}

} // namespace mb
