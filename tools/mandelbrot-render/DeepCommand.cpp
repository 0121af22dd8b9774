#include "DeepCommand.h"

#include "Bitmap.h"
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
    "Deep views: --precision deep renders with the deep engine. Its bounds are exact decimals of any\n"
    "length (up to 100000 characters, exponents up to +-100000, e.g. 1.25e-1000), the sample points\n"
    "are exact, and each point's count is the exact count: a bound on the rounding of every point's\n"
    "orbit decides each escape test, and where it cannot, the point is done again with more precision.\n"
    "Points even that cannot decide are drawn grey (#808080) and counted on an extra line\n"
    "\"undecided N\" (their steps in the total are those that were decided). The limit lies in\n"
    "2..1000000000 for every scheme (a reference orbit takes 64 to 80 bytes per step), sample points\n"
    "at least 1e-20000 apart. A count past the scheme's largest limit takes the colour of\n"
    "1 + (count - 1) mod that limit. The total \"steps N\" is exact to 2^128 - 1. --precision auto\n"
    "picks the deep engine when a bound text has more than 20 significant digits or lies outside the\n"
    "extended range, or when the sample spacing is below 2^-60 of the largest bound's magnitude;\n"
    "otherwise the extended engine, as by default. A deep picture carries \"Mandelbrot precision\" =\n"
    "\"deep\"; --from such a picture renders deep again.";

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
        throw Usage{std::string(what) + " must be " + range + ": '" + text.substr(0, 40) + "'"};
    const int64_t v = std::stoll(text);
    if (v < low || v > high)
        throw Usage{std::string(what) + " must be " + range + ": '" + text + "'"};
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
        Progress progress("reference orbit, step");
        engine->prepare([&](int64_t done, int64_t total) { progress(done, total); });
    }

    auto palette = std::make_unique<Palette>();
    fillScheme(*palette, record.scheme);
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
    Progress progress("rows");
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
        writer->finish(std::optional<QString>(QString::fromStdString(deep::decimalText(total))));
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
            throw Usage{"unknown scheme '" + *r.scheme + "'"};
        record.scheme = *scheme;
    }
    if (r.limit)
        record.limit = int32_t(parseCount(*r.limit, "--limit", 2, deep::maxLimit,
                                          "an integer in 2.." + std::to_string(deep::maxLimit) + " for deep views"));
    if (!r.size.empty()) {
        const std::string range = "an integer in 1..2147483647";
        record.width = uint32_t(parseCount(r.size[0], "--size width", 1, 2147483647, range));
        record.height = uint32_t(parseCount(r.size[1], "--size height", 1, 2147483647, range));
    }
    if (!r.rows.empty()) {
        const std::string range = "an integer in 0..H-1";
        const int64_t a = parseCount(r.rows[0], "--rows FIRST", 0, int64_t(record.height) - 1, range);
        const int64_t b =
            parseCount(r.rows[1], "--rows LAST", a, int64_t(record.height) - 1, "an integer in FIRST..H-1");
        record.band = StripBand{uint32_t(a), uint32_t(b)};
    }
    record.precision = QString::fromLatin1(precisionDeep);
    return record;
}

int fail(int code, const std::string &message, bool usage)
{
    std::fprintf(stderr, "%s: %s%s\n", programName, message.c_str(),
                 usage ? "\nRun 'mandelbrot-render --help' for the options." : "");
    return code;
}

} // namespace

void addDeepOptions(CLI::App &cli, DeepArguments &deep)
{
    deep.option = cli.add_option("--precision", deep.precision,
                                 "The engine: extended (default), deep, or auto (deep where the view needs it)")
                      ->type_name("extended|deep|auto")
                      ->check(CLI::IsMember({"extended", "deep", "auto"}));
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
        return render(request, makeRecord(request, from));
    } catch (const Usage &e) {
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
