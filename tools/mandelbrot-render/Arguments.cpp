#include "Arguments.h"

#include "Conversions.h"
#include "Exceptions.h"
#include "Palette.h"
#include "PngFile.h"
#include "Version.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <memory>

namespace mbcli {

namespace {

const char *const description =
    "Renders a view of the Mandelbrot set with the same core as the window, prints \"steps N\" (the step\n"
    "total over all (W+1) x (H+1) sample points) and, with --out, writes the picture as an 8-bit RGB PNG\n"
    "that carries the view. Pictures of any size up to 2147483647 pixels a side are streamed row by row,\n"
    "so memory grows with the width only.";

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

constexpr char valueMark = '\x1f';

bool looksLikeNegativeValue(const std::string &a)
{
    return a.size() > 1 && a[0] == '-' && !std::isalpha(static_cast<unsigned char>(a[1])) && a[1] != '-' &&
           !std::isdigit(static_cast<unsigned char>(a[1]));
}

int32_t parseInteger(const std::string &value, const char *what)
{
    try {
        return mb::StrToInt(text(value));
    } catch (const mb::EConvertError &) {
        throw UsageError{std::string(what) + " must be an integer: '" + value + "'"};
    }
}

// --help as help2man reads it: the usage line first, then what the program does, then the
// options with their value names only, then the details.
class HelpFormatter : public CLI::Formatter {
public:
    std::string make_description(const CLI::App *) const override { return {}; }
    std::string make_usage(const CLI::App *app, std::string name) const override
    {
        return CLI::Formatter::make_usage(app, name) + "\n" + description + "\n";
    }
    std::string make_option_opts(const CLI::Option *opt) const override
    {
        return opt->get_type_name().empty() ? std::string() : " " + opt->get_type_name();
    }
};

} // namespace

std::string unmarked(std::string s)
{
    if (!s.empty() && s[0] == valueMark)
        s.erase(0, 1);
    return s;
}

std::vector<std::string> markedArguments(int argc, char **argv)
{
    std::vector<std::string> args;
    for (int i = argc - 1; i > 0; --i)
        args.push_back(looksLikeNegativeValue(argv[i]) || argv[i][0] == valueMark ? valueMark + std::string(argv[i])
                                                                                  : std::string(argv[i]));
    return args;
}

void unmark(Arguments &a)
{
    for (auto *list : {&a.view, &a.size, &a.rows, &a.join})
        for (std::string &s : *list)
            s = unmarked(s);
    for (auto *one : {&a.limit, &a.scheme, &a.out, &a.from, &a.colour.colouring, &a.colour.gradient, &a.colour.transfer,
                      &a.colour.density, &a.colour.offset, &a.colour.interior})
        if (*one)
            **one = unmarked(**one);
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

RenderOnlyOptions registerOptions(CLI::App &cli, Arguments &a)
{
    cli.formatter(std::make_shared<HelpFormatter>());
    cli.footer(footer);
    cli.set_version_flag("--version", std::string(programName) + " " + mb::programVersion,
                         "Print the program's name and version and exit");
    cli.get_formatter()->column_width(30);
    auto *view = cli.add_option("--view", a.view, "The plane bounds, read with \".\" as decimal separator")
                     ->expected(4)
                     ->type_name("XMIN XMAX YMAX YMIN");
    auto *limit = cli.add_option("--limit", a.limit, "The iteration limit")->type_name("N");
    auto *scheme =
        cli.add_option("--scheme", a.scheme, "The colour scheme")->type_name("simple|complex|all-or-nothing");
    auto *size =
        cli.add_option("--size", a.size, "The picture's width and height in pixels")->expected(2)->type_name("W H");
    cli.add_option("--out", a.out, "Write the picture as PNG (\"-\": standard output)")->type_name("FILE.png");
    auto *from = cli.add_option("--from", a.from, "Take view, limit and scheme from a PNG written by this program")
                     ->type_name("FILE.png");
    auto *rows = cli.add_option("--rows", a.rows, "Render only rows FIRST..LAST as a strip")
                     ->expected(2)
                     ->type_name("FIRST LAST");
    cli.add_option("--join", a.join, "Join strips into the whole picture (needs --out)")
        ->expected(1, -1)
        ->type_name("STRIP.png...");
    cli.add_option("--threads", a.threads, "Worker threads (0: one per core)")->type_name("N");
    addColourOptions(cli, a.colour);
    return {{view, limit, scheme, size, from, rows}};
}

Job makeJob(const Arguments &a)
{
    Job job;
    job.threads = a.threads;
    job.out = a.out;
    QString fromColouring;
    mb::ViewRecord r =
        mb::makeViewRecord({QStringLiteral("-2"), QStringLiteral("1"), QStringLiteral("1.6"), QStringLiteral("-1.6")},
                           mb::NumberFormat{u'.'}, 50, mb::Scheme::Simple, 500, 500);
    job.viewText = "--view -2 1 1.6 -1.6";
    if (a.from) {
        const mb::ViewRecord from = mb::readViewFromPng(bytes(*a.from));
        r.texts = from.texts;
        r.separator = from.separator;
        r.limit = from.limit;
        r.scheme = from.scheme;
        fromColouring = from.colouring;
        job.viewText = "--from " + *a.from;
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
            throw UsageError{"unknown scheme '" + *a.scheme + "'"};
        r.scheme = *scheme;
    }
    if (a.limit)
        r.limit = parseInteger(*a.limit, "--limit");
    const int32_t max = mb::schemeLimits(r.scheme).max;
    if (r.limit < 2 || r.limit > max)
        throw UsageError{"--limit must lie in 2.." + std::to_string(max) + " for this scheme"};
    if (!a.size.empty()) {
        job.width = parseInteger(a.size[0], "--size width");
        job.height = parseInteger(a.size[1], "--size height");
        job.sizeText = "--size " + a.size[0] + " " + a.size[1];
    }
    r.width = uint32_t(std::max(job.width, 0));
    r.height = uint32_t(std::max(job.height, 0));
    if (!a.rows.empty()) {
        const int32_t first = parseInteger(a.rows[0], "--rows FIRST");
        const int32_t last = parseInteger(a.rows[1], "--rows LAST");
        if (first < 0 || last < first || last >= job.height)
            throw UsageError{"--rows needs 0 <= FIRST <= LAST < H (the height of --size)"};
        r.band = mb::StripBand{uint32_t(first), uint32_t(last)};
    }
    r.colouring = colouringFor(a.colour, fromColouring);
    job.record = r;
    return job;
}

} // namespace mbcli
