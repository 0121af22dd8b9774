/*
 * Decides which of two arithmetics, extended or deep, renders a view, and builds the job for the
 * deep one. chooseJob is the entry: it follows --precision or a deep source picture, and without
 * either tries the extended job first and turns to the deep one where the extended grid or number
 * range fails. deepRecord layers defaults, picture and options into one view record, and deepJob
 * wraps that into a job. The helpers in between test whether the extended engine can draw the view
 * at all.
 */
#include "Precision.h"

#include "Arguments.h"

#include "Conversions.h"
#include "DeepEngine.h"
#include "DeepView.h"
#include "Exceptions.h"
#include "ExtendedDepth.h"
#include "PngFile.h"
#include "Render.h"
#include "ViewRecord.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <optional>

namespace mb {

// The ranges are typed out here by hand and have to be kept in step with the engine's constants.
const char *const deepHelp =
    "Tiefe Ansichten: --precision deep rechnet mit der tiefen Rechnung. Ihre Grenzen sind genaue\n"
    "Dezimalzahlen beliebiger Länge (bis 100000 Zeichen, Exponenten bis +-100000, z. B. 1.25e-1000), die\n"
    "Rasterpunkte sind genau, und jede Zahl eines Punktes ist die genaue: eine Schranke für die Rundung\n"
    "jeder Bahn entscheidet jeden Fluchttest, und wo sie es nicht kann, wird der Punkt genauer neu\n"
    "gerechnet. Punkte, die auch das nicht entscheidet, werden grau (#808080) gezeichnet, auch mit\n"
    "--colouring smooth, und in einer eigenen Zeile \"undecided N\" gezählt (zur Summe tragen sie nur\n"
    "ihre entschiedenen Schritte bei). --colouring smooth färbt jeden entschiedenen Punkt nach seiner\n"
    "Zahl und seinem letzten |z|^2, wie die tiefe Rechnung sie findet.\n"
    "Die Grenze liegt für jedes Schema in 2..1000000000 (eine Referenzbahn braucht bis zu 38 Bytes je\n"
    "Schritt, bis zu 136, wo Punkte genauer gerechnet werden), Rasterpunkte mindestens 1e-20000\n"
    "auseinander. Eine Zahl über der größten Grenze des Schemas erhält die Farbe von\n"
    "1 + (Zahl - 1) mod dieser Grenze. Die Summe \"steps N\" ist genau bis\n"
    "2^128 - 1. --precision auto wählt die tiefe Rechnung, wenn ein Grenztext mehr als 20 gültige\n"
    "Ziffern hat oder außerhalb des erweiterten Bereichs liegt oder der Rasterabstand unter 2^-60 des\n"
    "Betrags der größten Grenze liegt; sonst die erweiterte Rechnung. Ohne --precision rechnet die\n"
    "erweiterte Rechnung, außer wo sie die Ansicht nicht zeichnen kann: wo in ihr benachbarte\n"
    "Rasterpunkte zusammenfallen oder eine Grenze außerhalb ihres Bereichs liegt, rechnet die tiefe,\n"
    "mit einem Hinweis auf der Standardfehlerausgabe (--precision extended erzwingt die erweiterte).\n"
    "Ein tiefes Bild trägt \"Mandelbrot precision\" = \"deep\"; --from rechnet es wieder tief, ebenso\n"
    "--view mit einer tiefen Ansicht als Text.";

namespace {

using Usage = mbcli::UsageError;

// In the order of the index that deepRecord also hands to deep::checkText; reordering one without
// the other would blame the wrong bound.
const char *const fieldNames[] = {"xmin", "xmax", "ymax", "ymin"};

// Names the source of the bounds for messages. --view wins over --from, as it does in deepRecord,
// and the start view is reported as --view too.
std::string where(const mbcli::Arguments &a)
{
    return a.view.empty() && a.from ? "--from " + *a.from : std::string("--view");
}

// An integer option as the extended render reads it (mbcli::parseInteger), then its range.
int64_t parseCount(const std::string &text, const char *what, int64_t low, int64_t high, const std::string &range)
{
    const int32_t v = mbcli::parseInteger(text, what);
    if (v < low || v > high)
        throw Usage{std::string(what) + " muss " + range + " sein: '" + text + "'"};
    return v;
}

// The view, limit, scheme, size and band of a deep render, from --from or a view text and the
// options, with the deep engine's ranges.
ViewRecord deepRecord(const mbcli::Arguments &a, const std::optional<ViewRecord> &from)
{
    // The start view comes first, then the source picture, then the options, each overwriting what
    // came before. The picture's band is not taken over; rows come from --rows.
    ViewRecord record =
        makeViewRecord({QStringLiteral("-2"), QStringLiteral("1"), QStringLiteral("1.6"), QStringLiteral("-1.6")},
                       NumberFormat{u'.'}, 50, Scheme::Simple, 500, 500);
    if (from) {
        record.texts = from->texts;
        record.separator = from->separator;
        record.limit = from->limit;
        record.scheme = from->scheme;
        // The whole picture's size unless --size overrides it, as the extended render takes it.
        record.width = from->width;
        record.height = from->height;
    }
    // When viewRecord is set, the view was given as a record's text and has already arrived
    // through from, so a.view is not read as four numbers.
    if (!a.view.empty() && !a.viewRecord) {
        record.texts = {QString::fromStdString(a.view[0]), QString::fromStdString(a.view[1]),
                        QString::fromStdString(a.view[2]), QString::fromStdString(a.view[3])};
        record.separator = boundsSeparator(record.texts);
    }
    // The check wants a decimal point, so the separator is replaced in a copy; the record keeps
    // the texts as they were written.
    for (int i = 0; i < 4; ++i) {
        const QString *q[] = {&record.texts.xmin, &record.texts.xmax, &record.texts.ymax, &record.texts.ymin};
        try {
            deep::checkText(QString(*q[i]).replace(record.separator, u'.').toStdString(), i);
        } catch (const deep::InputError &e) {
            throw Usage{where(a) + ": " + fieldNames[i] + ": " + e.message};
        }
    }
    if (a.scheme) {
        const auto scheme = schemeFromName(QString::fromStdString(*a.scheme));
        if (!scheme)
            throw Usage{"unbekanntes Schema '" + *a.scheme + "'"};
        record.scheme = *scheme;
    }
    // The range is the deep engine's and not the scheme's, which is why a limit may pass here that
    // the extended reading refuses.
    if (a.limit)
        record.limit =
            int32_t(parseCount(*a.limit, "--limit", 2, deep::maxLimit,
                               "eine ganze Zahl in 2.." + std::to_string(deep::maxLimit) + " für tiefe Ansichten"));
    if (!a.size.empty()) {
        const std::string range = "eine ganze Zahl in 1..2147483647";
        record.width = uint32_t(parseCount(a.size[0], "--size W", 1, 2147483647, range));
        record.height = uint32_t(parseCount(a.size[1], "--size H", 1, 2147483647, range));
    }
    // Read after the size because the range depends on the final height: with 500 rows, ERSTE may
    // be 0..499, and after ERSTE = 100, LETZTE may be 100..499. The height is widened before 1 is
    // subtracted, so a height of 0 gives -1 and not a huge unsigned number.
    if (!a.rows.empty()) {
        const std::string range = "eine ganze Zahl in 0..H-1";
        const int64_t first = parseCount(a.rows[0], "--rows ERSTE", 0, int64_t(record.height) - 1, range);
        const int64_t last =
            parseCount(a.rows[1], "--rows LETZTE", first, int64_t(record.height) - 1, "eine ganze Zahl in ERSTE..H-1");
        record.band = StripBand{uint32_t(first), uint32_t(last)};
    }
    mbcli::applyAspect(a.aspect, record, where(a));
    // This mark makes a later --from of the picture deep again: chooseJob tests for a precision
    // that is not empty.
    record.precision = QString::fromLatin1(precisionDeep);
    record.colouring = ::colouringFor(a.colour, from ? from->colouring : QString());
    record.supersample = mbcli::supersampleFor(a, from ? from->supersample : 1);
    return record;
}

// Copies the size and the origin of the bounds out of the finished record. Faults from deepRecord
// pass through, and chooseJob decides whether they count.
mbcli::Job deepJob(const mbcli::Arguments &a, const std::optional<ViewRecord> &from)
{
    mbcli::Job job;
    job.record = deepRecord(a, from);
    job.width = int(job.record.width);
    job.height = int(job.record.height);
    job.sizeText = "--size " + std::to_string(job.record.width) + " " + std::to_string(job.record.height);
    job.boundsWhere = where(a);
    job.viewText = job.boundsWhere;
    job.out = a.out;
    job.threads = a.threads;
    return job;
}

// The engine reads numbers with a decimal point: "-0,75" with the separator ',' becomes "-0.75".
deep::Texts engineTexts(const ViewRecord &r)
{
    deep::Texts texts{r.texts.xmin.toStdString(), r.texts.xmax.toStdString(), r.texts.ymax.toStdString(),
                      r.texts.ymin.toStdString()};
    for (std::string *s : {&texts.xmin, &texts.xmax, &texts.ymax, &texts.ymin})
        std::replace(s->begin(), s->end(), char(r.separator.unicode()), '.');
    return texts;
}

// Whether neighbouring sample points of the extended engine's grid fall together (the rule the
// window's gestures share).
bool gridCollapses(const mbcli::Job &job)
{
    // The samples' grid: N times the picture's size.
    const int64_t n = job.record.supersample;
    // n is 64 bits wide, so the products cannot wrap. A sample grid too large for int is not
    // judged here and counts as not collapsed: a width of 1000000000 with n = 3 would be
    // 3000000000 samples.
    if (job.width <= 0 || job.height <= 0 || job.width * n > INT32_MAX || job.height * n > INT32_MAX)
        return false;
    return mb::extendedGridCollapses(job.record.texts, job.record.format(), int(job.width * n), int(job.height * n));
}

// Whether a bound the extended format refuses is a number beyond its range (not one it cannot read).
bool boundBeyondExtended(const ViewRecord &record)
{
    // The exact value is needed to tell the two reasons for a refusal apart, since StrToFloat
    // reports both with the same exception.
    const deepview::Bounds exact = deepview::readBounds(record.texts, record.format());
    const QString *texts[] = {&record.texts.xmin, &record.texts.xmax, &record.texts.ymax, &record.texts.ymin};
    const mpq_class *values[] = {&exact.xmin, &exact.xmax, &exact.ymax, &exact.ymin};
    for (int i = 0; i < 4; ++i) {
        try {
            // Called only for its exception; a bound that converts is within range.
            StrToFloat(*texts[i], record.format());
        } catch (const EConvertError &) {
            const mpq_class &v = *values[i];
            // Zero has no magnitude to measure, so its refusal cannot be a matter of range.
            if (v == 0)
                continue;
            // The difference of the bit lengths is the binary exponent to within one. For 1e-5000
            // it is 1 - 16610 = -16609, beyond the range; for 1e-20 it is 1 - 67 = -66, well
            // inside, so such a text was refused for another reason.
            const long magnitude =
                long(mpz_sizeinbase(v.get_num().get_mpz_t(), 2)) - long(mpz_sizeinbase(v.get_den().get_mpz_t(), 2));
            if (magnitude < -16380 || magnitude > 16380)
                return true;
        }
    }
    return false;
}

const char *const collapsedNote =
    "Hinweis: In erweiterter Genauigkeit fallen benachbarte Bildpunkte dieser Ansicht zusammen; sie wird tief "
    "gerechnet (--precision extended rechnet sie erweitert)";
const char *const beyondNote =
    "Hinweis: Eine Grenze dieser Ansicht liegt außerhalb des erweiterten Bereichs; die Ansicht wird tief gerechnet";

} // namespace

void addDeepOptions(CLI::App &cli, DeepArguments &deep)
{
    // The option pointer is kept because its count tells a typed "extended" from the default, and
    // chooseJob treats the two differently.
    deep.option = cli.add_option("--precision", deep.precision,
                                 "Die Rechnung: extended (erweitert), deep (tief) oder auto (tief, wo die Ansicht es "
                                 "braucht); ohne die Option erweitert, wo die erweiterte Rechnung die Ansicht zeichnen "
                                 "kann")
                      ->type_name("extended|deep|auto")
                      ->check(CLI::Validator(
                          [](std::string &v) {
                              return v == "extended" || v == "deep" || v == "auto"
                                         ? std::string()
                                         : "'" + v + "' ist nicht extended, deep oder auto";
                          },
                          ""));
}

} // namespace mb

namespace mbcli {

Job chooseJob(const Arguments &a)
{
    // A record given as view text goes before the --from picture, which is then not opened here.
    std::optional<mb::ViewRecord> from = a.viewRecord;
    if (!from && a.from)
        from = mb::readViewFromPng(bytes(*a.from));
    // The value, also where another command set it (the finder's render asks for "auto").
    const bool given = a.deep.option && a.deep.option->count() > 0;
    // A deep source stays deep unless the user typed --precision. That holds too where runFind has
    // set "auto" itself, since the option's count is still 0.
    if (a.deep.precision == "deep" || (!given && from && !from->precision.isEmpty()))
        return mb::deepJob(a, from);
    if (a.deep.precision == "auto") {
        bool wanted = false;
        try {
            const mb::ViewRecord r = mb::deepRecord(a, from);
            // The samples, not the pixels, have to be told apart: 1000 pixels with a supersample
            // of 4 count as 4000. The product is formed in 64 bits and capped to fit the engine's
            // parameter.
            const auto fine = [&](uint32_t side) {
                return uint32_t(std::min<uint64_t>(uint64_t(side) * uint64_t(r.supersample), UINT32_MAX));
            };
            wanted = mb::deep::needsDeep(mb::engineTexts(r), fine(r.width), fine(r.height));
        } catch (const UsageError &) {
            // the extended engine reports what is wrong
        } catch (const mb::deep::InputError &) {
            // likewise the text
        }
        return wanted ? mb::deepJob(a, from) : makeJob(a);
    }
    // Only a typed "extended" gets here, and it forces that engine even where the grid collapses.
    if (given)
        return makeJob(a);

    // No choice given: the extended engine where it can draw the view.
    std::optional<Job> extended;
    // After the try exactly one of extended and refused is set, so refused can be thrown below
    // when there is no job. Faults other than UsageError leave chooseJob at once.
    std::optional<UsageError> refused;
    try {
        extended = makeJob(a);
    } catch (const UsageError &e) {
        refused = e;
    }
    if (extended && !mb::gridCollapses(*extended))
        return *extended;
    // A refused extended reading is not enough for a deep render. If only the limit was too high
    // for the scheme on an ordinary view, the deep job is dropped again and the user sees the
    // extended engine's message about the limit.
    std::optional<Job> deep;
    try {
        deep = mb::deepJob(a, from);
        // Refused by the extended reading (a bound, or a limit past the scheme's range of the
        // extended engine): deep where that engine could not draw the view anyway.
        if (!extended && !mb::boundBeyondExtended(deep->record) && !mb::gridCollapses(*deep))
            deep.reset();
    } catch (...) {
        // the deep engine cannot take it either: the extended engine's answer stands
    }
    if (!deep) {
        if (extended)
            return *extended;
        throw *refused;
    }
    // The range note applies only if the extended job was refused and a bound is out of range; in
    // the other cases the grid was what failed.
    deep->note = extended || !mb::boundBeyondExtended(deep->record) ? mb::collapsedNote : mb::beyondNote;
    return *deep;
}

} // namespace mbcli
