// Renders one view on the command line with the same core as the window: prints its step total
// and streams the picture row by row into a PNG that carries the view. Also renders one band of a
// picture as a strip and joins strips into the whole picture.

#include "Conversions.h"
#include "Exceptions.h"
#include "GermanCli.h"
#include "SystemMemory.h"
#include "OutputFile.h"
#include "Palette.h"
#include "PngFile.h"
#include "Render.h"
#include "Version.h"
#include "ViewRecord.h"

#include <CLI/CLI.hpp>

#include <QCoreApplication>
#include <QFile>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr const char *programName = "mandelbrot-render";

const char *const description =
    "Berechnet eine Ansicht der Mandelbrot-Menge mit demselben Rechenkern wie das Fenster, gibt\n"
    "\"steps N\" aus (die Schrittzahl über alle (W+1) x (H+1) Punkte) und schreibt mit --out das Bild\n"
    "als 8-Bit-RGB-PNG, das die Ansicht trägt. Bilder jeder Größe bis 2147483647 Punkte je Seite werden\n"
    "Zeile für Zeile geschrieben; der Speicher wächst nur mit der Breite.";

const char *const footer =
    "Vorgaben: --view -2 1 1.6 -1.6 --limit 50 --scheme simple --size 500 500. Die Grenzen werden mit\n"
    "\".\" als Dezimaltrennzeichen gelesen. Die Iterationsgrenze liegt bei simple in 2..500, sonst in\n"
    "2..58000.\n"
    "\n"
    "--from liest Ansicht, Grenze und Schema aus einem PNG, das dieses Programm oder das Fenster\n"
    "geschrieben hat (auch aus einem Streifen), ohne --size auch die Größe des ganzen Bildes; --view,\n"
    "--limit, --scheme und --size gehen ihm vor.\n"
    "\n"
    "Streifen: --rows ERSTE LETZTE berechnet die Zeilen ERSTE..LETZTE (von 0 an, beide eingeschlossen)\n"
    "des Bildes von W x H Punkten als PNG von W x (LETZTE - ERSTE + 1) Punkten mit der Ansicht, dem Band\n"
    "und dessen Schrittzahl; die Schrittzahlen der Streifen eines Bildes ergeben die des Bildes.\n"
    "--join STREIFEN... --out DATEI prüft, dass die Streifen eine Ansicht ohne Lücke und Überlappung\n"
    "abdecken, schreibt das ganze Bild und gibt die Summe der Schrittzahlen aus.\n"
    "\n"
    "Ausgabe: \"-\" ist die Standardausgabe (\"steps N\" geht dann auf die Standardfehlerausgabe). Ein\n"
    "vorhandenes Gerät, eine benannte Pipe oder ein Socket wird an Ort und Stelle beschrieben. Alles\n"
    "andere wird in eine neue Datei neben dem Namen geschrieben und erst an seine Stelle gesetzt, wenn\n"
    "das Bild vollständig ist; ein fehlgeschlagener oder abgebrochener Lauf lässt die alte Datei\n"
    "unverändert und keine halbe zurück. Eine ersetzte Datei behält Besitzer und Zugriffsrechte, ein\n"
    "symbolischer Link bleibt und zeigt auf die neue Datei. Andere harte Links (hard links) der ersetzten\n"
    "Datei behalten das alte Bild. Der Dateiname wird Byte für Byte so genommen, wie er gegeben ist.\n"
    "\n"
    "Fortschritt und Restzeit stehen auf der Standardfehlerausgabe, wenn sie ein Terminal ist.\n"
    "\n"
    "Exit-Status: 0 fertig; 1 ein Fehler beim Rechnen oder mit einer Datei (die Meldung des Programms,\n"
    "z. B. \"Gleitkommaüberlauf\", oder \"Systemressourcen erschöpft.\", wenn der Speicher ausgeht);\n"
    "2 ein Fehler im Aufruf. Jede Meldung beginnt mit \"mandelbrot-render: \".";

struct UsageError {
    std::string what;
};

// A fault of the run, printed with what caused it ("--size 0 0: Gleitkommadivision durch Null").
struct RunFault {
    std::string what;
};

struct Arguments {
    std::vector<std::string> view, size, rows, join;
    std::optional<std::string> limit, scheme, out, from;
    int threads = 0;
};

// Values that start with "-" and something no option starts with ("-.5", "-,5") are values:
// CLI11 would read them as short options. They are marked here and unmarked after parsing.
constexpr char valueMark = '\x1f';

bool looksLikeNegativeValue(const std::string &a)
{
    return a.size() > 1 && a[0] == '-' && !std::isalpha(static_cast<unsigned char>(a[1])) && a[1] != '-' &&
           !std::isdigit(static_cast<unsigned char>(a[1]));
}

std::string unmarked(std::string s)
{
    if (!s.empty() && s[0] == valueMark)
        s.erase(0, 1);
    return s;
}

QString text(const std::string &bytes)
{
    return QString::fromLocal8Bit(bytes.data(), qsizetype(bytes.size()));
}

QByteArray bytes(const std::string &s)
{
    return QByteArray(s.data(), qsizetype(s.size()));
}

std::string utf8(const QString &s)
{
    return s.toStdString();
}

int32_t parseInteger(const std::string &value, const char *what)
{
    try {
        return mb::StrToInt(text(value));
    } catch (const mb::EConvertError &) {
        throw UsageError{std::string(what) + " muss eine ganze Zahl sein: '" + value + "'"};
    }
}

// Shows rows done and the time left on a terminal, at most four times a second, after the first second.
class Progress {
public:
    explicit Progress(const char *what) : m_what(what), m_enabled(isatty(STDERR_FILENO) == 1) {}
    ~Progress() { clear(); }

    void operator()(int64_t done, int64_t total)
    {
        if (!m_enabled || total <= 0)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (now - m_start < std::chrono::seconds(1) || now - m_last < std::chrono::milliseconds(250))
            return;
        m_last = now;
        std::string left = "--:--";
        if (done > 0) {
            const double seconds = std::chrono::duration<double>(now - m_start).count() * double(total - done) / double(done);
            const long s = long(seconds + 0.5);
            char buffer[64];
            if (s >= 3600)
                std::snprintf(buffer, sizeof buffer, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
            else
                std::snprintf(buffer, sizeof buffer, "%ld:%02ld", s / 60, s % 60);
            left = buffer;
        }
        std::fprintf(stderr, "\r\033[K%s %lld von %lld (%d %%), noch %s", m_what, static_cast<long long>(done),
                     static_cast<long long>(total), int(done * 100 / total), left.c_str());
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
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point m_last{};
};

void printSteps(int64_t steps, bool toStandardError)
{
    std::fprintf(toStandardError ? stderr : stdout, "steps %lld\n", static_cast<long long>(steps));
    std::fflush(toStandardError ? stderr : stdout);
}

// ---- rendering

struct Job {
    mb::ViewRecord record; // view, limit, scheme, size, band
    int width = 500;
    int height = 500;
    std::string sizeText = "--size 500 500";
    std::string viewText; // "--view ..." or "--from FILE", for messages
    std::optional<std::string> out;
    int threads = 0;
};

// The memory a streamed render takes for each column: per worker the engine's scratch (an
// extended cx, a count and a slot) and four rows of its delivery ring, two more ring rows, the
// PNG row and libpng's rows for choosing filters.
qsizetype bytesPerColumn(int threads)
{
    const int workers = threads > 0 ? threads : int(std::max(1u, std::thread::hardware_concurrency()));
    return qsizetype(24 + 16) * workers + 8 + 3 + 4 * 3;
}

int render(const Job &job)
{
    if (job.width < 0 || job.height < 0)
        throw RunFault{job.sizeText + ": " + utf8(mb::EOutOfResources().message())};
    qsizetype columnBytes = 0;
    if (__builtin_mul_overflow(qsizetype(job.width), bytesPerColumn(job.threads), &columnBytes) ||
        columnBytes > mb::availableMemoryLimit())
        throw RunFault{job.sizeText + ": " + utf8(mb::EOutOfResources().message())};

    auto palette = std::make_unique<mb::Palette>();
    mb::fillScheme(*palette, job.record.scheme);
    const mb::RenderInput input{job.record.texts, job.record.limit, job.record.format(), palette.get()};

    std::unique_ptr<mb::OutputFile> out;
    if (job.out)
        out = std::make_unique<mb::OutputFile>(bytes(*job.out));
    std::unique_ptr<mb::PngWriter> writer;
    std::exception_ptr writeFault;
    std::atomic<bool> stop{false};

    Progress progress("Zeilen");
    mb::RenderOptions options;
    options.countSteps = true;
    options.threads = job.threads;
    options.stop = &stop;
    options.progress = [&](int done, int total) { progress(done, total); };
    const mb::RowSink sink = [&](uint32_t, const QRgb *pixels) {
        if (!out || writeFault)
            return;
        try {
            if (!writer)
                writer = std::make_unique<mb::PngWriter>(*out, job.record);
            writer->writeRow(pixels);
        } catch (...) {
            writeFault = std::current_exception();
            stop = true;
        }
    };
    const mb::RowBand band = job.record.band ? mb::RowBand{job.record.band->first, job.record.band->last + 1}
                                             : mb::RowBand{0, uint32_t(std::max(job.height, 0))};
    mb::RenderState state;
    int64_t steps = 0;
    try {
        steps = mb::renderRows(state, job.width, job.height, band, input, options, sink);
    } catch (const mb::RenderStopped &) {
        progress.clear();
        if (writeFault)
            std::rethrow_exception(writeFault);
        throw;
    } catch (const mb::EMathError &e) {
        progress.clear();
        if (writeFault)
            std::rethrow_exception(writeFault);
        // A zero size is the size's fault; any other is the view's.
        const bool sizeFault = job.width <= 0 || job.height <= 0;
        throw RunFault{(sizeFault ? job.sizeText : job.viewText) + ": " + e.what()};
    } catch (...) {
        progress.clear();
        if (writeFault)
            std::rethrow_exception(writeFault);
        throw;
    }
    progress.clear();
    if (writeFault)
        std::rethrow_exception(writeFault);
    // The render is done: its total is shown even when the file cannot be completed.
    printSteps(steps, job.out && mb::OutputFile::isStandardOutput(bytes(*job.out)));
    if (out) {
        if (!writer)
            writer = std::make_unique<mb::PngWriter>(*out, job.record);
        writer->finish(steps);
        out->commit();
    }
    return 0;
}

// ---- joining strips

struct Strip {
    std::string name;
    QString shown;
    mb::ViewRecord record;
};

int join(const std::vector<std::string> &names, const std::string &outName)
{
    std::vector<Strip> strips;
    for (const std::string &name : names) {
        mb::PngReader reader(bytes(name));
        Strip s{name, reader.displayName(), mb::viewFromEntries(reader.entries(), QStringLiteral("Die Datei '%1'").arg(reader.displayName()))};
        if (!s.record.band)
            throw mb::Exception(QStringLiteral("Die Datei '%1' ist kein Streifen: sie hat keinen Eintrag '%2'")
                                    .arg(s.shown, QLatin1String(mb::viewkey::rows)));
        if (!reader.isRgb8() || reader.width() != s.record.width || reader.height() != s.record.band->rows())
            throw mb::Exception(QStringLiteral("Die Datei '%1' ist kein Streifen dieses Programms: ihr Bild passt nicht zu ihrer Ansicht").arg(s.shown));
        if (!strips.empty()) {
            const Strip &first = strips.front();
            if (!s.record.sameView(first.record) || s.record.width != first.record.width ||
                s.record.height != first.record.height)
                throw mb::Exception(QStringLiteral("Der Streifen '%1' gehört nicht zum Bild von '%2': andere Ansicht oder Größe")
                                        .arg(s.shown, first.shown));
        }
        strips.push_back(std::move(s));
    }
    std::stable_sort(strips.begin(), strips.end(),
                     [](const Strip &a, const Strip &b) { return a.record.band->first < b.record.band->first; });
    uint32_t next = 0;
    const uint32_t height = strips.front().record.height;
    const auto rowsText = [](uint32_t a, uint32_t b) {
        return a == b ? QStringLiteral("Zeile %1").arg(a) : QStringLiteral("Zeilen %1 bis %2").arg(a).arg(b);
    };
    for (size_t i = 0; i < strips.size(); ++i) {
        const mb::StripBand b = *strips[i].record.band;
        if (b.first < next)
            throw mb::Exception(QStringLiteral("Die Streifen '%1' und '%2' überlappen sich in den %3")
                                    .arg(strips[i - 1].shown, strips[i].shown, rowsText(b.first, std::min(next - 1, b.last))));
        if (b.first > next)
            throw mb::Exception(QStringLiteral("Es fehlt ein Streifen: %1 %2")
                                    .arg(rowsText(next, b.first - 1),
                                         i == 0 ? QStringLiteral("vor '%1'").arg(strips[i].shown)
                                                : QStringLiteral("zwischen '%1' und '%2'").arg(strips[i - 1].shown, strips[i].shown)));
        next = b.last + 1;
    }
    if (next < height)
        throw mb::Exception(QStringLiteral("Es fehlt ein Streifen: %1 nach '%2'").arg(rowsText(next, height - 1), strips.back().shown));

    mb::ViewRecord whole = strips.front().record;
    whole.band.reset();
    whole.steps.reset();
    whole.version = QString::fromLatin1(mb::programVersion);
    mb::OutputFile out(bytes(outName));
    mb::PngWriter writer(out, whole);
    std::vector<uint8_t> row;
    try {
        row.resize(size_t(whole.width) * 3);
    } catch (const std::bad_alloc &) {
        throw mb::EOutOfResources();
    }
    int64_t total = 0;
    bool counted = true;
    Progress progress("Zeilen");
    int64_t done = 0;
    for (const Strip &s : strips) {
        mb::PngReader reader(bytes(s.name));
        for (uint32_t y = 0; y < s.record.band->rows(); ++y) {
            reader.readRgbRow(row.data());
            writer.writeRgbRow(row.data());
            progress(++done, whole.height);
        }
        reader.finish();
        const mb::ViewRecord full = mb::viewFromEntries(reader.entries(), QStringLiteral("Die Datei '%1'").arg(s.shown));
        if (!full.steps || __builtin_add_overflow(total, *full.steps, &total))
            counted = false;
    }
    progress.clear();
    if (counted)
        printSteps(total, mb::OutputFile::isStandardOutput(bytes(outName)));
    writer.finish(counted ? std::optional<int64_t>(total) : std::nullopt);
    out.commit();
    return 0;
}

// ---- arguments

Job makeJob(const Arguments &a)
{
    Job job;
    job.threads = a.threads;
    job.out = a.out;
    mb::ViewRecord r = mb::makeViewRecord({QStringLiteral("-2"), QStringLiteral("1"), QStringLiteral("1.6"), QStringLiteral("-1.6")},
                                          mb::NumberFormat{u'.'}, 50, mb::Scheme::Simple, 500, 500);
    job.viewText = "--view -2 1 1.6 -1.6";
    if (a.from) {
        const mb::ViewRecord from = mb::readViewFromPng(bytes(*a.from));
        r.texts = from.texts;
        r.separator = from.separator;
        r.limit = from.limit;
        r.scheme = from.scheme;
        job.viewText = "--from " + *a.from;
        // The file's size unless --size overrides it: the same picture again.
        job.width = int(from.width);
        job.height = int(from.height);
        job.sizeText = job.viewText;
    }
    if (!a.view.empty()) {
        r.texts = {text(a.view[0]), text(a.view[1]), text(a.view[2]), text(a.view[3])};
        r.separator = u'.';
        for (const QString *t : {&r.texts.xmin, &r.texts.xmax, &r.texts.ymax, &r.texts.ymin}) {
            try {
                mb::StrToFloat(*t, r.format());
            } catch (const mb::EConvertError &e) {
                throw UsageError{"--view: " + utf8(e.message())};
            }
        }
        job.viewText = "--view " + a.view[0] + " " + a.view[1] + " " + a.view[2] + " " + a.view[3];
    }
    if (a.scheme) {
        const auto scheme = mb::schemeFromName(text(*a.scheme));
        if (!scheme)
            throw UsageError{"unbekanntes Schema '" + *a.scheme + "'"};
        r.scheme = *scheme;
    }
    if (a.limit)
        r.limit = parseInteger(*a.limit, "--limit");
    const int32_t max = mb::schemeLimits(r.scheme).max;
    if (r.limit < 2 || r.limit > max)
        throw UsageError{"--limit muss bei diesem Schema in 2.." + std::to_string(max) + " liegen"};
    if (!a.size.empty()) {
        job.width = parseInteger(a.size[0], "--size W");
        job.height = parseInteger(a.size[1], "--size H");
        job.sizeText = "--size " + a.size[0] + " " + a.size[1];
    }
    r.width = uint32_t(std::max(job.width, 0));
    r.height = uint32_t(std::max(job.height, 0));
    if (!a.rows.empty()) {
        const int32_t first = parseInteger(a.rows[0], "--rows ERSTE");
        const int32_t last = parseInteger(a.rows[1], "--rows LETZTE");
        if (first < 0 || last < first || last >= job.height)
            throw UsageError{"--rows braucht 0 <= ERSTE <= LETZTE < H (die Höhe von --size)"};
        r.band = mb::StripBand{uint32_t(first), uint32_t(last)};
    }
    job.record = r;
    return job;
}

[[noreturn]] void fail(int code, const std::string &message)
{
    std::fprintf(stderr, "%s: %s\n", programName, message.c_str());
    std::exit(code);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // A closed reader of standard output is a write fault with its message, not a silent end.
    signal(SIGPIPE, SIG_IGN);
    mb::OutputFile::removeUnfinishedOnSignals();

    std::vector<std::string> args;
    for (int i = argc - 1; i > 0; --i)
        args.push_back(looksLikeNegativeValue(argv[i]) ? valueMark + std::string(argv[i]) : std::string(argv[i]));

    Arguments a;
    CLI::App cli{"", programName};
    cli.footer(footer);
    cli.set_version_flag("--version", std::string(programName) + " " + mb::programVersion,
                         "Zeigt Namen und Version des Programms und endet");
    cli.get_formatter()->column_width(30);
    auto *view = cli.add_option("--view", a.view, "Die Grenzen in der Ebene, mit \".\" als Dezimaltrennzeichen")
                     ->expected(4)
                     ->type_name("XMIN XMAX YMAX YMIN");
    auto *limit = cli.add_option("--limit", a.limit, "Die Iterationsgrenze")->type_name("N");
    auto *scheme = cli.add_option("--scheme", a.scheme, "Das Farbschema")->type_name("simple|complex|all-or-nothing");
    auto *size =
        cli.add_option("--size", a.size, "Breite und Höhe des Bildes in Punkten")->expected(2)->type_name("W H");
    cli.add_option("--out", a.out, "Schreibt das Bild als PNG (\"-\": Standardausgabe)")->type_name("DATEI.png");
    auto *from = cli.add_option("--from", a.from, "Liest Ansicht, Grenze und Schema aus einem PNG dieses Programms")
                     ->type_name("DATEI.png");
    auto *rows = cli.add_option("--rows", a.rows, "Berechnet nur die Zeilen ERSTE..LETZTE als Streifen")
                     ->expected(2)
                     ->type_name("ERSTE LETZTE");
    cli.add_option("--join", a.join, "Fügt Streifen zum ganzen Bild zusammen (braucht --out)")
        ->expected(1, -1)
        ->type_name("STREIFEN.png...");
    cli.add_option("--threads", a.threads, "Rechen-Threads (0: einer je Prozessorkern)")->type_name("N");
    mb::useGermanCli(cli, description);

    try {
        cli.parse(args);
    } catch (const CLI::CallForHelp &) {
        std::fputs(cli.help().c_str(), stdout);
        return 0;
    } catch (const CLI::CallForVersion &e) {
        std::printf("%s\n", e.what());
        return 0;
    } catch (const CLI::ParseError &e) {
        fail(2, unmarked(mb::germanUsageMessage(e)) + "\nDie Optionen zeigt 'mandelbrot-render --help'.");
    }
    for (auto *list : {&a.view, &a.size, &a.rows, &a.join})
        for (std::string &s : *list)
            s = unmarked(s);
    for (auto *one : {&a.limit, &a.scheme, &a.out, &a.from})
        if (*one)
            **one = unmarked(**one);

    try {
        if (a.threads < 0)
            throw UsageError{"--threads muss 0 oder mehr sein"};
        if (!a.join.empty()) {
            for (const CLI::Option *o : {view, limit, scheme, size, from, rows})
                if (o->count() > 0)
                    throw UsageError{"neben --join ist " + o->get_name() + " nicht erlaubt"};
            if (!a.out)
                throw UsageError{"--join braucht --out DATEI.png"};
            return join(a.join, *a.out);
        }
        return render(makeJob(a));
    } catch (const UsageError &e) {
        fail(2, e.what + "\nDie Optionen zeigt 'mandelbrot-render --help'.");
    } catch (const RunFault &e) {
        fail(1, e.what);
    } catch (const mb::Exception &e) {
        fail(1, e.what());
    } catch (const std::bad_alloc &) {
        fail(1, utf8(mb::EOutOfResources().message()));
    } catch (const mb::RenderStopped &) {
        fail(1, "abgebrochen");
    } catch (const std::exception &e) {
        fail(1, e.what());
    }
}
