/*
 * Turns the command line into a Job: it registers the options with CLI11, keeps values that begin
 * with a dash from being read as options, and merges defaults, a stored view and single options
 * into one record. The shared state is Arguments, which CLI11 fills through references and the
 * later steps rewrite. After parsing, checkViewCount can look at values that are still marked,
 * unmark restores them, readViewText replaces a view given as text by its record and four bounds,
 * and makeJob reads the result. Bad input leaves as a UsageError, or as CLI11's own error for a
 * wrong number of --view values.
 */
#include "Arguments.h"

#include "Aspect.h"
#include "Conversions.h"
#include "Exceptions.h"
#include "GermanCli.h"
#include "Palette.h"
#include "PngFile.h"
#include "Render.h"
#include "Version.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>

namespace mbcli {

namespace {

// Passed to useGermanCli, which places it between the usage line and the options.
const char *const description =
    "Berechnet eine Ansicht der Mandelbrot-Menge mit demselben Rechenkern wie das Fenster, gibt\n"
    "\"steps N\" aus (die Schrittzahl über alle (W+1) x (H+1) Punkte) und schreibt mit --out das Bild\n"
    "als 8-Bit-RGB-PNG, das die Ansicht trägt. Bilder jeder Größe bis 2147483647 Punkte je Seite werden\n"
    "Zeile für Zeile geschrieben; der Speicher wächst nur mit der Breite.";

// The first part of the help's closing text; registerOptions appends the deep, film and find
// sections. Defaults and ranges named here repeat those in makeJob and must change with them.
const char *const footer =
    "Vorgaben: --view -2 1 1.6 -1.6 --limit 50 --scheme simple --size 500 500. Die Grenzen werden mit\n"
    "\".\" als Dezimaltrennzeichen gelesen, mit \",\", wenn keine einen \".\" enthält (wie das Fenster sie\n"
    "unter deutscher Sprache schreibt: --view -2 1 1,6 -1,6). Die Iterationsgrenze liegt bei simple in\n"
    "2..500, sonst in 2..58000.\n"
    "\n"
    "--view nimmt statt vier Grenzen auch eine Ansicht als Text, wie \"Ansicht kopieren\" im Fenster sie\n"
    "schreibt (--view 'mandelbrot-ansicht:xmin=-2&xmax=1&…'): Grenzen, Grenze, Schema, Größe, Färbung und\n"
    "Rechnung wie mit --from; --limit, --scheme, --size und die Optionen der Färbung gehen ihr vor.\n"
    "\n"
    "--from liest Ansicht, Grenze und Schema aus einem PNG, das dieses Programm oder das Fenster\n"
    "geschrieben hat (auch aus einem Streifen), ohne --size auch die Größe des ganzen Bildes; --view,\n"
    "--limit, --scheme und --size gehen ihm vor.\n"
    "\n"
    "Färbung: --colouring smooth färbt jeden Punkt nach seiner geglätteten Zahl v = n + 1 - log2(ln|z| / ln R)\n"
    "(z seine letzte Iterierte, R = sqrt(8) der Fluchtradius) durch einen Farbverlauf, an der Stelle\n"
    "offset + density * f(v) modulo 1 mit f(v) = v/64 (linear), sqrt(v)/8 (sqrt) oder ln(1+v)/ln 65 (log).\n"
    "Farbverläufe aus Dateien: GIMP .ggr, Fractint .map oder die eigene Form (erste Zeile\n"
    "\"mandelbrot-farbverlauf\", dann Zeilen \"POSITION #RRGGBB\" von 0 bis 1). Das PNG trägt die Färbung samt\n"
    "dem Farbverlauf einer Datei, so gibt --from dasselbe Bild; zugleich gegebene Optionen gelten vor ihr.\n"
    "\n"
    "Streifen: --rows ERSTE LETZTE berechnet die Zeilen ERSTE..LETZTE (von 0 an, beide eingeschlossen)\n"
    "des Bildes von W x H Punkten als PNG von W x (LETZTE - ERSTE + 1) Punkten mit der Ansicht, dem Band\n"
    "und dessen Schrittzahl; die Schrittzahlen der Streifen eines Bildes ergeben die des Bildes.\n"
    "--join STREIFEN... --out DATEI prüft, dass die Streifen eine Ansicht ohne Lücke und Überlappung\n"
    "abdecken, schreibt das ganze Bild und gibt die Summe der Schrittzahlen aus.\n"
    "\n"
    "Kantenglättung: --supersample N macht jeden Punkt zum Mittel aus N x N Abtastpunkten. Abtastpunkt\n"
    "(i, j) von Punkt (x, y) ist Punkt (N x + i, N y + j) des Bildes in N-facher Größe, mit genau dessen\n"
    "Schrittzahl und Farbe; jeder Farbanteil ist das Mittel der Anteile, gerundet (Hälften aufwärts).\n"
    "\"steps N\" ist die Schrittzahl jenes Bildes; das PNG trägt N, Streifen werden wie sonst gefügt.\n"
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

// Put before a value to keep CLI11 from seeing its dash. A value that already starts with this
// character gets a second one, so removing one restores it.
constexpr char valueMark = '\x1f';

// True for "-.5" and "-,5"; false for "-5", "--view", "-h" and a lone "-", which names standard
// output.
bool looksLikeNegativeValue(const std::string &a)
{
    return a.size() > 1 && a[0] == '-' && !std::isalpha(static_cast<unsigned char>(a[1])) && a[1] != '-' &&
           !std::isdigit(static_cast<unsigned char>(a[1]));
}

} // namespace

// Reports a value that is no integer as a usage error with the option's name and the value as
// typed. Range checks are left to the callers.
int32_t parseInteger(const std::string &value, const char *what)
{
    try {
        return mb::StrToInt(text(value));
    } catch (const mb::EConvertError &) {
        throw UsageError{std::string(what) + " muss eine ganze Zahl sein: '" + value + "'"};
    }
}

// Removes one mark at most, so a value that was typed with that character keeps its own.
std::string unmarked(std::string s)
{
    if (!s.empty() && s[0] == valueMark)
        s.erase(0, 1);
    return s;
}

// Returns the arguments last to first, the order CLI11's parse expects for a vector, without the
// program name.
std::vector<std::string> markedArguments(int argc, char **argv)
{
    std::vector<std::string> args;
    // The second condition doubles a mark the user typed: "\x1fa" is passed as "\x1f\x1fa", and
    // unmark turns it back into "\x1fa".
    for (int i = argc - 1; i > 0; --i)
        args.push_back(looksLikeNegativeValue(argv[i]) || argv[i][0] == valueMark ? valueMark + std::string(argv[i])
                                                                                  : std::string(argv[i]));
    return args;
}

// Run it once, after parsing: a second run would take away a leading mark that belongs to the
// value. A new option with free text must join one of these lists, or "-.5" reaches its parser
// with the mark in front.
void unmark(Arguments &a)
{
    for (auto *list : {&a.view, &a.size, &a.rows, &a.join, &a.film.start, &a.film.range, &a.find.near})
        for (std::string &s : *list)
            s = unmarked(s);
    // Options that were not given are empty optionals and are skipped.
    for (auto *one : {&a.limit, &a.scheme, &a.out, &a.from, &a.supersample, &a.colour.colouring, &a.colour.gradient,
                      &a.colour.transfer, &a.colour.density, &a.colour.offset, &a.colour.interior, &a.film.frames,
                      &a.film.video, &a.film.fps, &a.film.crf})
        if (*one)
            **one = unmarked(**one);
}

namespace {

constexpr const char *viewTextPrefix = "mandelbrot-ansicht:";

// Leading blanks and line ends are skipped, as a pasted text may bring them. A value of blanks
// only gives npos and is no view text; one shorter than the prefix compares unequal.
bool isViewText(const std::string &value)
{
    const std::size_t start = value.find_first_not_of(" \t\r\n");
    return start != std::string::npos && value.compare(start, std::strlen(viewTextPrefix), viewTextPrefix) == 0;
}

} // namespace

// CLI11 is told to accept one to four values, so this refuses what lies between: two or three
// bounds, or a single value that is no view text. No values at all means --view was not given.
void checkViewCount(const Arguments &a)
{
    // Unmarks a copy for the test, as the stored value may still carry its mark here.
    if (a.view.empty() || a.view.size() == 4 || (a.view.size() == 1 && isViewText(unmarked(a.view[0]))))
        return;
    // Thrown as CLI11's own type so that it can be worded like the parser's errors; three bounds
    // give "mindestens 4 Werte erwartet, 3 erhalten".
    throw CLI::ArgumentMismatch::AtLeast("--view", 4, a.view.size());
}

// Needs checkViewCount and unmark to have run: one remaining value is then taken to be a view
// text, without its mark.
void readViewText(Arguments &a)
{
    if (a.view.size() != 1)
        return;
    // Both would supply a whole view, and makeJob takes a single source.
    if (a.from)
        throw UsageError{"--view mit einer Ansicht als Text und --from schließen einander aus"};
    try {
        a.viewRecord = mb::parseViewText(text(a.view[0]));
    } catch (const mb::Exception &e) {
        throw UsageError{"--view: " + utf8(e.message())};
    }
    // Leaves a.view with four bounds written with ".", the same shape as typed bounds. The record
    // keeps its own texts, and makeJob uses those.
    const mb::BoundTexts t = mb::textsFor(*a.viewRecord, mb::NumberFormat{u'.'});
    a.view = {utf8(t.xmin), utf8(t.xmax), utf8(t.ymax), utf8(t.ymin)};
}

// Decodes by the locale, for values that are parsed or compared as text.
QString text(const std::string &bytes)
{
    return QString::fromLocal8Bit(bytes.data(), qsizetype(bytes.size()));
}

// Copies without decoding, so a file name keeps its exact bytes.
QByteArray bytes(const std::string &s)
{
    return QByteArray(s.data(), qsizetype(s.size()));
}

std::string utf8(const QString &s)
{
    return s.toStdString();
}

// Binds the options to the members of a, which must therefore outlive the parse. The returned list
// leaves out --out, --join, --threads and the colour options.
RenderOnlyOptions registerOptions(CLI::App &cli, Arguments &a)
{
    cli.footer(footer);
    cli.set_version_flag("--version", std::string(programName) + " " + mb::programVersion,
                         "Zeigt Namen und Version des Programms und endet");
    cli.get_formatter()->column_width(30);
    // Four bounds or one view text: checkViewCount refuses any other count.
    auto *view = cli.add_option("--view", a.view,
                                "Die Grenzen in der Ebene (Dezimaltrennzeichen \".\" oder \",\") oder eine Ansicht als "
                                "Text (mandelbrot-ansicht:…)")
                     ->expected(1, 4)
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
    auto *aspect =
        cli.add_option("--aspect", a.aspect,
                       "Die Ansicht auf der Bildgröße: stretch (gestreckt, ohne die Option) oder fit (um "
                       "ihre Mitte auf die Form des Bildes erweitert, quadratische Punkte)")
            ->type_name("fit|stretch")
            ->check(CLI::Validator(
                [](std::string &v) {
                    // For a CLI11 validator an empty string means the value is accepted; any other
                    // text is the error message.
                    return v == "fit" || v == "stretch" ? std::string() : "'" + v + "' ist nicht fit oder stretch";
                },
                ""));
    auto *supersample =
        cli.add_option("--supersample", a.supersample,
                       "Kantenglättung: N x N Abtastpunkte je Bildpunkt (1..16, 1: keine); jeder ist ein Punkt "
                       "des Bildes in N-facher Größe, der Bildpunkt das Mittel ihrer Farben")
            ->type_name("N");
    cli.add_option("--threads", a.threads, "Rechen-Threads (0: einer je nutzbarem Prozessor)")->type_name("N");
    addColourOptions(cli, a.colour);
    // These calls also set the option pointers in a.deep, a.film and a.find, so they must come
    // before the list below is built.
    mb::addDeepOptions(cli, a.deep);
    addFilmOptions(cli, a.film);
    addFindOptions(cli, a.find);
    cli.footer(std::string(footer) + "\n\n" + mb::deepHelp + "\n\n" + filmHelp + "\n\n" + findHelp);
    // Comes after the last option is added, because it groups the options that exist at that
    // moment.
    mb::useGermanCli(cli, description);
    RenderOnlyOptions renderOnly{
        {view, limit, scheme, size, from, rows, aspect, supersample, a.deep.option, a.find.option, a.find.nearOption}};
    renderOnly.options.insert(renderOnly.options.end(), a.film.options.begin(), a.film.options.end());
    return renderOnly;
}

// An empty value or "stretch" leaves the bounds alone. For "fit" the record must already hold its
// final width, height, texts and separator; where names the source of the view for the message.
void applyAspect(const std::string &aspect, mb::ViewRecord &record, const std::string &where)
{
    if (aspect != "fit")
        return;
    try {
        record.texts = mb::fitToShape(record.texts, record.width, record.height, record.format());
    } catch (const mb::Exception &e) {
        throw UsageError{where + ": " + utf8(e.message())};
    }
}

// Without the option the source's value holds, or 1 if there is no source, so rendering again from
// a smoothed picture smooths it in the same way.
int supersampleFor(const Arguments &a, int fromSupersample)
{
    if (!a.supersample)
        return fromSupersample;
    const int32_t n = parseInteger(*a.supersample, "--supersample");
    if (n < 1 || n > mb::maxSupersample)
        throw UsageError{"--supersample muss in 1.." + std::to_string(mb::maxSupersample) + " liegen: '" +
                         *a.supersample + "'"};
    return n;
}

// Layers the settings from weakest to strongest: defaults, then the view text or PNG, then the
// single options. The scheme must be settled before the limit is tested, and the size before the
// band and the aspect.
Job makeJob(const Arguments &a)
{
    Job job;
    job.threads = a.threads;
    job.out = a.out;
    QString fromColouring;
    int fromSupersample = 1;
    mb::ViewRecord r =
        mb::makeViewRecord({QStringLiteral("-2"), QStringLiteral("1"), QStringLiteral("1.6"), QStringLiteral("-1.6")},
                           mb::NumberFormat{u'.'}, 50, mb::Scheme::Simple, 500, 500);
    job.viewText = "--view -2 1 1.6 -1.6";
    // Both sources are handled alike from here on. readViewText has refused the two together, so
    // at most one is set.
    if (a.from || a.viewRecord) {
        const mb::ViewRecord from = a.viewRecord ? *a.viewRecord : mb::readViewFromPng(bytes(*a.from));
        r.texts = from.texts;
        r.separator = from.separator;
        r.limit = from.limit;
        r.scheme = from.scheme;
        fromColouring = from.colouring;
        fromSupersample = from.supersample;
        job.viewText = a.viewRecord ? "--view " + utf8(from.texts.xmin) + " " + utf8(from.texts.xmax) + " " +
                                          utf8(from.texts.ymax) + " " + utf8(from.texts.ymin)
                                    : "--from " + *a.from;
        // The file's size unless --size overrides it: the same picture again.
        job.width = int(from.width);
        job.height = int(from.height);
        // A fault of the size is then reported under the source it came from, as no --size was
        // typed. The block for --size below replaces it.
        job.sizeText = job.viewText;
    }
    // Skipped for a view text, whose four values in a.view are only the rewritten form; taking
    // them would replace the record's own texts and separator.
    if (!a.view.empty() && !a.viewRecord) {
        r.texts = {text(a.view[0]), text(a.view[1]), text(a.view[2]), text(a.view[3])};
        // One separator holds for all four bounds: "-2 1 1,6 -1,6" has no "." and is read with
        // ",", while "-2 1 1.6 -1.6" is read with ".".
        r.separator = mb::boundsSeparator(r.texts);
        // Parses each bound only to catch bad input here; the record keeps the texts.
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
    // Catches a limit the user did not type. A PNG with limit 1000 plus --scheme simple, whose
    // maximum is 500, is reported under --from with a hint to --limit, not as a wrong --limit.
    if ((r.limit < 2 || r.limit > max) && !a.limit && (a.from || a.viewRecord))
        throw UsageError{(a.viewRecord ? std::string("--view") : "--from " + *a.from) + ": die Iterationsgrenze " +
                         std::to_string(r.limit) + (a.viewRecord ? " der Ansicht" : " des Bildes") +
                         " liegt nicht in 2.." + std::to_string(max) +
                         ", dem Bereich dieses Schemas (--limit gibt eine andere vor)"};
    // What is left for this test is a limit given with --limit.
    if (r.limit < 2 || r.limit > max)
        throw UsageError{"--limit muss bei diesem Schema in 2.." + std::to_string(max) + " liegen"};
    if (!a.size.empty()) {
        job.width = parseInteger(a.size[0], "--size W");
        job.height = parseInteger(a.size[1], "--size H");
        job.sizeText = "--size " + a.size[0] + " " + a.size[1];
    }
    // The record's size is unsigned, so a negative number is stored as 0; job.width and job.height
    // keep the sign.
    r.width = uint32_t(std::max(job.width, 0));
    r.height = uint32_t(std::max(job.height, 0));
    if (!a.rows.empty()) {
        const int32_t first = parseInteger(a.rows[0], "--rows ERSTE");
        const int32_t last = parseInteger(a.rows[1], "--rows LETZTE");
        // The height may come from --size, the source or the default. Rows count from 0, so 500
        // rows allow LETZTE up to 499.
        if (first < 0 || last < first || last >= job.height)
            throw UsageError{"--rows braucht 0 <= ERSTE <= LETZTE < H (die Höhe von --size)"};
        r.band = mb::StripBand{uint32_t(first), uint32_t(last)};
    }
    // Uses the height of the whole picture, not of the band, so the strips of one picture get the
    // same bounds.
    applyAspect(a.aspect, r, job.viewText);
    // Given colour options are combined with the source's colouring, which is empty when there is
    // no source.
    r.colouring = colouringFor(a.colour, fromColouring);
    r.supersample = supersampleFor(a, fromSupersample);
    job.record = r;
    return job;
}

} // namespace mbcli
