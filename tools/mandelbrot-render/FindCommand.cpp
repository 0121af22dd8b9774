/*
 * Searches near a view's centre for a minibrot or a Misiurewicz point and prints the finding as
 * plain lines. The options land in Arguments as text, and runFind resolves them to exact rational
 * bounds, which give the search its centre and radius. With --out it then writes the found view, a
 * limit and a precision back into the same Arguments, so it has to run before a job is read from
 * them. Bad input ends in UsageError, an empty search in RunFault.
 */
#include "FindCommand.h"

#include "Arguments.h"

#include "DeepEngine.h"
#include "DeepView.h"
#include "Exceptions.h"
#include "Find.h"
#include "Palette.h"
#include "PngFile.h"
#include "ViewRecord.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>

namespace mbcli {

// The figures in this text are typed by hand, so a change to the finder's constants has to be
// repeated here.
const char *const findHelp =
    "Minibrots: --find minibrot sucht das Minibrot kleinster Periode nahe der Mitte der Ansicht (--view,\n"
    "--from oder die Startansicht; mit --near RE IM nahe diesem Punkt), im Umkreis der halben kürzeren\n"
    "Seite der Ansicht (ist dort keins zu beweisen, das erste bis zum 16fachen Abstand). Ausgegeben werden \"period "
    "P\", \"centre RE IM\" (der Kern), \"radius R\" (bewiesen:\n"
    "genau eine Nullstelle von z_P liegt in diesem Abstand vom Kern, und ihre Periode ist genau P),\n"
    "\"size S\" (die übliche Schätzung der Größe), \"view XMIN XMAX YMAX YMIN\" (eine Ansicht, die das\n"
    "Minibrot zeigt, für --view) und \"limit N\" (ein Vorschlag für --limit: 100 * P, mindestens 1000).\n"
    "Mit --out wird diese Ansicht gleich berechnet (mit --precision auto, wo --precision fehlt). Wird\n"
    "nichts gefunden (Perioden bis 1000000), endet das Programm mit Status 1.\n"
    "--find misiurewicz sucht ebenso einen Misiurewicz-Punkt c mit z_(K+P)(c) = z_K(c) (Vorperiode K ab 1,\n"
    "Periode P bis 64, K + P bis 100000 Schritte) und gibt \"preperiod K\", \"period P\", \"centre RE IM\",\n"
    "\"radius R\" (bewiesen: genau eine Nullstelle, K und P die kleinsten), \"view ...\" (die Ausdehnung\n"
    "der Ansicht um den Punkt) und \"limit N\" (100 * (K + P), mindestens 1000) aus.";

namespace {

// Passes the one text as all four bounds and takes xmin back, so a --near number follows the same
// syntax as a view's bound and stays an exact rational. The decimal separator is the point,
// whatever a --from picture uses.
mpq_class exactText(const std::string &text, const std::string &what, int field)
{
    const QString t = QString::fromStdString(text);
    try {
        return mb::deepview::readBounds({t, t, t, t}, mb::NumberFormat{u'.'}).xmin;
    } catch (const mb::Exception &e) {
        (void)field;
        throw UsageError{what + ": " + e.message().toStdString()};
    }
}

int32_t sizeValue(const std::string &text, const char *what)
{
    // std::stoi throws for text without a number and for one beyond int; both fall through to the
    // same UsageError as a value below 1.
    try {
        const int v = std::stoi(text);
        if (v >= 1)
            return v;
    } catch (const std::exception &) {
    }
    throw UsageError{std::string(what) + " muss eine ganze Zahl ab 1 sein: '" + text + "'"};
}

} // namespace

void addFindOptions(CLI::App &cli, FindArguments &find)
{
    find.option = cli.add_option("--find", find.what,
                                 "Sucht das Minibrot kleinster Periode (oder einen Misiurewicz-Punkt) nahe der Mitte "
                                 "der Ansicht und beweist es")
                      ->type_name("minibrot|misiurewicz")
                      ->check(CLI::Validator(
                          [](std::string &v) {
                              // CLI11 takes an empty string as acceptance and anything else as the
                              // error message.
                              return v == "minibrot" || v == "misiurewicz"
                                         ? std::string()
                                         : "'" + v + "' ist nicht minibrot oder misiurewicz";
                          },
                          ""));
    // With expected(2) the vector is either empty or holds both numbers, which runFind relies on
    // when it indexes near[0] and near[1].
    find.nearOption = cli.add_option("--near", find.near, "Sucht mit --find nahe diesem Punkt statt der Mitte")
                          ->expected(2)
                          ->type_name("RE IM");
}

bool runFind(Arguments &a)
{
    if (!a.find.near.empty() && !a.find.what)
        throw UsageError{"--near braucht --find"};
    // The view: --view, else --from's, else the start view; the size likewise.
    mb::BoundTexts texts{QStringLiteral("-2"), QStringLiteral("1"), QStringLiteral("1.6"), QStringLiteral("-1.6")};
    // The separator belongs to the texts and has to change with them: a picture's bounds come with
    // their own, a --view is read with the point.
    QChar separator = u'.';
    int32_t width = 500, height = 500;
    std::string where = "--view";
    std::optional<mb::Scheme> scheme = mb::Scheme::Simple;
    if (a.from) {
        const mb::ViewRecord from = mb::readViewFromPng(bytes(*a.from));
        texts = from.texts;
        separator = from.separator;
        width = int32_t(from.width);
        height = int32_t(from.height);
        scheme = from.scheme;
        where = "--from " + *a.from;
    }
    // --view replaces the bounds only; size and scheme still come from the --from picture unless
    // their own options are given.
    if (!a.view.empty()) {
        texts = {text(a.view[0]), text(a.view[1]), text(a.view[2]), text(a.view[3])};
        separator = u'.';
        where = "--view";
    }
    if (!a.size.empty()) {
        width = sizeValue(a.size[0], "--size W");
        height = sizeValue(a.size[1], "--size H");
    }
    // A name that is not known leaves scheme empty, and the suggested limit is then not capped
    // below.
    if (a.scheme)
        scheme = mb::schemeFromName(text(*a.scheme));
    mb::deepview::Bounds b;
    try {
        b = mb::deepview::readBounds(texts, mb::NumberFormat{separator});
    } catch (const mb::Exception &e) {
        throw UsageError{where + ": " + e.message().toStdString()};
    }
    mb::find::Search search;
    // The start view, -2..1 by -1.6..1.6, gives the centre -0.5, 0 and the radius min(3, 3.2) / 2
    // = 1.5. The absolute values allow bounds given in reverse order.
    search.re = (b.xmin + b.xmax) / 2;
    search.im = (b.ymin + b.ymax) / 2;
    search.radius = std::min(abs(b.xmax - b.xmin), abs(b.ymax - b.ymin)) / 2;
    // --near moves the centre only; the radius is still the view's.
    if (!a.find.near.empty()) {
        search.re = exactText(a.find.near[0], "--near RE", 0);
        search.im = exactText(a.find.near[1], "--near IM", 1);
    }
    if (search.radius == 0)
        throw UsageError{where + ": die Ansicht hat keine Fläche, es gibt keinen Suchradius"};

    const bool misiurewicz = a.find.what && *a.find.what == "misiurewicz";
    std::optional<mb::find::Minibrot> m;
    std::optional<mb::find::Misiurewicz> point;
    try {
        if (misiurewicz)
            point = mb::find::findMisiurewicz(search);
        else
            m = mb::find::findMinibrot(search);
    } catch (const mb::find::InputError &e) {
        throw UsageError{"--find: " + e.message};
    }
    // Past these two checks exactly one of m and point holds a value, so the choices below may
    // dereference point wherever m is empty.
    if (misiurewicz && !point)
        throw RunFault{"--find misiurewicz: kein Misiurewicz-Punkt in der Nähe gefunden (Perioden bis " +
                       std::to_string(mb::find::maxCyclePeriod) + ", Vorperiode und Periode zusammen bis " +
                       std::to_string(mb::find::maxMisiurewiczSteps) + " gesucht)"};
    if (!misiurewicz && !m)
        throw RunFault{"--find minibrot: kein Minibrot in der Nähe gefunden (Perioden bis " +
                       std::to_string(mb::find::defaultMaxPeriod) + " gesucht)"};

    // A minibrot: mb::find::frame; a Misiurewicz point: the search view's extent about the point.
    const mpq_class &centreRe = m ? m->centreRe : point->centreRe;
    const mpq_class &centreIm = m ? m->centreIm : point->centreIm;
    // Half the extent to show. A Misiurewicz point keeps the search view's; a minibrot gets its
    // own frame, which depends on the picture's size.
    mpq_class hx = abs(b.xmax - b.xmin) / 2, hy = abs(b.ymax - b.ymin) / 2;
    if (m) {
        const mb::find::Frame f = mb::find::frame(*m, width, height);
        hx = (f.xmax - f.xmin) / 2;
        hy = (f.ymax - f.ymin) / 2;
    }
    // The members run xmin, xmax, ymax, ymin, so the larger y comes first, as in --view.
    const mb::deepview::Bounds frame{centreRe - hx, centreRe + hx, centreIm + hy, centreIm - hy};
    const mb::BoundTexts found = mb::deepview::writeBounds(frame, width, height, mb::NumberFormat{u'.'});
    const int64_t limit = mb::find::suggestedLimit(m ? m->period : point->preperiod + point->period);

    // With --out - the picture itself goes to standard output, and these lines would corrupt it
    // there.
    const bool toError = a.out && *a.out == "-";
    FILE *f = toError ? stderr : stdout;
    if (m)
        std::fprintf(f, "period %lld\ncentre %s %s\nradius %s\nsize %s\n", static_cast<long long>(m->period),
                     m->re.c_str(), m->im.c_str(), m->radius.c_str(), mb::find::scientific(m->size, 3).c_str());
    else
        std::fprintf(f, "preperiod %lld\nperiod %lld\ncentre %s %s\nradius %s\n",
                     static_cast<long long>(point->preperiod), static_cast<long long>(point->period), point->re.c_str(),
                     point->im.c_str(), point->radius.c_str());
    std::fprintf(f, "view %s %s %s %s\nlimit %lld\n", utf8(found.xmin).c_str(), utf8(found.xmax).c_str(),
                 utf8(found.ymax).c_str(), utf8(found.ymin).c_str(), static_cast<long long>(limit));
    // Flushed so that a reading script has the lines before the render starts.
    std::fflush(f);
    if (!a.out)
        return false;

    // The render of the found view, deep where it needs to be.
    a.view = {utf8(found.xmin), utf8(found.xmax), utf8(found.ymax), utf8(found.ymin)};
    // The option's count is asked because the precision string already holds "extended" by default
    // and cannot show whether the user typed it.
    const bool explicitPrecision = a.deep.option && a.deep.option->count() > 0;
    if (!explicitPrecision)
        a.deep.precision = "auto";
    // The suggestion may exceed what the scheme allows in the extended engine, so it is capped
    // unless the render will be deep. A view that needsDeep refuses counts as deep and keeps the
    // full suggestion.
    if (!a.limit) {
        int64_t l = limit;
        bool deep = a.deep.precision == "deep";
        if (!deep && a.deep.precision == "auto") {
            try {
                deep = mb::deep::needsDeep({a.view[0], a.view[1], a.view[2], a.view[3]}, uint32_t(width),
                                           uint32_t(height));
            } catch (const mb::deep::InputError &) {
                deep = true;
            }
        }
        if (!deep && scheme)
            l = std::min<int64_t>(l, mb::schemeLimits(*scheme).max);
        // Stored as text because the job reads --limit as text, just as if the user had given it.
        a.limit = std::to_string(l);
    }
    return true;
}

} // namespace mbcli
