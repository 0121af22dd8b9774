/*
 * Converts the record of a view to and from two written forms, a list of keyed entries and a
 * single line of text. Both readers gather raw values into an array indexed by field, refuse
 * duplicates and hand it to one checking function, so the same rules hold for either form. Both
 * writers go through the entry list; the text form then swaps the keys for its own names and
 * encodes the values. The bounds are kept as text exactly as written and are parsed just to check
 * them. A refused value throws, so no half-checked record gets out.
 */
#include "ViewRecord.h"

#include "Colouring.h"
#include "Exceptions.h"
#include "DeepEngine.h"
#include "Version.h"

#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <limits>

namespace mb {

namespace {

// The fields of a record, with their names in the PNG and in the text form.
enum Field {
    // The values index `names` and the arrays of raw values, and the first four also index the
    // list of bounds in checkedRecord(). A new field goes before FieldCount and needs a row at the
    // same place in `names`.
    Xmin,
    Xmax,
    Ymax,
    Ymin,
    Separator,
    Limit,
    SchemeField,
    Size,
    Steps,
    Version,
    Rows,
    PrecisionField,
    ColouringField,
    InterpolatedField,
    UndecidedField,
    SupersampleField,
    FieldCount
};

struct FieldNames {
    const char *chunk;
    const char *text;
};

// The rows must stand in the order of the enum. A row too few would still compile and leave null
// names at the end.
constexpr std::array<FieldNames, FieldCount> names{{
    {viewkey::xmin, "xmin"},
    {viewkey::xmax, "xmax"},
    {viewkey::ymax, "ymax"},
    {viewkey::ymin, "ymin"},
    {viewkey::separator, "sep"},
    {viewkey::limit, "limit"},
    {viewkey::scheme, "scheme"},
    {viewkey::size, "size"},
    {viewkey::steps, "steps"},
    {viewkey::version, "version"},
    {viewkey::rows, "rows"},
    {viewkey::precision, "precision"},
    {viewkey::colouring, "colouring"},
    {viewkey::interpolated, "interpolated"},
    {viewkey::undecided, "undecided"},
    {viewkey::supersample, "supersample"},
}};

constexpr const char *textPrefix = "mandelbrot-ansicht:";
constexpr uint32_t maxSide = 2147483647u; // PNG's limit

// A value quoted in a message: long ones shortened to their first 200 and last 20 characters.
QString quoted(const QString &value)
{
    if (value.size() <= 240)
        return QLatin1Char('\'') + value + QLatin1Char('\'');
    return QLatin1Char('\'') + value.left(200) + QChar(0x2026) + value.right(20) + QLatin1Char('\'');
}

// Carries the name of the source into each message. Its call does not return, and the checks rely
// on that: they use a value right after the test that would have refused it.
class Refusal {
public:
    explicit Refusal(QString where) : m_where(std::move(where)) {}
    [[noreturn]] void operator()(const QString &reason) const
    {
        throw Exception(QStringLiteral("%1 enthält keine gültige Ansicht: %2").arg(m_where, reason));
    }

private:
    QString m_where;
};

// A decimal number without sign or blanks, at most `max`.
std::optional<uint64_t> decimal(QStringView text, uint64_t max)
{
    // Nineteen digits are at most 9999999999999999999, which is below 2^64, so the sum below
    // cannot overflow before it is compared with `max`. Leading zeros are accepted but count
    // towards the length.
    if (text.isEmpty() || text.size() > 19)
        return std::nullopt;
    uint64_t value = 0;
    for (QChar c : text) {
        // Compared with the ASCII digits, since QChar::isDigit() would let digits of other scripts
        // through and the subtraction below would then give nonsense.
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    if (value > max)
        return std::nullopt;
    return value;
}

bool validSeparator(const QString &text)
{
    if (text.size() != 1)
        return false;
    const QChar c = text.front();
    // Characters that can be part of a number are excluded: as a separator they would make the
    // bounds ambiguous, and replacing the separator would change digits, signs or exponents.
    return c.isPrint() && !c.isSpace() && !(c >= u'0' && c <= u'9') && c != u'+' && c != u'-' && c != u'E' && c != u'e';
}

bool validVersion(const QString &text)
{
    if (text.isEmpty() || text.size() > 64)
        return false;
    for (QChar c : text)
        if (c.unicode() < 0x21 || c.unicode() > 0x7e)
            return false;
    return true;
}

// Builds and checks a record from the values found under each field's name.
ViewRecord checkedRecord(const std::array<std::optional<QString>, FieldCount> &values, bool textForm,
                         const Refusal &refuse)
{
    // Messages name a field the way the reader's own input spells it, as an entry key or as a key
    // of the text form.
    auto name = [&](Field f) { return QString::fromLatin1(textForm ? names[f].text : names[f].chunk); };
    auto required = [&](Field f) -> const QString & {
        if (!values[f])
            refuse(QStringLiteral("der Eintrag '%1' fehlt").arg(name(f)));
        return *values[f];
    };
    auto invalid = [&](Field f) {
        refuse(QStringLiteral("der Eintrag '%1' ist ungültig: %2").arg(name(f), quoted(*values[f])));
    };

    // The order of the checks matters. Separator and precision decide how the bounds are read, the
    // scheme sets the largest limit, and the size must be known before the rows are compared with
    // the height.
    ViewRecord r;
    if (values[Separator]) {
        if (!validSeparator(*values[Separator]))
            invalid(Separator);
        r.separator = values[Separator]->front();
    }
    if (values[PrecisionField]) {
        // The one accepted value selects the deep rules below. An ordinary view has no such entry,
        // so an empty precision means "not deep".
        if (*values[PrecisionField] != QLatin1String(precisionDeep))
            invalid(PrecisionField);
        r.precision = *values[PrecisionField];
    }
    const bool deep = !r.precision.isEmpty();
    QString *texts[] = {&r.texts.xmin, &r.texts.xmax, &r.texts.ymax, &r.texts.ymin};
    // The list runs in the order of `texts`, which is indexed by the same enum values.
    for (Field f : {Xmin, Xmax, Ymax, Ymin}) {
        const QString &text = required(f);
        try {
            if (deep) {
                // Exact decimals of any length written with the record's separator (a "." beside
                // another one is no number, as the extended reading has it), then the deep
                // engine's own check.
                if (r.separator != u'.' && text.contains(u'.'))
                    throw EConvertError::notAFloat(text);
                deep::checkText(QString(text).replace(r.separator, u'.').toStdString(), 0);
            } else {
                // The number itself is dropped; the call is here for the exception it throws on a
                // text that is no number.
                StrToFloat(text, r.format());
            }
        } catch (const deep::InputError &e) {
            // A number the deep engine cannot take (too long, too large, its exponent too far) is
            // named for what it is; anything else is no number.
            if (!e.message.ends_with("keine Dezimalzahl"))
                refuse(QStringLiteral("der Eintrag '%1' ist ungültig: %2")
                           .arg(name(f), QString::fromStdString(e.message)));
            refuse(QStringLiteral("der Eintrag '%1' ist kein gültiger Gleitkommawert: %2").arg(name(f), quoted(text)));
        } catch (const EConvertError &) {
            // The misplaced "." refused above for deep views arrives here too, so both kinds of
            // view report it in the same words.
            refuse(QStringLiteral("der Eintrag '%1' ist kein gültiger Gleitkommawert: %2").arg(name(f), quoted(text)));
        }
        *texts[f] = text;
    }
    const auto scheme = schemeFromName(required(SchemeField));
    if (!scheme)
        invalid(SchemeField);
    r.scheme = *scheme;
    const int32_t max = deep ? int32_t(deep::maxLimit) : schemeLimits(r.scheme).max;
    // `max` fits into 32 bits, so a limit that passes can be narrowed without loss. Values below 2
    // are refused here because decimal() has no lower bound.
    const auto limit = decimal(required(Limit), uint64_t(max));
    if (!limit || *limit < 2)
        refuse(QStringLiteral("der Eintrag '%1' liegt nicht zwischen 2 und %2: %3")
                   .arg(name(Limit))
                   .arg(max)
                   .arg(quoted(*values[Limit])));
    r.limit = int32_t(*limit);
    if (values[Size]) {
        const QStringList parts = values[Size]->split(u'x');
        // Exactly two parts are needed: "800x600" gives both numbers, while "800" and "800x600x1"
        // give none and are refused.
        const auto w = parts.size() == 2 ? decimal(parts[0], maxSide) : std::nullopt;
        const auto h = parts.size() == 2 ? decimal(parts[1], maxSide) : std::nullopt;
        if (!w || !h || *w == 0 || *h == 0)
            invalid(Size);
        r.width = uint32_t(*w);
        r.height = uint32_t(*h);
    }
    if (values[Steps]) {
        const auto steps = decimal(*values[Steps], uint64_t(std::numeric_limits<int64_t>::max()));
        // A deep total may pass 2^63 - 1: it stays in the file, the record leaves it out.
        if (!steps && !(deep && values[Steps]->size() <= 39 && !values[Steps]->isEmpty() &&
                        std::all_of(values[Steps]->begin(), values[Steps]->end(), [](QChar c) { return c.isDigit(); })))
            invalid(Steps);
        // Exactly one of the two members receives the total. 9223372036854775807 still fits and
        // goes to `steps`; 9223372036854775808 has as many digits but is one too large, so a deep
        // view keeps it as text and any other view has been refused above.
        if (steps)
            r.steps = int64_t(*steps);
        else
            r.wideSteps = *values[Steps];
    }
    if (values[UndecidedField]) {
        const auto undecided = decimal(*values[UndecidedField], uint64_t(std::numeric_limits<int64_t>::max()));
        // A count of undecided points belongs to deep views; elsewhere even a well-formed number
        // is refused.
        if (!undecided || !deep)
            invalid(UndecidedField);
        r.undecided = int64_t(*undecided);
    }
    if (values[Version]) {
        if (!validVersion(*values[Version]))
            invalid(Version);
        r.version = *values[Version];
    }
    if (values[Rows]) {
        const QStringList parts = values[Rows]->split(u'-');
        const auto first = parts.size() == 2 ? decimal(parts[0], maxSide) : std::nullopt;
        const auto last = parts.size() == 2 ? decimal(parts[1], maxSide) : std::nullopt;
        // Both rows are counted from 0 and included, so a height of 100 allows "0-99" and refuses
        // "0-100". Without a size entry the height has not been set from the input and cannot
        // vouch for a band.
        if (!first || !last || *first > *last || *last >= r.height)
            invalid(Rows);
        r.band = StripBand{uint32_t(*first), uint32_t(*last)};
    }
    if (values[ColouringField]) {
        try {
            // Called for its check alone; the record keeps the text as it was written.
            parseColouring(*values[ColouringField], name(ColouringField));
        } catch (const EGradientError &e) {
            refuse(QStringLiteral("der Eintrag '%1' ist ungültig: %2").arg(name(ColouringField), e.message()));
        }
        r.colouring = *values[ColouringField];
    }
    if (values[InterpolatedField])
        r.interpolated = *values[InterpolatedField];
    if (values[SupersampleField]) {
        const auto n = decimal(*values[SupersampleField], 16);
        if (!n || *n < 1)
            invalid(SupersampleField);
        r.supersample = int(*n);
    }
    return r;
}

// Percent-decoding of one value of the text form: "%" and two hexadecimal digits give a byte,
// other characters stand for themselves; the bytes must be UTF-8.
std::optional<QString> percentDecoded(QStringView value)
{
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    const QByteArray raw = value.toUtf8();
    QByteArray bytes;
    bytes.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] != '%') {
            bytes += raw[i];
            continue;
        }
        // Both digits must still be there: "%4" at the end of a value is refused, not read as a
        // shorter code.
        if (i + 2 >= raw.size())
            return std::nullopt;
        const int high = hex(raw[i + 1]);
        const int low = hex(raw[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // "%2C" gives 2 * 16 + 12 = 44, the comma. The bytes are collected first and decoded
        // together, since one character may be spread over several codes.
        bytes += char(high * 16 + low);
        i += 2;
    }
    // Stateless makes a sequence cut off at the end an error; otherwise the decoder would keep it
    // and wait for more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The type has to be QString and not `auto`: decode() returns an object that does its work
    // when it is converted, and hasError() tells nothing before that.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// A value of the text form as a person reads and edits it: signs, separators, digits and letters
// as they are. Only what would end the pair or the line, or vanish when the line is trimmed, is
// percent-encoded: "%", "&", "=", control and format characters, line breaks, blanks at the ends.
QString readableValue(const QString &value)
{
    // `begin` and `end` enclose the part without outer blanks. " a b " gives 1 and 4 and becomes
    // "%20a b%20", the inner blank left readable. In a value of blanks alone `begin` reaches the
    // size, so each of them is encoded.
    qsizetype begin = 0, end = value.size();
    while (begin < end && value[begin].isSpace())
        ++begin;
    while (end > begin && value[end - 1].isSpace())
        --end;
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size();) {
        // A surrogate pair is handled as one character, because its halves have no category or
        // UTF-8 form of their own.
        const qsizetype width =
            value[i].isHighSurrogate() && i + 1 < value.size() && value[i + 1].isLowSurrogate() ? 2 : 1;
        const QString character = value.mid(i, width);
        const char32_t c = width == 2 ? QChar::surrogateToUcs4(value[i], value[i + 1]) : value[i].unicode();
        const QChar::Category category = QChar::category(c);
        const bool escaped = c == u'%' || c == u'&' || c == u'=' || i < begin || i >= end ||
                             category == QChar::Other_Control || category == QChar::Other_Format ||
                             category == QChar::Other_Surrogate || category == QChar::Separator_Line ||
                             category == QChar::Separator_Paragraph;
        out += escaped ? QString::fromLatin1(character.toUtf8().toPercentEncoding()) : character;
        i += width;
    }
    return out;
}

// The decimal separator a hand-written text without "sep" uses, as its bounds show it: "," when
// they hold commas, "." otherwise. Bounds that hold both say nothing, and the text must name it.
QChar separatorOfBounds(const std::array<std::optional<QString>, FieldCount> &values, const Refusal &refuse)
{
    // This runs before the record is checked, so a bound may still be missing; it is passed over
    // here and reported later. Whole numbers such as "-2" show neither sign and leave the ".".
    bool comma = false, point = false;
    for (Field f : {Xmin, Xmax, Ymax, Ymin}) {
        if (values[f]) {
            comma = comma || values[f]->contains(u',');
            point = point || values[f]->contains(u'.');
        }
    }
    if (comma && point)
        refuse(QStringLiteral("die Grenzen schreiben '.' und ',' als Dezimaltrennzeichen; der Eintrag 'sep' muss "
                              "nennen, welches gilt"));
    return comma ? u',' : u'.';
}

} // namespace

// Compares what determines the picture's content and leaves out size, band, totals, version and
// the interpolation entry. Strips of one picture differ in band and steps and must still count as
// the same view here; Strips.cpp compares the size on its own.
bool ViewRecord::sameView(const ViewRecord &o) const
{
    return texts == o.texts && separator == o.separator && limit == o.limit && scheme == o.scheme &&
           precision == o.precision && colouring == o.colouring && supersample == o.supersample;
}

bool ViewRecord::operator==(const ViewRecord &o) const
{
    return sameView(o) && width == o.width && height == o.height && steps == o.steps && wideSteps == o.wideSteps &&
           undecided == o.undecided && version == o.version && band == o.band && interpolated == o.interpolated;
}

// Band, totals, colouring, precision and supersampling keep their defaults; a caller that needs
// them sets them afterwards.
ViewRecord makeViewRecord(const BoundTexts &texts, NumberFormat format, int32_t limit, Scheme scheme, uint32_t width,
                          uint32_t height)
{
    ViewRecord r;
    r.texts = texts;
    r.separator = format.decimalSeparator;
    r.limit = limit;
    r.scheme = scheme;
    r.width = width;
    r.height = height;
    r.version = QString::fromLatin1(programVersion);
    return r;
}

QString schemeName(Scheme scheme)
{
    switch (scheme) {
    case Scheme::Simple:
        return QStringLiteral("simple");
    case Scheme::Complex:
        return QStringLiteral("complex");
    case Scheme::AllOrNothing:
        return QStringLiteral("all-or-nothing");
    }
    // Reached just for a value outside the enumerators, which then has an empty name.
    return {};
}

std::optional<Scheme> schemeFromName(const QString &name)
{
    // Searching through schemeName() keeps the spelling in one place. A new scheme needs a case
    // there and an entry in this list, or its own written name would not be read back.
    for (Scheme s : {Scheme::Simple, Scheme::Complex, Scheme::AllOrNothing})
        if (name == schemeName(s))
            return s;
    return std::nullopt;
}

QChar boundsSeparator(const BoundTexts &texts)
{
    // A single point decides for "." even where commas occur as well: "1,5" beside "2.5" gives
    // ".". separatorOfBounds() refuses that mixture, while this function has no way to fail.
    bool comma = false;
    for (const QString *t : {&texts.xmin, &texts.xmax, &texts.ymax, &texts.ymin}) {
        if (t->contains(u'.'))
            return u'.';
        comma = comma || t->contains(u',');
    }
    return comma ? u',' : u'.';
}

BoundTexts textsFor(const ViewRecord &record, NumberFormat to)
{
    BoundTexts t = record.texts;
    // Only the separator changes, so digits and exponents stay exactly as they were written:
    // "-0,75" becomes "-0.75".
    for (QString *s : {&t.xmin, &t.xmax, &t.ymax, &t.ymin})
        s->replace(record.separator, to.decimalSeparator);
    return t;
}

// Optional fields are left out when they are not set, and an absent entry leaves the reader's
// default in place. The order here is also the order of the text form.
QList<ViewEntry> viewEntries(const ViewRecord &r)
{
    QList<ViewEntry> e;
    auto add = [&](Field f, const QString &value) { e.append({QString::fromLatin1(names[f].chunk), value}); };
    add(Xmin, r.texts.xmin);
    add(Xmax, r.texts.xmax);
    add(Ymax, r.texts.ymax);
    add(Ymin, r.texts.ymin);
    add(Separator, QString(r.separator));
    add(Limit, QString::number(r.limit));
    add(SchemeField, schemeName(r.scheme));
    add(Size, QStringLiteral("%1x%2").arg(r.width).arg(r.height));
    if (!r.colouring.isEmpty())
        add(ColouringField, r.colouring);
    if (!r.version.isEmpty())
        add(Version, r.version);
    if (r.band)
        add(Rows, QStringLiteral("%1-%2").arg(r.band->first).arg(r.band->last));
    if (!r.precision.isEmpty())
        add(PrecisionField, r.precision);
    if (!r.interpolated.isEmpty())
        add(InterpolatedField, r.interpolated);
    // A value of 1 is left out, so such a record writes the same entries as one that does not
    // mention supersampling.
    if (r.supersample > 1)
        add(SupersampleField, QString::number(r.supersample));
    if (r.steps)
        add(Steps, QString::number(*r.steps));
    else if (!r.wideSteps.isEmpty())
        add(Steps, r.wideSteps);
    if (r.undecided)
        add(UndecidedField, QString::number(*r.undecided));
    return e;
}

ViewRecord viewFromEntries(const QList<ViewEntry> &entries, const QString &where)
{
    const Refusal refuse(where);
    std::array<std::optional<QString>, FieldCount> values;
    bool any = false;
    for (const ViewEntry &entry : entries) {
        for (int f = 0; f < FieldCount; ++f) {
            // Entries with other keys are passed over, since a PNG may carry text of any kind. The
            // text form, in contrast, refuses an unknown key.
            if (entry.key != QLatin1String(names[f].chunk))
                continue;
            if (values[f])
                refuse(QStringLiteral("der Eintrag '%1' kommt mehrfach vor").arg(entry.key));
            values[f] = entry.value;
            any = true;
        }
    }
    // No known field at all means the source holds no view, which gets its own message; with at
    // least one, the checks name what is missing or invalid.
    if (!any)
        throw Exception(QStringLiteral("%1 enthält keine Ansicht").arg(where));
    return checkedRecord(values, false, refuse);
}

QString formatViewText(const ViewRecord &r)
{
    QString text = QString::fromLatin1(textPrefix);
    bool first = true;
    for (const ViewEntry &entry : viewEntries(r)) {
        int f = 0;
        // The search needs no bound because viewEntries() takes its keys from the same table.
        while (entry.key != QLatin1String(names[f].chunk))
            ++f;
        if (!first)
            text += u'&';
        first = false;
        text += QLatin1String(names[f].text) + u'=' + readableValue(entry.value);
    }
    return text;
}

ViewRecord parseViewText(const QString &input)
{
    const Refusal refuse(QStringLiteral("Der Text"));
    const QString text = input.trimmed();
    if (!text.startsWith(QLatin1String(textPrefix)))
        throw Exception(
            QStringLiteral("Der Text ist keine Ansicht: er beginnt nicht mit „%1“").arg(QLatin1String(textPrefix)));
    std::array<std::optional<QString>, FieldCount> values;
    const QStringView body = QStringView(text).mid(qsizetype(std::char_traits<char>::length(textPrefix)));
    // Splitting comes before percent-decoding, so an encoded "&" or "=" inside a value cannot
    // break up its pair. The pieces are views into `text`, which has to outlive them.
    for (QStringView pair : body.split(u'&')) {
        const qsizetype eq = pair.indexOf(u'=');
        // No "=" gives -1 and an empty key gives 0. An empty body or a doubled "&" yields an empty
        // pair and is refused here as well.
        if (eq <= 0)
            refuse(QStringLiteral("%1 ist kein Paar Schlüssel=Wert").arg(quoted(pair.toString())));
        const QStringView key = pair.left(eq);
        int f = 0;
        while (f < FieldCount && key != QLatin1String(names[f].text))
            ++f;
        if (f == FieldCount)
            refuse(QStringLiteral("unbekannter Schlüssel %1").arg(quoted(key.toString())));
        if (values[f])
            refuse(QStringLiteral("der Eintrag '%1' kommt mehrfach vor").arg(key.toString()));
        // Everything after the first "=" is the value, further "=" signs included.
        const auto value = percentDecoded(pair.mid(eq + 1));
        if (!value)
            refuse(QStringLiteral("der Eintrag '%1' ist fehlerhaft kodiert: %2")
                       .arg(key.toString(), quoted(pair.mid(eq + 1).toString())));
        values[f] = *value;
    }
    // Filled in for the text form alone: a person may write "xmin=-2,5" without naming the
    // separator, and the comma is then taken from the bounds. It has to happen before the check,
    // which reads the bounds with it.
    if (!values[Separator])
        values[Separator] = QString(separatorOfBounds(values, refuse));
    return checkedRecord(values, true, refuse);
}

} // namespace mb
