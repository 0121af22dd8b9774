/*
 * Turns the parsed film options into a run of frames, each written to its own PNG or fed as a PNG
 * stream to ffmpeg. film() first settles the end view, the start view and the frame range, then
 * works out the bounds and the engine of each wanted frame, and only then renders. A frame is
 * either computed by renderFrame or scaled by scaleKeyframe from a keyframe that renderFrame has
 * just captured. The frames run in order and share one deep reference pointer, one keyframe buffer
 * and one progress display. Refused input leaves as UsageError and a failed run as RunFault, while
 * other exceptions pass through.
 */
#include "FilmCommand.h"

#include "Arguments.h"
#include "Arithmetic.h"
#include "Aspect.h"
#include "Commands.h"

#include "Colouring.h"
#include "DeepEngine.h"
#include "DeepSource.h"
#include "DeepView.h"
#include "Exceptions.h"
#include "OutputFile.h"
#include "Palette.h"
#include "PngFile.h"
#include "Progress.h"
#include "Render.h"
#include "RowSource.h"
#include "SystemMemory.h"
#include "VideoPipe.h"
#include "ZoomFilm.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <memory>
#include <type_traits>

namespace mbcli {

const char *const filmHelp =
    "Zoomfilme: --film N berechnet N Bilder von der Startansicht (--film-start, ohne die Option\n"
    "-2 1 1.6 -1.6) zur Ansicht von --view oder --from, in der Größe von --size, mit Grenze, Schema und\n"
    "Färbung wie ein Bild. Die Ausdehnung jeder Achse fällt von Bild zu Bild um denselben Faktor, die\n"
    "Mitte wandert mit, so dass der Punkt, den Start und Ende an derselben Stelle zeigen, dort bleibt;\n"
    "das erste Bild ist die Startansicht, das letzte genau die Endansicht. Jedes Bild ist eine genaue\n"
    "Ansicht: seine vier Grenzen werden mit so vielen Stellen geschrieben, wie sein Raster braucht, und\n"
    "es ist Byte für Byte das Bild von --view mit diesen Texten (und --precision auto, der Vorgabe für\n"
    "Filme: erweitert, wo das genügt, sonst tief). --out film-%05d.png schreibt die Bilder nummeriert\n"
    "(von 0 an; ein \"%d\" oder \"%0Nd\", \"%%\" für ein Prozentzeichen); --frames ERSTES LETZTES nur\n"
    "diese, so teilen Rechner einen Film. --video film.mp4 gibt die Bilder an ffmpeg (H.264, yuv420p,\n"
    "MP4, auch .mkv und .mov) mit --fps F Bildern je Sekunde (Vorgabe 30) und der Qualität --crf Q\n"
    "(0..51, kleiner ist besser, Vorgabe 18), ohne PNG-Dateien zu schreiben. Jedes Bild gibt eine Zeile\n"
    "\"frame K steps N\" aus, ein tiefes dazu \"undecided N\". --keyframes rechnet nur Schlüsselbilder genau\n"
    "(die Endansicht und je doppelt so breite bis zur Startansicht, in doppelter Größe) und skaliert jedes\n"
    "Bild aus dem nächsten breiteren; es ist interpoliert und sagt es (\"Mandelbrot interpolated\",\n"
    "\"frame K keyframe J\").";

namespace {

// Indexed by the bound's number: checkedTexts uses its loop index and engineFor an InputError's
// field. The order xmin, xmax, ymax, ymin has to match both, or a message names the wrong bound.
const char *const fieldNames[] = {"xmin", "xmax", "ymax", "ymin"};

// Reads a count written in plain decimal digits. Signs, blanks and the empty text are refused,
// leading zeros are accepted ("007" gives 7), and both ends of the range are allowed.
int64_t parseCount(const std::string &text, const std::string &what, int64_t low, int64_t high)
{
    const std::string range = "eine ganze Zahl in " + std::to_string(low) + ".." + std::to_string(high);
    // Eighteen digits are at most 999999999999999999, below the int64_t maximum of about 9.22e18,
    // so stoll below cannot overflow. The text quoted in the message is cut to 40 characters
    // because its length is not bounded here.
    if (text.empty() || text.size() > 18 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        throw UsageError{what + " muss " + range + " sein: '" + text.substr(0, 40) + "'"};
    const int64_t v = std::stoll(text);
    if (v < low || v > high)
        throw UsageError{what + " muss " + range + " sein: '" + text + "'"};
    return v;
}

// The braces fill the engine's struct by position, so the four texts must stay in the order xmin,
// xmax, ymax, ymin.
mb::deep::Texts engineTexts(const mb::BoundTexts &t)
{
    return {t.xmin.toStdString(), t.xmax.toStdString(), t.ymax.toStdString(), t.ymin.toStdString()};
}

// The bounds of the end view with "." as separator, checked as the deep engine checks them.
mb::BoundTexts checkedTexts(const mb::BoundTexts &texts, QChar separator, const std::string &where)
{
    // The pointers below edit this copy, so the caller's texts keep their own separator. Whoever
    // goes on with the result has to treat "." as its separator, as film() does by resetting
    // base.separator.
    mb::BoundTexts out = texts;
    QString *t[] = {&out.xmin, &out.xmax, &out.ymax, &out.ymin};
    for (int i = 0; i < 4; ++i) {
        t[i]->replace(separator, u'.');
        try {
            mb::deep::checkText(t[i]->toStdString(), i);
        } catch (const mb::deep::InputError &e) {
            throw UsageError{where + ": " + fieldNames[i] + ": " + e.message};
        }
    }
    return out;
}

// A frame's result for its line on standard output.
struct FrameTotals {
    // Kept as text and printed as it stands after "steps".
    std::string steps;
    std::optional<uint64_t> undecided; // deep frames
};

// Where a frame's progress goes: the rows of the frame under way, the reference orbit not counted.
using RowProgress = std::function<void(int64_t done, int64_t total)>;

// Streams one frame into `out` (none: the frame goes nowhere); a write fault stops the render.
struct FrameSink : mb::StreamedPng {
    FrameSink(mb::OutputFile *out, const mb::ViewRecord &record) : mb::StreamedPng(out, record, &stop) {}
    // renderFrame puts the address of this same flag into the render's options, which links the
    // writer to the running render. One sink serves one frame, so each frame starts with a cleared
    // flag.
    std::atomic<bool> stop{false};
    void rethrow() const { rethrowFault(); }
};

// A sink that also hands each row to `capture` (a keyframe kept for the frames scaled from it).
mb::RowSink withCapture(mb::RowSink sink, const mb::RowSink &capture)
{
    // An empty capture returns the sink unwrapped. Otherwise the wrapper holds capture by
    // reference, so capture has to outlive the returned sink; the sink itself is moved in.
    if (!capture)
        return sink;
    return [sink = std::move(sink), &capture](uint32_t row, const QRgb *pixels) {
        capture(row, pixels);
        sink(row, pixels);
    };
}

// Renders one whole picture and returns its totals. The reference is passed on by address to
// arithmeticFor, and film() hands in the same pointer for each frame and keyframe, so what one
// render leaves there is at hand for the next. With a null out the picture is still computed and
// its rows still reach capture, which is how keyframes are made.
FrameTotals renderFrame(mb::ViewRecord record, bool deep, int threads, mb::OutputFile *out, const RowProgress &progress,
                        const std::string &where, std::shared_ptr<const mb::deep::Reference> &reference,
                        const mb::RowSink &capture = {})
{
    // The record is a copy, so the mark stays with this frame. It has to be set before the job and
    // the sink below take the record.
    if (deep)
        record.precision = QString::fromLatin1(mb::precisionDeep);
    Job job;
    job.record = record;
    job.width = int(record.width);
    job.height = int(record.height);
    job.threads = threads;
    job.boundsWhere = where;
    const std::unique_ptr<Arithmetic> arithmetic = arithmeticFor(job, &reference);
    const std::optional<qsizetype> streamBytes = arithmetic->streamBytes();
    // No figure at all counts as too much. The test comes before the sink is made, so a frame
    // refused for memory has not begun its PNG.
    if (!streamBytes || *streamBytes > mb::availableMemoryLimit())
        throw RunFault{where + ": " + utf8(mb::EOutOfResources().message())};
    FrameSink to(out, record);
    mb::RenderOptions options;
    options.threads = threads;
    options.stop = &to.stop;
    options.progress = [&](int done, int total) { progress(done, total); };
    Totals totals;
    try {
        totals = arithmetic->render(mb::RowBand{0, record.height}, options, withCapture(to.sink(), capture));
    } catch (const mb::EMathError &e) {
        // The writer's own fault goes first: a render that ends early because writing failed
        // should report the write, not what followed from it. If the writer has none, the
        // arithmetic's message gets the view's name in front.
        to.rethrow();
        throw RunFault{where + ": " + e.what()};
    } catch (...) {
        to.rethrow();
        throw;
    }
    // Asked again after a render that returned normally, so that a write fault is thrown before
    // finish() would complete the picture.
    to.rethrow();
    // The undecided count is there for deep frames only, and their step total goes on as text.
    // Other frames hand over totals.narrow.
    if (totals.undecided)
        to.finish(std::optional<QString>(QString::fromStdString(totals.steps)), int64_t(*totals.undecided));
    else
        to.finish(totals.narrow);
    return {totals.steps, totals.undecided};
}

// A frame made from its keyframe: each pixel the mean of the keyframe's pixels under it, weighted
// by the area they share. The frame's pixel (i, r) covers [u0 + i sx, u0 + (i + 1) sx) x
// [v0 + r sy, v0 + (r + 1) sy) of the keyframe, whose pixel (p, q) covers [p, p + 1) x [q, q + 1).
struct Tap {
    int index;
    double weight;
};

// For each of n frame pixels along one axis, lists the keyframe pixels under it with the length
// they share. With start 0, step 1.5 and limit 6, pixel 0 covers [0, 1.5) and gets {0, 1.0} and
// {1, 0.5}; pixel 1 covers [1.5, 3) and gets {1, 0.5} and {2, 1.0}. Each list has at least one
// entry, and each index lies in 0..limit - 1.
std::vector<std::vector<Tap>> taps(int n, double start, double step, int limit)
{
    std::vector<std::vector<Tap>> out(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        // start and step are rounded doubles, so an outer pixel may reach slightly beyond the
        // keyframe. Clamping both ends keeps the indices inside the buffer.
        const double a = std::clamp(start + i * step, 0.0, double(limit));
        const double b = std::clamp(start + (i + 1) * step, 0.0, double(limit));
        std::vector<Tap> &t = out[std::size_t(i)];
        // When a equals limit, int(a) would be one past the last pixel, hence the min. The loop
        // ends at the first pixel that begins at or after b.
        for (int p = std::min(int(a), limit - 1); p < limit && double(p) < b; ++p) {
            const double w = std::min(b, double(p + 1)) - std::max(a, double(p));
            if (w > 0)
                t.push_back({p, w});
        }
        // An interval clamped to nothing takes the nearest pixel whole: with limit 4 and a = b = 4
        // that is pixel 3. The weights of a pixel therefore never sum to zero, which scaleKeyframe
        // needs for its division.
        if (t.empty())
            t.push_back({std::min(int(a), limit - 1), 1.0});
    }
    return out;
}

// Fills the frame row by row from the top. The shared area of two pixels is the product of their
// shared width and shared height, so one list per column and one per row are enough, worked out
// once before the loops.
void scaleKeyframe(const std::vector<QRgb> &key, int kw, int kh, const mb::deepview::Bounds &keyBounds,
                   const mb::deepview::Bounds &frame, int w, int h, const mb::RowSink &sink)
{
    // The differences are taken as exact fractions and only the ratios become doubles. In a deep
    // view the bounds agree in so many leading digits that subtracting them as doubles would leave
    // nothing.
    const mpq_class kdx = (keyBounds.xmax - keyBounds.xmin) / kw, kdy = (keyBounds.ymax - keyBounds.ymin) / kh;
    const double u0 = mpq_class((frame.xmin - keyBounds.xmin) / kdx).get_d();
    // Keyframe pixels per frame pixel. For a frame with the keyframe's own bounds, u0 is 0 and sx
    // is 2, since the keyframe has twice the pixels on each side; each frame pixel is then the
    // plain mean of a 2 by 2 block.
    const double sx = mpq_class((frame.xmax - frame.xmin) / w / kdx).get_d();
    // Rows count downwards from ymax, so the vertical offset is measured from the upper bound,
    // while the horizontal one starts at xmin.
    const double v0 = mpq_class((keyBounds.ymax - frame.ymax) / kdy).get_d();
    const double sy = mpq_class((frame.ymax - frame.ymin) / h / kdy).get_d();
    const auto columns = taps(w, u0, sx, kw), rows = taps(h, v0, sy, kh);
    std::vector<QRgb> line(static_cast<std::size_t>(w));
    for (int r = 0; r < h; ++r) {
        for (int i = 0; i < w; ++i) {
            double red = 0, green = 0, blue = 0, total = 0;
            for (const Tap &y : rows[std::size_t(r)]) {
                const QRgb *keyRow = key.data() + std::size_t(y.index) * std::size_t(kw);
                for (const Tap &x : columns[std::size_t(i)]) {
                    const double weight = x.weight * y.weight;
                    const QRgb c = keyRow[x.index];
                    red += weight * qRed(c);
                    green += weight * qGreen(c);
                    blue += weight * qBlue(c);
                    total += weight;
                }
            }
            // Dividing by the summed weight keeps edge pixels right, whose clamped area is smaller
            // than sx times sy. Adding 0.5 rounds to nearest, so 255 and 0 in equal parts give
            // 127.5 and then 128; the min keeps a rounding error from passing 255.
            const auto channel = [total](double v) { return std::min(255, int(v / total + 0.5)); };
            line[std::size_t(i)] = qRgb(channel(red), channel(green), channel(blue));
        }
        sink(uint32_t(r), line.data());
    }
}

std::string ffmpegFault(int status)
{
    return "--video: " + utf8(mb::VideoPipe::failure(status));
}

} // namespace

// CLI11 writes the parsed values into the fields of f, so f has to stay where it is until parsing
// is done. Each option's pointer is also kept in f.options, from which anyFilmOption and film()
// learn what was given; a new film option has to be added there too.
void addFilmOptions(CLI::App &cli, FilmArguments &f)
{
    f.options.push_back(
        cli.add_option("--film", f.frames, "Berechnet einen Zoomfilm aus N Bildern bis zur Ansicht")->type_name("N"));
    f.options.push_back(cli.add_option("--film-start", f.start, "Die Startansicht des Films (-2 1 1.6 -1.6)")
                            ->expected(4)
                            ->type_name("XMIN XMAX YMAX YMIN"));
    f.options.push_back(cli.add_option("--frames", f.range, "Berechnet nur die Bilder ERSTES..LETZTES des Films")
                            ->expected(2)
                            ->type_name("ERSTES LETZTES"));
    f.options.push_back(
        cli.add_option("--video", f.video, "Schreibt den Film mit ffmpeg als Video (H.264)")->type_name("DATEI.mp4"));
    f.options.push_back(cli.add_option("--fps", f.fps, "Bilder je Sekunde des Videos (30)")->type_name("F"));
    f.options.push_back(cli.add_option("--crf", f.crf, "Qualität des Videos, 0..51 (18)")->type_name("Q"));
    f.options.push_back(cli.add_flag("--keyframes", f.keyframes,
                                     "Rechnet nur Schlüsselbilder (je doppelt so breit, in doppelter Größe) genau "
                                     "und skaliert die Bilder dazwischen aus ihnen"));
}

bool anyFilmOption(const FilmArguments &f)
{
    return std::any_of(f.options.begin(), f.options.end(), [](const CLI::Option *o) { return o->count() > 0; });
}

// Builds the file name of frame k from the --out pattern: "film-%05d.png" with k = 7 gives
// "film-00007.png". The pattern is scanned by hand and is never itself used as a printf format. A
// number longer than its width is written in full, so "%02d" turns 123 into "123".
std::string frameName(const std::string &pattern, int k)
{
    std::string name;
    int conversions = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') {
            name += pattern[i];
            continue;
        }
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            name += '%';
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        int digits = 0;
        // A width is exactly "0" and one digit from 1 to 9. "%5d" and "%0d" are not taken as
        // widths and fail the test for "d" below, as does a lone "%" at the end.
        if (j + 1 < pattern.size() && pattern[j] == '0' && pattern[j + 1] >= '1' && pattern[j + 1] <= '9') {
            digits = pattern[j + 1] - '0';
            j += 2;
        }
        if (j >= pattern.size() || pattern[j] != 'd')
            throw UsageError{"--out eines Films braucht ein Muster mit \"%d\" oder \"%0Nd\" (N 1..9) für die Nummer "
                             "des Bildes, \"%%\" für ein Prozentzeichen: '" +
                             pattern + "'"};
        char number[32];
        // A width of 0 means no padding. The widest results are a nine-digit field or a full int,
        // both well within the buffer.
        std::snprintf(number, sizeof number, "%0*d", digits, k);
        name += number;
        ++conversions;
        // Leaves i on the "d", and the loop's own step moves past it.
        i = j;
    }
    // Without a number all frames would share one name and overwrite each other. This can only be
    // judged once the whole pattern has been read.
    if (conversions != 1)
        throw UsageError{"--out eines Films braucht genau ein \"%d\" oder \"%0Nd\" für die Nummer des Bildes: '" +
                         pattern + "'"};
    return name;
}

// Runs the film and returns 0; failures leave as exceptions. The caller must come here only when
// anyFilmOption holds, because the frame count is read right after the check for a missing --film.
int film(const Arguments &a)
{
    const FilmArguments &f = a.film;
    if (!f.frames) {
        for (const CLI::Option *o : f.options)
            if (o->count() > 0)
                throw UsageError{o->get_name() + " gehört zu --film N"};
    }
    if (!a.rows.empty())
        throw UsageError{"neben --film ist --rows nicht erlaubt: --frames teilt einen Film"};
    const int frames = int(parseCount(*f.frames, "--film", 1, 1000000));
    if (f.video && a.out)
        throw UsageError{"--film schreibt entweder Bilder (--out) oder ein Video (--video), nicht beides"};
    if (!f.video && (f.fps || f.crf))
        throw UsageError{std::string(f.fps ? "--fps" : "--crf") + " gehört zu --video"};
    // A trial run for its errors alone, so that a bad pattern is refused before any frame is
    // computed.
    if (a.out)
        (void)frameName(*a.out, 0);

    // The end view as a picture's view: --from, then --view, --limit, --scheme and --size.
    std::optional<mb::ViewRecord> from;
    if (a.from)
        from = mb::readViewFromPng(bytes(*a.from));
    // The defaults, which the picture of --from replaces as a whole and the single options then
    // replace one by one. The order of the blocks below is the order of precedence.
    mb::ViewRecord base =
        mb::makeViewRecord({QStringLiteral("-2"), QStringLiteral("1"), QStringLiteral("1.6"), QStringLiteral("-1.6")},
                           mb::NumberFormat{u'.'}, 50, mb::Scheme::Simple, 500, 500);
    // Names the source of the end view in later messages. It stays "--view" when an explicit
    // --view overrides the picture's bounds.
    std::string where = "--view";
    if (from) {
        base.texts = from->texts;
        base.separator = from->separator;
        base.limit = from->limit;
        base.scheme = from->scheme;
        base.width = from->width;
        base.height = from->height;
        if (a.view.empty())
            where = "--from " + *a.from;
    }
    if (!a.view.empty()) {
        base.texts = {text(a.view[0]), text(a.view[1]), text(a.view[2]), text(a.view[3])};
        // The command line writes its bounds with ".", whatever separator the picture used.
        base.separator = u'.';
    }
    mb::BoundTexts end = checkedTexts(base.texts, base.separator, where);
    base.separator = u'.';
    if (a.scheme) {
        const auto scheme = mb::schemeFromName(text(*a.scheme));
        if (!scheme)
            throw UsageError{"unbekanntes Schema '" + *a.scheme + "'"};
        base.scheme = *scheme;
    }
    // Checked against the deep engine's maximum only, because the engines are not chosen yet.
    // engineFor applies the scheme's tighter maximum to views that the extended engine renders.
    if (a.limit)
        base.limit = int32_t(parseCount(*a.limit, "--limit", 2, mb::deep::maxLimit));
    if (!a.size.empty()) {
        // The upper end is the largest int, since width and height are converted to int further
        // down.
        base.width = uint32_t(parseCount(a.size[0], "--size W", 1, 2147483647));
        base.height = uint32_t(parseCount(a.size[1], "--size H", 1, 2147483647));
    }
    base.colouring = colouringFor(a.colour, from ? from->colouring : QString());
    base.supersample = supersampleFor(a, from ? from->supersample : 1);
    const int width = int(base.width), height = int(base.height);

    mb::BoundTexts start = {QStringLiteral("-2"), QStringLiteral("1"), QStringLiteral("1.6"), QStringLiteral("-1.6")};
    if (!f.start.empty())
        start = checkedTexts({text(f.start[0]), text(f.start[1]), text(f.start[2]), text(f.start[3])}, u'.',
                             "--film-start");
    // --aspect fit: both ends widened to the frames' shape, so that every frame has square pixels.
    if (a.aspect == "fit") {
        try {
            end = mb::fitToShape(end, base.width, base.height, mb::NumberFormat{u'.'});
            start = mb::fitToShape(start, base.width, base.height, mb::NumberFormat{u'.'});
        } catch (const mb::Exception &e) {
            throw UsageError{where + ": " + utf8(e.message())};
        }
    }

    int first = 0, last = frames - 1;
    // The numbers refer to the whole film: with --film 100, "--frames 50 99" gives the second half
    // under the same names and bounds as a full run would. LETZTES may equal ERSTES, which gives
    // one frame.
    if (!f.range.empty()) {
        first = int(parseCount(f.range[0], "--frames ERSTES", 0, frames - 1));
        last = int(parseCount(f.range[1], "--frames LETZTES", first, frames - 1));
    }

    std::string fps = "30", crf = "18", container;
    if (f.video) {
        if (f.fps) {
            char *endp = nullptr;
            errno = 0;
            const double v = std::strtod(f.fps->c_str(), &endp);
            // strtod also takes signs, leading blanks, exponents, hexadecimal, "inf" and "nan", so
            // the character test is needed besides the range. "29.97" passes and "1e2" does not.
            // The text goes to the encoder as written, not as the parsed double.
            if (f.fps->empty() || *endp != '\0' || errno != 0 || !(v > 0 && v <= 1000) ||
                f.fps->find_first_not_of("0123456789.") != std::string::npos)
                throw UsageError{"--fps muss eine Zahl über 0 bis 1000 sein: '" + f.fps->substr(0, 40) + "'"};
            fps = *f.fps;
        }
        if (f.crf)
            crf = std::to_string(parseCount(*f.crf, "--crf", 0, 51));
        // Standard output takes a fragmented MP4, which needs no seeking back.
        const auto c = mb::OutputFile::isStandardOutput(bytes(*f.video)) ? std::optional<std::string>("mp4")
                                                                         : mb::videoContainerFor(*f.video);
        if (!c)
            throw UsageError{"--video schreibt .mp4, .m4v, .mkv oder .mov: '" + *f.video + "'"};
        container = *c;
        // yuv420p keeps one colour sample for each block of 2 by 2 pixels, so an odd side has no
        // whole number of blocks.
        if (width % 2 != 0 || height % 2 != 0)
            throw UsageError{"--video braucht eine gerade Breite und Höhe (yuv420p): --size " + std::to_string(width) +
                             " " + std::to_string(height)};
    }

    // The precision of each frame as --precision would choose it for --view of its texts; a film
    // takes auto unless told otherwise.
    const bool precisionGiven = a.deep.option && a.deep.option->count() > 0;
    // DeepArguments starts with "extended", so the value alone does not show whether the user
    // chose it; only the option's count does.
    const std::string precision = precisionGiven ? a.deep.precision : std::string("auto");

    // Optional because it is built inside the try but used long after it. A PathError concerns the
    // pair of views, so its message names both.
    std::optional<mb::film::Path> path;
    try {
        path.emplace(mb::deepview::readBounds(start, mb::NumberFormat{u'.'}),
                     mb::deepview::readBounds(end, mb::NumberFormat{u'.'}), frames);
    } catch (const mb::film::PathError &e) {
        throw UsageError{"--film-start und " + where + ": " + e.what()};
    } catch (const mb::Exception &e) {
        throw UsageError{where + ": " + e.what()};
    }
    struct Frame {
        mb::BoundTexts texts;
        bool deep = false;
        int keyframe = -1; // --keyframes: the keyframe it is scaled from
    };
    const bool keyed = f.keyframes;
    if (keyed && base.supersample > 1)
        throw UsageError{"--keyframes und --supersample schließen einander aus"};
    if (keyed) {
        try {
            (void)path->keyframes();
        } catch (const mb::film::PathError &e) {
            throw UsageError{std::string("--keyframes: ") + e.what()};
        }
        // Doubling 1073741823 gives 2147483646, which still fits an int; one more would give
        // 2147483648, which does not.
        if (width > 1073741823 || height > 1073741823)
            throw UsageError{"--keyframes rechnet die Schlüsselbilder in doppelter Größe, das geht über 2147483647: "
                             "--size " +
                             std::to_string(width) + " " + std::to_string(height)};
    }
    // The engine of a view as --precision picks it; an extended one within the scheme's limits.
    const auto engineFor = [&](const mb::BoundTexts &texts, uint32_t w, uint32_t h, const std::string &what) {
        bool deep = false;
        if (precision == "deep")
            deep = true;
        else if (precision == "auto") {
            try {
                deep = mb::deep::needsDeep(engineTexts(texts), w, h);
            } catch (const mb::deep::InputError &e) {
                throw UsageError{what + ": " + (e.field >= 0 ? std::string(fieldNames[e.field]) + ": " : "") +
                                 e.message};
            }
        }
        if (!deep && base.limit > mb::schemeLimits(base.scheme).max)
            throw UsageError{"--limit muss bei diesem Schema in 2.." +
                             std::to_string(mb::schemeLimits(base.scheme).max) + " liegen: " + what +
                             " rechnet die erweiterte Rechnung (--precision deep rechnet alle Bilder tief)"};
        return deep;
    };
    std::map<int, Frame> keys; // --keyframes: the keyframes the frames need, at twice their size
    std::vector<Frame> film;
    film.reserve(std::size_t(last - first + 1));
    for (int k = first; k <= last; ++k) {
        Frame frame{path->texts(k, start, end, width, height, mb::NumberFormat{u'.'})};
        if (keyed) {
            frame.keyframe = path->keyframeOf(k, width, height);
            // Several frames can share a keyframe, so its bounds and engine are worked out only
            // when it first turns up.
            if (!keys.count(frame.keyframe)) {
                const std::string what = "Schlüsselbild " + std::to_string(frame.keyframe);
                Frame key;
                try {
                    // Keyframe 0 is the end view and keeps its texts as given. The wider ones
                    // exist only as computed bounds and are written with the digits the doubled
                    // grid needs.
                    key.texts = frame.keyframe == 0
                                    ? end
                                    : mb::deepview::writeBounds(path->keyframe(frame.keyframe, 2 * width, 2 * height),
                                                                2 * width, 2 * height, mb::NumberFormat{u'.'});
                } catch (const mb::Exception &e) {
                    throw UsageError{what + ": " + e.what()};
                }
                key.deep = engineFor(key.texts, 2 * base.width, 2 * base.height, what);
                keys.emplace(frame.keyframe, std::move(key));
            }
        } else {
            // Anti-aliased: the engine the grid of the samples needs, N times the frame's size.
            const auto fine = [&](uint32_t side) {
                // Multiplied in 64 bits and then capped, so it cannot wrap round to a small grid:
                // 2147483647 times 3 is 6442450941 and becomes 4294967295.
                return uint32_t(std::min<uint64_t>(uint64_t(side) * uint64_t(base.supersample), UINT32_MAX));
            };
            frame.deep = engineFor(frame.texts, fine(base.width), fine(base.height), "Bild " + std::to_string(k));
        }
        film.push_back(std::move(frame));
    }
    // Holds one keyframe at a time, refilled whenever the film moves to another. At 1920 by 1080
    // it has 8294400 pixels, or 33177600 bytes.
    std::vector<QRgb> keyPixels;
    if (keyed) {
        const int64_t bytes = int64_t(4) * width * height * int64_t(sizeof(QRgb));
        if (bytes > mb::availableMemoryLimit())
            throw RunFault{"--keyframes: " + utf8(mb::EOutOfResources().message())};
        keyPixels.resize(std::size_t(4) * std::size_t(width) * std::size_t(height));
    }

    // Everything that can be refused is, before the first frame: ffmpeg, the files' folders.
    std::optional<std::string> ffmpeg;
    // Declared before the encoder, which is built on it. Locals are destroyed in reverse order, so
    // the encoder goes first.
    std::unique_ptr<mb::OutputFile> video;
    std::unique_ptr<mb::VideoPipe> encoder;
    if (f.video) {
        ffmpeg = mb::findProgram("ffmpeg");
        if (!ffmpeg)
            throw RunFault{"--video: " + utf8(mb::missingFfmpegMessage())};
        video = std::make_unique<mb::OutputFile>(bytes(*f.video));
        video->check();
    }
    if (a.out)
        mb::OutputFile(bytes(frameName(*a.out, first))).check();
    if (f.video)
        encoder = std::make_unique<mb::VideoPipe>(*ffmpeg, *video, container, fps, crf);
    // The lines go to standard error when the video goes to standard output.
    const bool toError = f.video && mb::OutputFile::isStandardOutput(bytes(*f.video));

    Progress progress("Bild");
    const int count = last - first + 1;
    // Outlives the single frames on purpose, as renderFrame both receives it and may leave a new
    // one in it.
    std::shared_ptr<const mb::deep::Reference> reference;
    // The keyframe whose pixels are in keyPixels, or -1 while there is none.
    int currentKey = -1;
    try {
        for (int k = first; k <= last; ++k) {
            const Frame &frame = film[std::size_t(k - first)];
            mb::ViewRecord record = base;
            record.texts = frame.texts;
            if (frame.deep)
                record.precision = QString::fromLatin1(mb::precisionDeep);
            const RowProgress rows = [&](int64_t done, int64_t total) {
                // Finished frames plus the finished part of this one, over the count: half-way
                // through the second of four frames gives (1 + 0.5) / 4 = 0.375. A total of zero
                // counts as nothing done.
                progress.frames(k - first + 1, count,
                                (double(k - first) + (total > 0 ? double(done) / double(total) : 0)) / count);
            };
            const std::string here = "Bild " + std::to_string(k);
            // Stays null without --out and --video, and the film then only prints its lines. With
            // a video each frame gets a new OutputFile on the same pipe, so ffmpeg receives one
            // PNG after another, in frame order.
            std::unique_ptr<mb::OutputFile> out;
            if (a.out)
                out = std::make_unique<mb::OutputFile>(bytes(frameName(*a.out, k)));
            else if (encoder)
                out = std::make_unique<mb::OutputFile>(encoder->pipe(), QByteArrayLiteral("ffmpeg"));
            if (keyed) {
                const Frame &key = keys.at(frame.keyframe);
                // Rendered only when the keyframe changes from the last frame. Returning to an
                // earlier one would render it again, since its pixels are gone.
                if (frame.keyframe != currentKey) {
                    mb::ViewRecord keyRecord = base;
                    keyRecord.texts = key.texts;
                    keyRecord.width = 2 * base.width;
                    keyRecord.height = 2 * base.height;
                    const int kw = 2 * width;
                    const mb::RowSink capture = [&](uint32_t row, const QRgb *pixels) {
                        // Placed by row number, so the rows need not arrive from top to bottom.
                        // The row is widened before the multiplication, which could exceed an int.
                        std::copy(pixels, pixels + kw, keyPixels.begin() + std::ptrdiff_t(row) * kw);
                    };
                    const std::string keyWhere = "Schlüsselbild " + std::to_string(frame.keyframe);
                    const FrameTotals totals =
                        renderFrame(keyRecord, key.deep, a.threads, nullptr, rows, keyWhere, reference, capture);
                    currentKey = frame.keyframe;
                    // The progress display is cleared before a result line is printed, so that the
                    // two do not mix on a terminal.
                    progress.clear();
                    std::string line = "keyframe " + std::to_string(frame.keyframe) + " steps " + totals.steps;
                    if (totals.undecided)
                        line += " undecided " + std::to_string(*totals.undecided);
                    printLines(line + "\n", toError);
                }
                // With --keyframes a frame's own deep flag is never set; its pixels come from the
                // keyframe, so it carries the keyframe's precision.
                if (key.deep)
                    record.precision = QString::fromLatin1(mb::precisionDeep);
                // Records what the pixels were scaled from; a 500x500 film writes "keyframe 3
                // 1000x1000" and the four bounds. The four texts go in through a single arg call,
                // which replaces %4 to %7 in one pass.
                record.interpolated = QStringLiteral("keyframe %1 %2x%3 %4 %5 %6 %7")
                                          .arg(frame.keyframe)
                                          .arg(2 * width)
                                          .arg(2 * height)
                                          .arg(key.texts.xmin, key.texts.xmax, key.texts.ymax, key.texts.ymin);
                FrameSink to(out.get(), record);
                scaleKeyframe(keyPixels, 2 * width, 2 * height,
                              mb::deepview::readBounds(key.texts, mb::NumberFormat{u'.'}),
                              mb::deepview::readBounds(frame.texts, mb::NumberFormat{u'.'}), width, height, to.sink());
                // scaleKeyframe does not look at the stop flag, so a write fault comes to light
                // here, after the last row and before finish().
                to.rethrow();
                // An empty total, as no steps were iterated for this frame itself; they belong to
                // the keyframe's line.
                to.finish(std::optional<int64_t>());
                printLines("frame " + std::to_string(k) + " keyframe " + std::to_string(frame.keyframe) + "\n",
                           toError);
                continue;
            }
            const FrameTotals totals = renderFrame(record, frame.deep, a.threads, out.get(), rows, here, reference);
            progress.clear();
            std::string line = "frame " + std::to_string(k) + " steps " + totals.steps;
            if (totals.undecided)
                line += " undecided " + std::to_string(*totals.undecided);
            printLines(line + "\n", toError);
        }
    } catch (...) {
        progress.clear();
        if (encoder) {
            // ffmpeg's own end says more than a pipe it closed.
            const int status = encoder->finish();
            // A failed ffmpeg replaces the exception under way. With status 0 the first exception
            // goes on, and in both cases commit() below is not reached.
            if (status != 0)
                throw RunFault{ffmpegFault(status)};
        }
        throw;
    }
    if (encoder) {
        // The video is complete only once ffmpeg has ended, so finish() has to come before
        // commit(), and a status other than 0 leaves the file uncommitted.
        const int status = encoder->finish();
        if (status != 0)
            throw RunFault{ffmpegFault(status)};
        video->commit();
    }
    return 0;
}

} // namespace mbcli
