#include "DeepCommand.h"

#include "Bitmap.h"
#include "Colouring.h"
#include "DeepEngine.h"
#include "Exceptions.h"
#include "OutputFile.h"
#include "Palette.h"
#include "PngFile.h"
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
    "Die Grenze liegt für jedes Schema in 2..1000000000 (eine Referenzbahn braucht 64 bis 80 Bytes je\n"
    "Schritt), Rasterpunkte mindestens 1e-20000 auseinander. Eine Zahl über der größten Grenze des\n"
    "Schemas erhält die Farbe von 1 + (Zahl - 1) mod dieser Grenze. Die Summe \"steps N\" ist genau bis\n"
    "2^128 - 1. --precision auto wählt die tiefe Rechnung, wenn ein Grenztext mehr als 20 gültige\n"
    "Ziffern hat oder außerhalb des erweiterten Bereichs liegt oder der Rasterabstand unter 2^-60 des\n"
    "Betrags der größten Grenze liegt; sonst die erweiterte Rechnung wie ohne die Option. Ein tiefes\n"
    "Bild trägt \"Mandelbrot precision\" = \"deep\"; --from rechnet es wieder tief.";

namespace {

struct Usage {
    std::string what;
};
struct Fault {
    std::string what;
};

constexpr const char *programName = "mandelbrot-render";

const char *const fieldNames[] = {"xmin", "xmax", "ymax", "ymin"};

std::string where(const DeepRequest &r)
{
    return r.view.empty() && r.from ? "--from " + *r.from : std::string("--view");
}

// Rows done or reference steps, on a terminal only, at most four times a second.
class Progress {
public:
    explicit Progress(const char *what) : m_what(what), m_enabled(isatty(STDERR_FILENO) == 1) {}
    ~Progress() { clear(); }
    void operator()(int64_t done, int64_t total)
    {
        if (!m_enabled || total <= 0)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (now - m_last < std::chrono::milliseconds(250))
            return;
        m_last = now;
        std::fprintf(stderr, "\r\033[K%s %lld of %lld (%d%%)", m_what, static_cast<long long>(done),
                     static_cast<long long>(total), int(double(done) * 100 / double(total)));
        std::fflush(stderr);
        m_shown = true;
    }
    void clear()
    {
        if (m_shown)
            std::fputs("\r\033[K", stderr);
        m_shown = false;
    }

private:
    const char *m_what;
    bool m_enabled;
    bool m_shown = false;
    std::chrono::steady_clock::time_point m_last{};
};

int64_t parseCount(const std::string &text, const char *what, int64_t low, int64_t high, const std::string &range)
{
    if (text.empty() || text.size() > 18 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        throw Usage{std::string(what) + " muss " + range + " sein: '" + text.substr(0, 40) + "'"};
    const int64_t v = std::stoll(text);
    if (v < low || v > high)
        throw Usage{std::string(what) + " muss " + range + " sein: '" + text + "'"};
    return v;
}

// Palette index of a count below the limit.
std::size_t colourIndex(int64_t count, int64_t schemeMax)
{
    if (count <= schemeMax)
        return std::size_t(count);
    return std::size_t(1 + (count - 1) % schemeMax);
}

int render(const DeepRequest &request, ViewRecord record)
{
    deep::Texts texts;
    std::string *t[] = {&texts.xmin, &texts.xmax, &texts.ymax, &texts.ymin};
    const QString *q[] = {&record.texts.xmin, &record.texts.xmax, &record.texts.ymax, &record.texts.ymin};
    for (int i = 0; i < 4; ++i)
        *t[i] = QString(*q[i]).replace(record.separator, u'.').toStdString();

    const uint32_t w = record.width, h = record.height;
    std::unique_ptr<deep::Engine> engine;
    try {
        engine = std::make_unique<deep::Engine>(texts, w, h, record.limit);
    } catch (const deep::InputError &e) {
        throw Usage{where(request) + ": " + (e.field >= 0 ? std::string(fieldNames[e.field]) + ": " : "") + e.message};
    }
    const int64_t reference = int64_t(engine->referenceBytesPerStep()) * (int64_t(record.limit) + 1);
    if (reference > availableMemoryLimit())
        throw Fault{"--limit " + std::to_string(record.limit) + ": " + EOutOfResources().message().toStdString()};
    {
        Progress progress("Referenzbahn, Schritt");
        engine->prepare([&](int64_t done, int64_t total) { progress(done, total); });
    }

    auto palette = std::make_unique<Palette>();
    fillScheme(*palette, record.scheme);
    // The colouring as the record carries it, so that --from renders the same bytes.
    std::optional<ColourSettings> smooth;
    if (!record.colouring.isEmpty()) {
        smooth = parseColouring(record.colouring, QStringLiteral("--colouring"));
        smooth->gradient.prepareCells();
    }
    const int64_t schemeMax = schemeLimits(record.scheme).max;
    std::unique_ptr<OutputFile> out;
    std::unique_ptr<PngWriter> writer;
    if (request.out) {
        out = std::make_unique<OutputFile>(QByteArray::fromStdString(*request.out));
        writer = std::make_unique<PngWriter>(*out, record);
    }

    const uint32_t first = record.band ? record.band->first : 0;
    const uint32_t end = record.band ? record.band->last + 1 : h;
    // Sample rows of the band: its pixel rows and, when it ends the picture, the grid's closing row.
    const uint32_t sampleEnd = end == h ? h + 1 : end;
    const unsigned threads =
        request.threads > 0 ? unsigned(request.threads) : std::max(1u, std::thread::hardware_concurrency());
    const uint32_t columns = w + 1;
    const uint32_t chunk = std::max<uint32_t>(1, threads * 2);
    std::vector<std::vector<deep::PointCount>> counts(chunk, std::vector<deep::PointCount>(columns));
    std::vector<QRgb> line(w);
    unsigned __int128 total = 0;
    uint64_t undecided = 0;
    Progress progress("Zeilen");
    for (uint32_t from = first; from < sampleEnd; from += chunk) {
        const uint32_t to = std::min(sampleEnd, from + chunk);
        std::atomic<uint32_t> next{from};
        std::atomic<bool> failed{false};
        auto work = [&] {
            try {
                for (uint32_t r; !failed && (r = next++) < to;)
                    engine->row(r, columns, counts[r - from].data());
            } catch (...) {
                failed = true;
            }
        };
        std::vector<std::thread> pool;
        for (unsigned i = 1; i < std::min<unsigned>(threads, to - from); ++i)
            pool.emplace_back(work);
        work();
        for (std::thread &th : pool)
            th.join();
        if (failed)
            throw std::bad_alloc();
        for (uint32_t r = from; r < to; ++r) {
            const std::vector<deep::PointCount> &row = counts[r - from];
            for (uint32_t i = 0; i < columns; ++i) {
                total += uint64_t(row[i].count);
                undecided += row[i].undecided() ? 1 : 0;
            }
            if (r < end && writer) {
                for (uint32_t i = 0; i < w; ++i) {
                    const deep::PointCount &p = row[i];
                    line[i] = p.undecided()             ? qRgb(0x80, 0x80, 0x80)
                              : smooth                  ? smoothColourOfNorm(p.count, p.norm, record.limit, *smooth)
                              : p.count == record.limit ? toRgb(TColor(0))
                                                        : toRgb((*palette)[colourIndex(p.count, schemeMax)]);
                }
                writer->writeRow(line.data());
            }
            progress(r - first + 1, sampleEnd - first);
        }
    }
    progress.clear();
    const bool toError = request.out && OutputFile::isStandardOutput(QByteArray::fromStdString(*request.out));
    FILE *f = toError ? stderr : stdout;
    std::fprintf(f, "steps %s\nundecided %llu\n", deep::decimalText(total).c_str(),
                 static_cast<unsigned long long>(undecided));
    std::fflush(f);
    if (writer) {
        writer->finish(std::optional<QString>(QString::fromStdString(deep::decimalText(total))), int64_t(undecided));
        out->commit();
    }
    return 0;
}

ViewRecord makeRecord(const DeepRequest &r, const std::optional<ViewRecord> &from)
{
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
    if (!r.view.empty()) {
        record.texts = {QString::fromStdString(r.view[0]), QString::fromStdString(r.view[1]),
                        QString::fromStdString(r.view[2]), QString::fromStdString(r.view[3])};
        record.separator = u'.';
    }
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
        record.width = uint32_t(parseCount(r.size[0], "--size width", 1, 2147483647, range));
        record.height = uint32_t(parseCount(r.size[1], "--size height", 1, 2147483647, range));
    }
    if (!r.rows.empty()) {
        const std::string range = "eine ganze Zahl in 0..H-1";
        const int64_t a = parseCount(r.rows[0], "--rows FIRST", 0, int64_t(record.height) - 1, range);
        const int64_t b =
            parseCount(r.rows[1], "--rows LAST", a, int64_t(record.height) - 1, "eine ganze Zahl in ERSTE..H-1");
        record.band = StripBand{uint32_t(a), uint32_t(b)};
    }
    record.precision = QString::fromLatin1(precisionDeep);
    return record;
}

int fail(int code, const std::string &message, bool usage)
{
    std::fprintf(stderr, "%s: %s%s\n", programName, message.c_str(),
                 usage ? "\nDie Optionen zeigt 'mandelbrot-render --help'." : "");
    return code;
}

} // namespace

void addDeepOptions(CLI::App &cli, DeepArguments &deep)
{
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

std::optional<int> runDeep(const DeepArguments &deep, const DeepRequest &request)
{
    try {
        std::optional<ViewRecord> from;
        if (request.from)
            from = readViewFromPng(QByteArray::fromStdString(*request.from));
        const bool explicitChoice = deep.option && deep.option->count() > 0;
        bool wanted = deep.precision == "deep" || (!explicitChoice && from && !from->precision.isEmpty());
        if (!wanted && deep.precision == "auto") {
            ViewRecord r;
            try {
                r = makeRecord(request, from);
            } catch (const Usage &) {
                return std::nullopt; // the extended engine reports what is wrong
            }
            deep::Texts texts{r.texts.xmin.toStdString(), r.texts.xmax.toStdString(), r.texts.ymax.toStdString(),
                              r.texts.ymin.toStdString()};
            for (std::string *s : {&texts.xmin, &texts.xmax, &texts.ymax, &texts.ymin})
                std::replace(s->begin(), s->end(), char(r.separator.unicode()), '.');
            try {
                wanted = deep::needsDeep(texts, r.width, r.height);
            } catch (const deep::InputError &) {
                wanted = false; // the extended engine reports the text
            }
        }
        if (!wanted)
            return std::nullopt;
        ViewRecord record = makeRecord(request, from);
        record.colouring = colouringFor(request.colour, from ? from->colouring : QString());
        return render(request, record);
    } catch (const Usage &e) {
        return fail(2, e.what, true);
    } catch (const ColourUsageError &e) {
        return fail(2, e.what, true);
    } catch (const Fault &e) {
        return fail(1, e.what, false);
    } catch (const Exception &e) {
        return fail(1, e.what(), false);
    } catch (const std::bad_alloc &) {
        return fail(1, EOutOfResources().message().toStdString(), false);
    } catch (const std::exception &e) {
        return fail(1, e.what(), false);
    }
}

} // namespace mb
