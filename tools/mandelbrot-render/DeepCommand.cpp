/*
 * Decides whether a command line is rendered by the deep engine and, if so, renders it. runDeep
 * reads the --from picture, settles the choice, and returns nothing when the extended engine
 * should take over. Otherwise makeRecord merges defaults, the picture read and the options into
 * one record, and render checks memory and output, streams the rows into a PNG and prints the
 * totals. The record is the only carrier of the view between these steps, with its bounds kept in
 * their own decimal separator and converted just before the engine sees them.
 */
#include "DeepCommand.h"

#include "Arguments.h"

#include "Bitmap.h"
#include "Colouring.h"
#include "DeepEngine.h"
#include "DeepSource.h"
#include "Exceptions.h"
#include "OutputFile.h"
#include "Palette.h"
#include "PngFile.h"
#include "Progress.h"
#include "Render.h"
#include "RowSource.h"
#include "SystemMemory.h"
#include "Version.h"
#include "ViewRecord.h"

#include <CLI/CLI.hpp>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <new>
#include <thread>

namespace mb {

const char *const deepHelp =
    "Tiefe Ansichten: --precision deep rechnet mit der tiefen Rechnung. Ihre Grenzen sind genaue\n"
    "Dezimalzahlen beliebiger Länge (bis 100000 Zeichen, Exponenten bis +-100000, z. B. 1.25e-1000), die\n"
    "Rasterpunkte sind genau, und jede Zahl eines Punktes ist die genaue: eine Schranke für die Rundung\n"
    "jeder Bahn entscheidet jeden Fluchttest, und wo sie es nicht kann, wird der Punkt genauer neu\n"
    "gerechnet. Punkte, die auch das nicht entscheidet, werden grau (#808080) gezeichnet, auch mit\n"
    "--colouring smooth, und in einer eigenen Zeile \"undecided N\" gezählt (zur Summe tragen sie nur\n"
    "ihre entschiedenen Schritte bei). --colouring smooth färbt jeden entschiedenen Punkt nach seiner\n"
    "Zahl und seinem letzten |z|^2, wie die tiefe Rechnung sie findet.\n"
    "Die Grenze liegt für jedes Schema in 2..1000000000 (eine Referenzbahn braucht bis zu 332 Bytes je\n"
    "Schritt), Rasterpunkte mindestens 1e-20000 auseinander. Eine Zahl über der größten Grenze des\n"
    "Schemas erhält die Farbe von 1 + (Zahl - 1) mod dieser Grenze. Die Summe \"steps N\" ist genau bis\n"
    "2^128 - 1. --precision auto wählt die tiefe Rechnung, wenn ein Grenztext mehr als 20 gültige\n"
    "Ziffern hat oder außerhalb des erweiterten Bereichs liegt oder der Rasterabstand unter 2^-60 des\n"
    "Betrags der größten Grenze liegt; sonst die erweiterte Rechnung wie ohne die Option. Ein tiefes\n"
    "Bild trägt \"Mandelbrot precision\" = \"deep\"; --from rechnet es wieder tief.";

namespace {

using Usage = mbcli::UsageError;
using Fault = mbcli::RunFault;

// Shared by the engine's error field and the loop index in makeRecord, so both have to keep this
// order of bounds.
const char *const fieldNames[] = {"xmin", "xmax", "ymax", "ymin"};

// Names the option that supplied the bounds. --view overrides the bounds of --from, so the file is
// blamed only when no --view was given.
std::string where(const DeepRequest &r)
{
    return r.view.empty() && r.from ? "--from " + *r.from : std::string("--view");
}

// An integer option as the extended render reads it (mbcli::parseInteger), then its range.
int64_t parseCount(const std::string &text, const char *what, int64_t low, int64_t high, const std::string &range)
{
    // The value is read as 32 bits and compared as 64, so the callers can pass limits such as
    // height - 1 without a cast.
    const int32_t v = mbcli::parseInteger(text, what);
    if (v < low || v > high)
        throw Usage{std::string(what) + " muss " + range + " sein: '" + text + "'"};
    return v;
}

int render(const DeepRequest &request, ViewRecord record)
{
    deep::Texts texts;
    std::string *t[] = {&texts.xmin, &texts.xmax, &texts.ymax, &texts.ymin};
    const QString *q[] = {&record.texts.xmin, &record.texts.xmax, &record.texts.ymax, &record.texts.ymin};
    // replace() changes a string in place, so it works on a copy; the record keeps its texts and
    // separator as they go into the PNG.
    for (int i = 0; i < 4; ++i)
        *t[i] = QString(*q[i]).replace(record.separator, u'.').toStdString();

    const uint32_t w = record.width, h = record.height;
    std::unique_ptr<deep::Engine> engine;
    try {
        engine = std::make_unique<deep::Engine>(texts, w, h, record.limit);
    } catch (const deep::InputError &e) {
        throw Usage{where(request) + ": " + (e.field >= 0 ? std::string(fieldNames[e.field]) + ": " : "") + e.message};
    }
    // Computed in 64 bits: at 332 bytes a step, a limit of 1000000000 needs about 332 GB, far past
    // 32 bits.
    const int64_t reference = int64_t(engine->referenceBytesPerStep()) * (int64_t(record.limit) + 1);
    if (reference > availableMemoryLimit())
        throw Fault{"--limit " + std::to_string(record.limit) + ": " + EOutOfResources().message().toStdString()};

    // Everything that can be refused is, before the reference orbit: the output file and the memory
    // of the rows in flight.
    const uint32_t first = record.band ? record.band->first : 0;
    // The band's last row is inclusive and `end` is exclusive: rows 100..199 give first 100 and
    // end 200.
    const uint32_t end = record.band ? record.band->last + 1 : h;
    // Reaching the bottom edge costs one more sample row, so a full picture of height 500 counts
    // 501.
    const uint32_t sampleRows = (end == h ? h + 1 : end) - first;
    qsizetype columnBytes = 0;
    if (__builtin_mul_overflow(qsizetype(w) + 1,
                               sourceStreamBytesPerColumn(request.threads, sampleRows, w) + pngWriterBytesPerColumn(),
                               &columnBytes) ||
        columnBytes > availableMemoryLimit())
        throw Fault{"--size " + std::to_string(w) + " " + std::to_string(h) + ": " +
                    EOutOfResources().message().toStdString()};
    std::unique_ptr<OutputFile> out;
    if (request.out)
        (out = std::make_unique<OutputFile>(QByteArray::fromStdString(*request.out)))->check();

    auto palette = std::make_unique<Palette>();
    fillScheme(*palette, record.scheme);
    // The colouring as the record carries it, so that --from renders the same bytes.
    std::optional<ColourSettings> smooth;
    if (!record.colouring.isEmpty()) {
        smooth = parseColouring(record.colouring, QStringLiteral("--colouring"));
        smooth->gradient.prepareCells();
    }
    const int64_t schemeMax = schemeLimits(record.scheme).max;
    const int64_t limit = record.limit;
    // Captures by reference, which holds because renderSource has finished with it before this
    // function returns.
    const SourceColour colour = [&](const SourcePoint &p) {
        return smooth ? smoothColourOfNorm(p.count, p.norm, limit, *smooth) : bandColour(p, *palette, schemeMax, limit);
    };

    // One flag shared by the PNG and the render options, so the writing side can halt the
    // computation. It is declared before both, as they keep its address.
    std::atomic<bool> stop{false};
    StreamedPng picture(out.get(), record, &stop);
    mbcli::Progress referenceProgress("Referenzbahn, Schritt");
    mbcli::Progress rowProgress("Zeilen");
    RenderOptions options;
    options.threads = request.threads;
    options.stop = &stop;
    options.preparing = [&](int64_t done, int64_t total) { referenceProgress(done, total); };
    options.progress = [&](int done, int total) {
        // The reference line is cleared before each row report, so the two progress displays do
        // not stand on the terminal together.
        referenceProgress.clear();
        rowProgress(done, total);
    };
    RowConsumer to;
    to.sink = picture.sink();
    DeepSource source(*engine);
    SourceTotals totals;
    try {
        renderSource(source, w, h, RowBand{first, end}, colour, options, to, totals);
    } catch (...) {
        // Progress is cleared first so that the error message starts on a clean line. A fault held
        // by the picture takes precedence over the caught exception, which may be no more than the
        // result of the render being stopped.
        referenceProgress.clear();
        rowProgress.clear();
        picture.rethrowFault();
        throw;
    }
    referenceProgress.clear();
    rowProgress.clear();
    // Needed on the normal path too: the render may return while the picture holds a fault, and no
    // totals should be printed then.
    picture.rethrowFault();
    // When the PNG itself goes to standard output, the totals go to standard error; mixed into the
    // image bytes they would spoil it.
    const bool toError = request.out && OutputFile::isStandardOutput(QByteArray::fromStdString(*request.out));
    mbcli::printLines(
        "steps " + deep::decimalText(totals.steps) + "\nundecided " + std::to_string(totals.undecided) + "\n", toError);
    // The step total is passed as decimal text because it can exceed 64 bits.
    picture.finish(std::optional<QString>(QString::fromStdString(deep::decimalText(totals.steps))),
                   int64_t(totals.undecided));
    return 0;
}

// Later sources override earlier ones: defaults, then the picture of --from, then the single
// options. The order of the steps matters, since --rows is checked against the final height and
// the aspect is applied to the final size.
ViewRecord makeRecord(const DeepRequest &r, const std::optional<ViewRecord> &from)
{
    ViewRecord record =
        makeViewRecord({QStringLiteral("-2"), QStringLiteral("1"), QStringLiteral("1.6"), QStringLiteral("-1.6")},
                       NumberFormat{u'.'}, 50, Scheme::Simple, 500, 500);
    // The band of the picture read is not taken over, so rendering from a strip yields the whole
    // picture unless --rows is given.
    if (from) {
        record.texts = from->texts;
        record.separator = from->separator;
        record.limit = from->limit;
        record.scheme = from->scheme;
        // The whole picture's size unless --size overrides it, as the extended render takes it.
        record.width = from->width;
        record.height = from->height;
    }
    if (!r.view.empty()) {
        record.texts = {QString::fromStdString(r.view[0]), QString::fromStdString(r.view[1]),
                        QString::fromStdString(r.view[2]), QString::fromStdString(r.view[3])};
        // The bounds from --view use a point, so a separator taken over from --from has to be
        // replaced together with the texts.
        record.separator = u'.';
    }
    // Checks each text in the form the engine will get it, so a bad bound is reported by name
    // before the aspect step reads it.
    for (int i = 0; i < 4; ++i) {
        const QString *q[] = {&record.texts.xmin, &record.texts.xmax, &record.texts.ymax, &record.texts.ymin};
        try {
            deep::checkText(QString(*q[i]).replace(record.separator, u'.').toStdString(), i);
        } catch (const deep::InputError &e) {
            throw Usage{where(r) + ": " + fieldNames[i] + ": " + e.message};
        }
    }
    if (r.scheme) {
        const auto scheme = schemeFromName(QString::fromStdString(*r.scheme));
        if (!scheme)
            throw Usage{"unbekanntes Schema '" + *r.scheme + "'"};
        record.scheme = *scheme;
    }
    if (r.limit)
        record.limit =
            int32_t(parseCount(*r.limit, "--limit", 2, deep::maxLimit,
                               "eine ganze Zahl in 2.." + std::to_string(deep::maxLimit) + " für tiefe Ansichten"));
    if (!r.size.empty()) {
        const std::string range = "eine ganze Zahl in 1..2147483647";
        record.width = uint32_t(parseCount(r.size[0], "--size W", 1, 2147483647, range));
        record.height = uint32_t(parseCount(r.size[1], "--size H", 1, 2147483647, range));
    }
    if (!r.rows.empty()) {
        const std::string range = "eine ganze Zahl in 0..H-1";
        const int64_t a = parseCount(r.rows[0], "--rows ERSTE", 0, int64_t(record.height) - 1, range);
        // The first row is the lower bound for the last one: --rows 200 100 is refused, and --rows
        // 200 200 is a band of one row.
        const int64_t b =
            parseCount(r.rows[1], "--rows LETZTE", a, int64_t(record.height) - 1, "eine ganze Zahl in ERSTE..H-1");
        record.band = StripBand{uint32_t(a), uint32_t(b)};
    }
    // Runs after --size has been settled, because fitting widens the view to the shape of the
    // whole picture, not to that of the band.
    mbcli::applyAspect(r.aspect, record, where(r));
    record.precision = QString::fromLatin1(precisionDeep);
    return record;
}

} // namespace

void addDeepOptions(CLI::App &cli, DeepArguments &deep)
{
    // The option pointer is kept so that runDeep can tell a --precision given by the user from the
    // default value. The validator follows CLI11's convention: an empty string accepts, any other
    // text is the error.
    deep.option = cli.add_option("--precision", deep.precision,
                                 "Die Rechnung: extended (erweitert, ohne die Option), deep (tief) oder auto (tief, wo "
                                 "die Ansicht es braucht)")
                      ->type_name("extended|deep|auto")
                      ->check(CLI::Validator(
                          [](std::string &v) {
                              return v == "extended" || v == "deep" || v == "auto"
                                         ? std::string()
                                         : "'" + v + "' ist nicht extended, deep oder auto";
                          },
                          ""));
}

// An empty result means that the extended engine should render; otherwise it is the exit status.
// Faults leave as exceptions.
std::optional<int> runDeep(const DeepArguments &deep, const DeepRequest &request)
{
    std::optional<ViewRecord> from;
    if (request.from)
        from = readViewFromPng(QByteArray::fromStdString(*request.from));
    const bool explicitChoice = deep.option && deep.option->count() > 0;
    // A picture that carries a precision text is rendered deep again, but an explicit --precision
    // wins: with extended both this line and the auto test below leave `wanted` false.
    bool wanted = deep.precision == "deep" || (!explicitChoice && from && !from->precision.isEmpty());
    if (!wanted && deep.precision == "auto") {
        ViewRecord r;
        try {
            // A trial record, built only to judge the bounds and the size. Its usage errors are
            // not shown, since they would be worded for deep views although the choice is still
            // open.
            r = makeRecord(request, from);
        } catch (const Usage &) {
            return std::nullopt; // the extended engine reports what is wrong
        }
        deep::Texts texts{r.texts.xmin.toStdString(), r.texts.xmax.toStdString(), r.texts.ymax.toStdString(),
                          r.texts.ymin.toStdString()};
        for (std::string *s : {&texts.xmin, &texts.xmax, &texts.ymax, &texts.ymin})
            std::replace(s->begin(), s->end(), char(r.separator.unicode()), '.');
        try {
            // The decision uses the size and the bounds after --aspect, because the distance
            // between grid points depends on both.
            wanted = deep::needsDeep(texts, r.width, r.height);
        } catch (const deep::InputError &) {
            wanted = false; // the extended engine reports the text
        }
    }
    if (!wanted)
        return std::nullopt;
    ViewRecord record = makeRecord(request, from);
    // The colouring plays no part in the choice of engine, so it is resolved only now; a wrong
    // colour option is reported from here only for a deep render.
    record.colouring = colouringFor(request.colour, from ? from->colouring : QString());
    return render(request, record);
}

} // namespace mb
