// Renders one view on the command line with the same core as the window: prints its step total
// and streams the picture row by row into a PNG that carries the view. Also renders one band of a
// picture as a strip and joins strips into the whole picture.

#include "ColourOptions.h"
#include "Colouring.h"
#include "Conversions.h"
#include "Exceptions.h"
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

// Prefix for the messages that fail prints, and the name in the --version output and the CLI11
// app.
constexpr const char *programName = "mandelbrot-render";

// HelpFormatter::make_usage puts this text behind the usage line. It is not given to CLI::App,
// whose own description stays empty, so it appears once.
const char *const description =
    "Renders a view of the Mandelbrot set with the same core as the window, prints \"steps N\" (the step\n"
    "total over all (W+1) x (H+1) sample points) and, with --out, writes the picture as an 8-bit RGB PNG\n"
    "that carries the view. Pictures of any size up to 2147483647 pixels a side are streamed row by row,\n"
    "so memory grows with the width only.";

// CLI11 prints this after the option list. The defaults and ranges named here repeat values set in
// makeJob and Job, so a change there needs one here too.
const char *const footer =
    "Defaults: --view -2 1 1.6 -1.6 --limit 50 --scheme simple --size 500 500. Bounds use \".\" as the\n"
    "decimal separator. The limit lies in 2..500 for simple, 2..58000 otherwise.\n"
    "\n"
    "--from takes the view, the limit and the scheme from a PNG this program or the window wrote (also\n"
    "from a strip); --view, --limit and --scheme given as well override it. The size is not taken.\n"
    "\n"
    "Colouring: --colouring smooth colours each point by its normalised count v = n + 1 - log2(ln|z| / ln R)\n"
    "(z its last iterate, R = sqrt(8) the escape radius) through a gradient, at the position\n"
    "offset + density * f(v) modulo 1 with f(v) = v/64 (linear), sqrt(v)/8 (sqrt) or ln(1+v)/ln 65 (log).\n"
    "Gradient files: GIMP .ggr, Fractint .map, or the own form (first line \"mandelbrot-farbverlauf\",\n"
    "then \"POSITION #RRGGBB\" lines from 0 to 1). The PNG carries the colouring, a file's gradient\n"
    "included, so --from renders the same picture; options given as well override its settings.\n"
    "\n"
    "Strips: --rows FIRST LAST renders rows FIRST..LAST (counted from 0, both included) of the W x H\n"
    "picture as a PNG of W x (LAST - FIRST + 1) pixels carrying the view, the band and the band's step\n"
    "total; the totals of the strips of a picture add up to the picture's. --join STRIP... --out FILE\n"
    "checks that the strips are one view and cover it without gap or overlap, writes the whole picture\n"
    "and prints the summed total.\n"
    "\n"
    "Output: \"-\" is standard output (\"steps N\" then goes to standard error). An existing device, named\n"
    "pipe or socket is written in place. Anything else is written to a new file beside the name and\n"
    "moved over it when the picture is complete, so a failed or interrupted run leaves the old file as\n"
    "it was and no partial file; a replaced file keeps its owner and permission bits, and a symbolic\n"
    "link stays and gets the new file as its target. A replaced file's other hard links keep the old\n"
    "picture (they are not written through). The file name is used with its bytes as given.\n"
    "\n"
    "Progress and the time left are shown on standard error when it is a terminal.\n"
    "\n"
    "Exit status: 0 done; 1 a render or file fault (the program's message, e.g. \"Gleitkommaüberlauf\",\n"
    "or \"Systemressourcen erschöpft.\" when memory runs out); 2 a usage error. Every message starts\n"
    "with \"mandelbrot-render: \".";

// A fault in how the program was called. main turns it into exit status 2 and adds the hint to
// --help, while RunFault ends with status 1 and no hint.
struct UsageError {
    std::string what;
};

// A fault of the run, printed with what caused it ("--size 0 0: Gleitkommadivision durch Null").
struct RunFault {
    std::string what;
};

// CLI11 fills this during parsing. An empty list or an empty optional means the option was not
// given, which lets makeJob tell a typed value from a default.
struct Arguments {
    std::vector<std::string> view, size, rows, join;
    std::optional<std::string> limit, scheme, out, from;
    // 0 stands for one worker per core; main refuses negative numbers before anything reads this.
    int threads = 0;
    ColourArguments colour;
};

// Values that start with "-" and something no option starts with ("-.5", "-,5") are values:
// CLI11 would read them as short options. They are marked here and unmarked after parsing.
constexpr char valueMark = '\x1f';

// True for "-.5" and "-,5". False for "-5" (a digit follows), for "--out" and "-h", and for a lone
// "-", which has no second character and must stay intact as the name of standard output.
bool looksLikeNegativeValue(const std::string &a)
{
    // The size test comes first, so a[1] is read only when it exists. The casts keep isalpha and
    // isdigit defined for bytes above 127, which are negative where char is signed.
    return a.size() > 1 && a[0] == '-' && !std::isalpha(static_cast<unsigned char>(a[1])) && a[1] != '-' &&
           !std::isdigit(static_cast<unsigned char>(a[1]));
}

// Undoes the marking done in main: "\x1f-.5" becomes "-.5" again, and a string without the mark
// comes back unchanged.
std::string unmarked(std::string s)
{
    if (!s.empty() && s[0] == valueMark)
        s.erase(0, 1);
    return s;
}

// Decodes an argument in the locale's encoding, for the number and scheme parsers, which take a
// QString. File names go through bytes instead, so that no decoding can alter them.
QString text(const std::string &bytes)
{
    return QString::fromLocal8Bit(bytes.data(), qsizetype(bytes.size()));
}

// The length is passed along, so the bytes are copied as they are, with no conversion and no stop
// at a zero byte.
QByteArray bytes(const std::string &s)
{
    return QByteArray(s.data(), qsizetype(s.size()));
}

// The way back from the core's QString messages to the std::string that the fault types carry.
std::string utf8(const QString &s)
{
    return s.toStdString();
}

// Turns the core's conversion error into a usage error that names the option and quotes the value,
// so bad input such as "--limit abc" ends with status 2 instead of 1.
int32_t parseInteger(const std::string &value, const char *what)
{
    try {
        return mb::StrToInt(text(value));
    } catch (const mb::EConvertError &) {
        throw UsageError{std::string(what) + " must be an integer: '" + value + "'"};
    }
}

// Shows rows done and the time left on a terminal, at most four times a second, after the first second.
class Progress {
public:
    // Checks once whether standard error is a terminal. If it is not, no call prints anything, so
    // a redirected log gets no control sequences.
    explicit Progress(const char *what) : m_what(what), m_enabled(isatty(STDERR_FILENO) == 1) {}
    // Wipes a line that is still showing when an exception unwinds the stack, so the fault message
    // starts on an empty line.
    ~Progress() { clear(); }

    void operator()(int64_t done, int64_t total)
    {
        // The test for total also keeps the percentage below from dividing by zero.
        if (!m_enabled || total <= 0)
            return;
        const auto now = std::chrono::steady_clock::now();
        // m_last starts at the clock's epoch, so in practice the first line waits for the
        // one-second limit only. After that the 250 ms limit decides.
        if (now - m_start < std::chrono::seconds(1) || now - m_last < std::chrono::milliseconds(250))
            return;
        m_last = now;
        // Shown while no row is done, when there is no rate to estimate from.
        std::string left = "--:--";
        if (done > 0) {
            // Assumes the remaining rows take as long as the finished ones did on average: 100 of
            // 500 rows after 10 s gives 10 * 400 / 100 = 40 s, shown as "0:40".
            const double seconds = std::chrono::duration<double>(now - m_start).count() * double(total - done) / double(done);
            const long s = long(seconds + 0.5);
            char buffer[64];
            // From an hour upwards the hours get their own field: 3725 s becomes "1:02:05", while
            // 125 s becomes "2:05".
            if (s >= 3600)
                std::snprintf(buffer, sizeof buffer, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
            else
                std::snprintf(buffer, sizeof buffer, "%ld:%02ld", s / 60, s % 60);
            left = buffer;
        }
        // "\r" returns to the start of the line and "\033[K" erases to its end, so a shorter line
        // leaves nothing of a longer one behind. No newline follows, as the next call overwrites
        // the line.
        std::fprintf(stderr, "\r\033[K%s %lld of %lld (%d%%), %s left", m_what, static_cast<long long>(done),
                     static_cast<long long>(total), int(done * 100 / total), left.c_str());
        std::fflush(stderr);
        m_shown = true;
    }
    void clear()
    {
        // Writes nothing unless a line is showing, so calling it again, as the destructor does
        // after an explicit clear, has no effect.
        if (m_shown)
            std::fputs("\r\033[K", stderr);
        m_shown = false;
    }

private:
    const char *m_what;
    bool m_enabled;
    bool m_shown = false;
    // The member initialiser sets the start when the object is built, so build it right before the
    // work it measures; earlier time would count as row time.
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point m_last{};
};

// Callers pass true when the picture itself goes to standard output, as a text line there would
// end up among the PNG bytes.
void printSteps(int64_t steps, bool toStandardError)
{
    std::fprintf(toStandardError ? stderr : stdout, "steps %lld\n", static_cast<long long>(steps));
    // Flushed at once so that the total is out before the file is completed, which can still fail.
    std::fflush(toStandardError ? stderr : stdout);
}

// ---- rendering

struct Job {
    // record.width and record.height are unsigned and hold 0 for a negative size; width and height
    // below keep the sign for render to test.
    mb::ViewRecord record; // view, limit, scheme, size, band
    int width = 500;
    int height = 500;
    // The size as the user typed it, put in front of faults that the size causes. It must change
    // together with width and height.
    std::string sizeText = "--size 500 500";
    std::string viewText; // "--view ..." or "--from FILE", for messages
    std::optional<std::string> out;
    int threads = 0;
};

// The memory a streamed render takes for each column: per worker the engine's scratch (an
// extended cx, a count and a slot) and four rows of its delivery ring, two more ring rows, the
// PNG row and libpng's rows for choosing filters.
qsizetype bytesPerColumn(int threads, bool smooth)
{
    // hardware_concurrency may return 0 when the number is unknown, so at least one worker is
    // assumed.
    const int workers = threads > 0 ? threads : int(std::max(1u, std::thread::hardware_concurrency()));
    // Smooth colouring keeps each point's last |z|^2 beside its count.
    return qsizetype(24 + 16 + (smooth ? 16 : 0)) * workers + 8 + 3 + 4 * 3;
}

int render(const Job &job)
{
    // Only negative sizes are refused here. A zero size goes on to renderRows, whose arithmetic
    // fault is then reported under sizeText.
    if (job.width < 0 || job.height < 0)
        throw RunFault{job.sizeText + ": " + utf8(mb::EOutOfResources().message())};
    qsizetype columnBytes = 0;
    const bool smooth = !job.record.colouring.isEmpty();
    // The product is checked for overflow first, so columnBytes is compared only when it is valid.
    // At 500 columns and 183 bytes each it is 91500. The test runs before the palette, the output
    // or the workers exist.
    if (__builtin_mul_overflow(qsizetype(job.width), bytesPerColumn(job.threads, smooth), &columnBytes) ||
        columnBytes > mb::availableMemoryLimit())
        throw RunFault{job.sizeText + ": " + utf8(mb::EOutOfResources().message())};

    auto palette = std::make_unique<mb::Palette>();
    mb::fillScheme(*palette, job.record.scheme);
    // The colouring as the record carries it, so that --from renders the same bytes.
    std::unique_ptr<mb::SmoothColouring> colours;
    if (smooth)
        colours = std::make_unique<mb::SmoothColouring>(
            mb::parseColouring(job.record.colouring, QStringLiteral("--colouring")));
    // Holds plain pointers into palette and colours, so both must live until renderRows returns.
    // The colours pointer is null when the record carries no colouring.
    const mb::RenderInput input{job.record.texts, job.record.limit, job.record.format(), palette.get(), colours.get()};

    // Declared before writer, which writes into it: locals are destroyed in reverse order, so the
    // writer goes while its output still exists.
    std::unique_ptr<mb::OutputFile> out;
    if (job.out)
        out = std::make_unique<mb::OutputFile>(bytes(*job.out));
    std::unique_ptr<mb::PngWriter> writer;
    // The first exception from writing a row, kept until renderRows has ended. It takes precedence
    // over the exception that the stop itself brings about.
    std::exception_ptr writeFault;
    std::atomic<bool> stop{false};

    Progress progress("rows");
    mb::RenderOptions options;
    options.countSteps = true;
    options.threads = job.threads;
    options.stop = &stop;
    options.progress = [&](int done, int total) { progress(done, total); };
    // Receives the finished rows. Without --out they are dropped and the run yields the step total
    // alone. After a write fault, rows that still arrive before the stop takes effect are ignored.
    const mb::RowSink sink = [&](uint32_t, const QRgb *pixels) {
        if (!out || writeFault)
            return;
        try {
            // The writer is made with the first row, so a render that fails before that has
            // written nothing to the output.
            if (!writer)
                writer = std::make_unique<mb::PngWriter>(*out, job.record);
            writer->writeRow(pixels);
        } catch (...) {
            // The exception is stored instead of leaving the callback, and the stop flag asks the
            // engine to end early.
            writeFault = std::current_exception();
            stop = true;
        }
    };
    // The record counts its last row as included, RowBand ends one past it: --rows 100 199 becomes
    // {100, 200}. Without a band the range is {0, height}.
    const mb::RowBand band = job.record.band ? mb::RowBand{job.record.band->first, job.record.band->last + 1}
                                             : mb::RowBand{0, uint32_t(std::max(job.height, 0))};
    mb::RenderState state;
    int64_t steps = 0;
    try {
        steps = mb::renderRows(state, job.width, job.height, band, input, options, sink);
    } catch (const mb::RenderStopped &) {
        progress.clear();
        // A stop raised by the sink is reported as the write fault behind it; only without one
        // does RenderStopped go on to main.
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
    // renderRows can also return normally after a write fault, for instance when the last row
    // fails and nothing is left to stop. Without this test the file would be completed in spite of
    // it.
    if (writeFault)
        std::rethrow_exception(writeFault);
    // The render is done: its total is shown even when the file cannot be completed.
    printSteps(steps, job.out && mb::OutputFile::isStandardOutput(bytes(*job.out)));
    // finish takes the step total, known only now, and commit comes last because it puts the file
    // in place. A throw from either step skips the rest. The writer is made here if no row reached
    // the sink.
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
    // The name as given, for opening the file a second time; shown is the readable form for
    // messages.
    std::string name;
    QString shown;
    mb::ViewRecord record;
};

// Works in two passes. The first reads each strip's entries and checks that together they make up
// one picture; the second opens them again in row order and copies the pixels. The caller must
// pass at least one name, since strips.front() is used without a test.
int join(const std::vector<std::string> &names, const std::string &outName)
{
    std::vector<Strip> strips;
    for (const std::string &name : names) {
        mb::PngReader reader(bytes(name));
        Strip s{name, reader.displayName(), mb::viewFromEntries(reader.entries(), QStringLiteral("Die Datei '%1'").arg(reader.displayName()))};
        // The band is what makes a file a strip, and the code below reads it without testing
        // again.
        if (!s.record.band)
            throw mb::Exception(QStringLiteral("Die Datei '%1' ist kein Streifen: sie hat keinen Eintrag '%2'")
                                    .arg(s.shown, QLatin1String(mb::viewkey::rows)));
        // A strip has the full width of the picture but only its band's rows. Rows are later
        // copied as 3 bytes a pixel into a buffer of the picture's width, so any other format or
        // size must be refused here.
        if (!reader.isRgb8() || reader.width() != s.record.width || reader.height() != s.record.band->rows())
            throw mb::Exception(QStringLiteral("Die Datei '%1' ist kein Streifen dieses Programms: ihr Bild passt nicht zu ihrer Ansicht").arg(s.shown));
        // Comparing with the first strip is enough: strips that all match it also match each
        // other.
        if (!strips.empty()) {
            const Strip &first = strips.front();
            if (!s.record.sameView(first.record) || s.record.width != first.record.width ||
                s.record.height != first.record.height)
                throw mb::Exception(QStringLiteral("Der Streifen '%1' gehört nicht zum Bild von '%2': andere Ansicht oder Größe")
                                        .arg(s.shown, first.shown));
        }
        strips.push_back(std::move(s));
    }
    // The order on the command line therefore does not matter. Strips with the same first row keep
    // their given order, which decides how the overlap message names them.
    std::stable_sort(strips.begin(), strips.end(),
                     [](const Strip &a, const Strip &b) { return a.record.band->first < b.record.band->first; });
    // The first row not yet covered. Each strip must begin exactly here and moves it to the row
    // after its last.
    uint32_t next = 0;
    const uint32_t height = strips.front().record.height;
    const auto rowsText = [](uint32_t a, uint32_t b) {
        return a == b ? QStringLiteral("Zeile %1").arg(a) : QStringLiteral("Zeilen %1 bis %2").arg(a).arg(b);
    };
    for (size_t i = 0; i < strips.size(); ++i) {
        const mb::StripBand b = *strips[i].record.band;
        // Not true for the first strip, as next is then 0 and rows are unsigned, so strips[i - 1]
        // exists and next - 1 does not wrap. Strips 0..99 and 80..150 report rows 80 to 99; the
        // minimum matters when the second ends inside the first, as 20..30 does.
        if (b.first < next)
            throw mb::Exception(QStringLiteral("Die Streifen '%1' und '%2' überlappen sich in den %3")
                                    .arg(strips[i - 1].shown, strips[i].shown, rowsText(b.first, std::min(next - 1, b.last))));
        // With strips 0..99 and 150..199, next is 100 and the message names rows 100 to 149.
        if (b.first > next)
            throw mb::Exception(QStringLiteral("Es fehlt ein Streifen: %1 %2")
                                    .arg(rowsText(next, b.first - 1),
                                         i == 0 ? QStringLiteral("vor '%1'").arg(strips[i].shown)
                                                : QStringLiteral("zwischen '%1' und '%2'").arg(strips[i - 1].shown, strips[i].shown)));
        next = b.last + 1;
    }
    // The loop finds gaps before a strip; rows missing after the last one show only here.
    if (next < height)
        throw mb::Exception(QStringLiteral("Es fehlt ein Streifen: %1 nach '%2'").arg(rowsText(next, height - 1), strips.back().shown));

    // The first strip's record serves as the whole picture's once its own band and step total are
    // removed. The new total follows in writer.finish.
    mb::ViewRecord whole = strips.front().record;
    whole.band.reset();
    whole.steps.reset();
    whole.version = QString::fromLatin1(mb::programVersion);
    // Opened only after the checks above have passed, so strips that do not fit together leave the
    // output untouched.
    mb::OutputFile out(bytes(outName));
    mb::PngWriter writer(out, whole);
    std::vector<uint8_t> row;
    try {
        // Three bytes a pixel. The size is widened before multiplying, so the product is not
        // computed in 32 bits.
        row.resize(size_t(whole.width) * 3);
    } catch (const std::bad_alloc &) {
        throw mb::EOutOfResources();
    }
    int64_t total = 0;
    bool counted = true;
    Progress progress("rows");
    int64_t done = 0;
    for (const Strip &s : strips) {
        // Opened one at a time and read in sorted order, so appending the rows gives the picture
        // from top to bottom and only one row is held here.
        mb::PngReader reader(bytes(s.name));
        for (uint32_t y = 0; y < s.record.band->rows(); ++y) {
            reader.readRgbRow(row.data());
            writer.writeRgbRow(row.data());
            progress(++done, whole.height);
        }
        // The entries are read again after the last row because the writer receives a strip's step
        // total only in finish, behind the pixels.
        reader.finish();
        const mb::ViewRecord full = mb::viewFromEntries(reader.entries(), QStringLiteral("Die Datei '%1'").arg(s.shown));
        // A strip without a total, or a sum beyond 64 bits, makes the whole total unknown. The
        // picture is still written, but no "steps" line is printed and the file gets no total.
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
    // Settings are applied from weakest to strongest: the defaults, then --from, then the single
    // options. Later blocks overwrite earlier ones, so their order is the precedence.
    Job job;
    job.threads = a.threads;
    job.out = a.out;
    mb::ViewRecord r = mb::makeViewRecord({QStringLiteral("-2"), QStringLiteral("1"), QStringLiteral("1.6"), QStringLiteral("-1.6")},
                                          mb::NumberFormat{u'.'}, 50, mb::Scheme::Simple, 500, 500);
    job.viewText = "--view -2 1 1.6 -1.6";
    QString fromColouring;
    if (a.from) {
        const mb::ViewRecord from = mb::readViewFromPng(bytes(*a.from));
        // Only the view, limit, scheme and colouring are taken. The source's size, band and step
        // total stay out, so a strip can serve as the source for a whole picture.
        r.texts = from.texts;
        r.separator = from.separator;
        r.limit = from.limit;
        r.scheme = from.scheme;
        fromColouring = from.colouring;
        job.viewText = "--from " + *a.from;
    }
    if (!a.view.empty()) {
        r.texts = {text(a.view[0]), text(a.view[1]), text(a.view[2]), text(a.view[3])};
        // Set back to "." because --from may have brought another separator that belongs to its
        // own texts.
        r.separator = u'.';
        // The numbers are parsed only to find bad input early. The results are dropped and the
        // record keeps the texts as typed.
        for (const QString *t : {&r.texts.xmin, &r.texts.xmax, &r.texts.ymax, &r.texts.ymin}) {
            try {
                mb::StrToFloat(*t, r.format());
            } catch (const mb::EConvertError &e) {
                throw UsageError{"--view: " + utf8(e.message())};
            }
        }
        job.viewText = "--view " + a.view[0] + " " + a.view[1] + " " + a.view[2] + " " + a.view[3];
    }
    // Must come before the limit test, as the largest limit depends on the scheme.
    if (a.scheme) {
        const auto scheme = mb::schemeFromName(text(*a.scheme));
        if (!scheme)
            throw UsageError{"unknown scheme '" + *a.scheme + "'"};
        r.scheme = *scheme;
    }
    if (a.limit)
        r.limit = parseInteger(*a.limit, "--limit");
    const int32_t max = mb::schemeLimits(r.scheme).max;
    // Also covers a limit taken from --from: 1000 from a PNG does not pass once --scheme simple
    // lowers the maximum to 500.
    if (r.limit < 2 || r.limit > max)
        throw UsageError{"--limit must lie in 2.." + std::to_string(max) + " for this scheme"};
    if (!a.size.empty()) {
        job.width = parseInteger(a.size[0], "--size width");
        job.height = parseInteger(a.size[1], "--size height");
        job.sizeText = "--size " + a.size[0] + " " + a.size[1];
    }
    // A negative size would turn into a huge unsigned number, so the record gets 0 and render
    // refuses it by job.width and job.height.
    r.width = uint32_t(std::max(job.width, 0));
    r.height = uint32_t(std::max(job.height, 0));
    if (!a.rows.empty()) {
        const int32_t first = parseInteger(a.rows[0], "--rows FIRST");
        const int32_t last = parseInteger(a.rows[1], "--rows LAST");
        // With a height of 0 or less no band can pass, since last would have to be below it.
        if (first < 0 || last < first || last >= job.height)
            throw UsageError{"--rows needs 0 <= FIRST <= LAST < H (the height of --size)"};
        r.band = mb::StripBand{uint32_t(first), uint32_t(last)};
    }
    r.colouring = colouringFor(a.colour, fromColouring);
    job.record = r;
    return job;
}

// --help as help2man reads it: the usage line first, then what the program does, then the
// options with their value names only, then the details.
class HelpFormatter : public CLI::Formatter {
public:
    // Empty because make_usage already prints the text; CLI11 would put it ahead of the usage
    // line.
    std::string make_description(const CLI::App *) const override { return {}; }
    std::string make_usage(const CLI::App *app, std::string name) const override
    {
        return CLI::Formatter::make_usage(app, name) + "\n" + description + "\n";
    }
    std::string make_option_opts(const CLI::Option *opt) const override
    {
        // Leaves out what CLI11 adds by itself, such as defaults and counts: --size shows as
        // "--size W H".
        return opt->get_type_name().empty() ? std::string() : " " + opt->get_type_name();
    }
};

// Ends the process without destroying main's locals. The handlers in main call it after unwinding,
// so the output and writer of render or join are already gone.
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
    // Installed before any OutputFile is made.
    mb::OutputFile::removeUnfinishedOnSignals();

    // CLI11's parse for a vector expects the arguments last to first, so the loop runs backwards.
    // It stops before argv[0], the program name.
    std::vector<std::string> args;
    for (int i = argc - 1; i > 0; --i)
        args.push_back(looksLikeNegativeValue(argv[i]) ? valueMark + std::string(argv[i]) : std::string(argv[i]));

    // Declared before cli because the options are bound to its members by reference and write into
    // them during parse.
    Arguments a;
    CLI::App cli{"", programName};
    cli.formatter(std::make_shared<HelpFormatter>());
    cli.footer(footer);
    cli.set_version_flag("--version", std::string(programName) + " " + mb::programVersion,
                         "Print the program's name and version and exit");
    cli.get_formatter()->column_width(30);
    // The exact count lets makeJob read view[0] to view[3] without testing the size again. The
    // same holds for --size and --rows with two values.
    auto *view = cli.add_option("--view", a.view, "The plane bounds, read with \".\" as decimal separator")
                     ->expected(4)
                     ->type_name("XMIN XMAX YMAX YMIN");
    auto *limit = cli.add_option("--limit", a.limit, "The iteration limit")->type_name("N");
    auto *scheme = cli.add_option("--scheme", a.scheme, "The colour scheme")->type_name("simple|complex|all-or-nothing");
    auto *size = cli.add_option("--size", a.size, "The picture's width and height in pixels")->expected(2)->type_name("W H");
    cli.add_option("--out", a.out, "Write the picture as PNG (\"-\": standard output)")->type_name("FILE.png");
    auto *from = cli.add_option("--from", a.from, "Take view, limit and scheme from a PNG written by this program")
                     ->type_name("FILE.png");
    auto *rows = cli.add_option("--rows", a.rows, "Render only rows FIRST..LAST as a strip")->expected(2)->type_name("FIRST LAST");
    cli.add_option("--join", a.join, "Join strips into the whole picture (needs --out)")
                           ->expected(1, -1)
                           ->type_name("STRIP.png...");
    cli.add_option("--threads", a.threads, "Worker threads (0: one per core)")->type_name("N");
    addColourOptions(cli, a.colour);

    try {
        // CLI11 reports --help and --version as exceptions derived from ParseError, so their
        // handlers must come before the general one or both would end as usage errors.
        cli.parse(args);
    } catch (const CLI::CallForHelp &) {
        std::fputs(cli.help().c_str(), stdout);
        return 0;
    } catch (const CLI::CallForVersion &e) {
        std::printf("%s\n", e.what());
        return 0;
    } catch (const CLI::ParseError &e) {
        fail(2, unmarked(e.what()) + "\nRun 'mandelbrot-render --help' for the options.");
    }
    // Takes the marks off the list values, so that a bound such as "-.5" reaches makeJob as it was
    // typed.
    for (auto *list : {&a.view, &a.size, &a.rows, &a.join})
        for (std::string &s : *list)
            s = unmarked(s);
    for (auto *one : {&a.limit, &a.scheme, &a.out, &a.from})
        if (*one)
            **one = unmarked(**one);

    try {
        // A negative number would otherwise count as 0 in bytesPerColumn.
        if (a.threads < 0)
            throw UsageError{"--threads must be 0 or more"};
        if (!a.join.empty()) {
            // The strips bring their own view and size, so these options could have no effect on a
            // join; they are refused by name instead of being ignored.
            for (const CLI::Option *o : {view, limit, scheme, size, from, rows})
                if (o->count() > 0)
                    throw UsageError{"--join takes no " + o->get_name()};
            if (anyColourOption(a.colour))
                throw UsageError{"--join takes no colouring options: the strips carry theirs"};
            // join has no use without a target, unlike render, which can print the step total
            // alone.
            if (!a.out)
                throw UsageError{"--join needs --out FILE.png"};
            return join(a.join, *a.out);
        }
        // makeJob runs inside the try as well, so its usage errors reach the handlers below.
        return render(makeJob(a));
    } catch (const UsageError &e) {
        fail(2, e.what + "\nRun 'mandelbrot-render --help' for the options.");
    } catch (const ColourUsageError &e) {
        fail(2, e.what + "\nRun 'mandelbrot-render --help' for the options.");
    } catch (const RunFault &e) {
        fail(1, e.what);
    } catch (const mb::Exception &e) {
        fail(1, e.what());
    } catch (const std::bad_alloc &) {
        // Stands before the std::exception handler, which would catch bad_alloc too and print the
        // library's text instead of the program's message.
        fail(1, utf8(mb::EOutOfResources().message()));
    } catch (const mb::RenderStopped &) {
        fail(1, "stopped");
    } catch (const std::exception &e) {
        fail(1, e.what());
    }
}
