/*
 * Registers the colouring options and folds the given ones into the text that a view record
 * carries. The options land as optional strings, so an option left out stays distinguishable from
 * one given with its default value. colouringFor starts from the defaults or from the colouring of
 * a picture read earlier, replaces the settings that were given, and formats the result. Values
 * are checked there and not while parsing, so their faults arrive as ColourUsageError.
 */
#include "ColourOptions.h"

#include "Colouring.h"
#include "Gradient.h"

#include <CLI/CLI.hpp>

#include <QByteArray>

#include <unistd.h>

#include <cmath>

namespace {

// For names and messages the bytes are decoded by the locale; the path of a gradient file is built
// from the raw bytes instead.
QString text(const std::string &bytes)
{
    return QString::fromLocal8Bit(bytes.data(), qsizetype(bytes.size()));
}

// Refuses infinities and NaN as well as text that is no number, so the range checks of the callers
// only see finite values.
double number(const std::string &value, const char *option)
{
    bool ok = false;
    const double v = QString::fromStdString(value).toDouble(&ok);
    if (!ok || !std::isfinite(v))
        throw ColourUsageError{std::string(option) + " muss eine Zahl sein: '" + value + "'"};
    return v;
}

} // namespace

void addColourOptions(CLI::App &cli, ColourArguments &a)
{
    cli.add_option("--colouring", a.colouring, "Die Färbung: bands (die Palette des Schemas) oder smooth (geglättet)")
        ->type_name("bands|smooth");
    cli.add_option("--gradient", a.gradient,
                   "Der Farbverlauf der geglätteten Färbung: ein eingebauter (Himmel, Feuer, Eis, Regenbogen, "
                   "Graustufen) oder eine Datei (.ggr, .map oder die eigene Form)")
        ->type_name("NAME|DATEI");
    cli.add_option("--transfer", a.transfer, "Wie der geglättete Wert durch den Farbverlauf läuft")
        ->type_name("linear|sqrt|log");
    cli.add_option("--density", a.density, "Durchläufe des Farbverlaufs je 64 Schritte (linear), über 0")
        ->type_name("X");
    cli.add_option("--offset", a.offset, "Wo im Farbverlauf die Zahl 0 liegt, 0..1")->type_name("X");
    cli.add_option("--interior", a.interior, "Die Farbe der Punkte, die die Grenze erreichen")->type_name("#RRGGBB");
}

bool anyColourOption(const ColourArguments &a)
{
    return a.colouring || a.gradient || a.transfer || a.density || a.offset || a.interior;
}

QString colouringFor(const ColourArguments &a, const QString &fromColouring)
{
    // A picture read with a colouring text counts as smooth until --colouring says otherwise;
    // --colouring bands therefore drops its smooth settings.
    bool smooth = !fromColouring.isEmpty();
    if (a.colouring) {
        if (*a.colouring == "smooth")
            smooth = true;
        else if (*a.colouring == "bands")
            smooth = false;
        else
            throw ColourUsageError{"unbekannte Färbung '" + *a.colouring + "' (bands oder smooth)"};
    }
    // A setting without smooth colouring is refused instead of ignored. With a smooth picture from
    // --from, --density alone is enough, as smooth is already true.
    const bool settingGiven = a.gradient || a.transfer || a.density || a.offset || a.interior;
    if (!smooth) {
        if (settingGiven)
            throw ColourUsageError{
                "--gradient, --transfer, --density, --offset und --interior brauchen --colouring smooth"};
        return {};
    }
    mb::ColourSettings s = fromColouring.isEmpty() ? mb::ColourSettings::defaults()
                                                   : mb::parseColouring(fromColouring, QStringLiteral("--from"));
    if (a.gradient) {
        const QString name = text(*a.gradient);
        // Built-in names win over files. A file in the working directory that bears such a name is
        // still reachable as ./NAME, because the slash keeps it from matching.
        if (auto builtIn = mb::builtInGradient(name))
            s.gradient = *builtIn;
        else if (const QByteArray path(a.gradient->data(), qsizetype(a.gradient->size()));
                 name.contains(u'/') || name.contains(u'.') || access(path.constData(), F_OK) == 0)
            s.gradient = mb::readGradientFile(path, name);
        else
            throw ColourUsageError{"unbekannter Farbverlauf '" + *a.gradient + "' (" +
                                   mb::builtInGradientNames().join(QStringLiteral(", ")).toStdString() +
                                   " oder eine Datei)"};
    }
    if (a.transfer) {
        const auto t = mb::transferFromName(text(*a.transfer));
        if (!t)
            throw ColourUsageError{"unbekannte Übertragung '" + *a.transfer + "' (linear, sqrt oder log)"};
        s.transfer = *t;
    }
    if (a.density) {
        s.density = number(*a.density, "--density");
        // Zero is excluded and the maximum is included.
        if (!(s.density > 0 && s.density <= mb::ColourSettings::kMaxDensity))
            throw ColourUsageError{"--density muss über 0 und höchstens 1000000 sein"};
        s.autoDensity = false; // a density given replaces one a picture's counts chose
    }
    if (a.offset) {
        s.offset = number(*a.offset, "--offset");
        if (!(s.offset >= 0 && s.offset <= 1))
            throw ColourUsageError{"--offset muss in 0..1 liegen"};
    }
    if (a.interior) {
        const auto c = mb::parseColourText(text(*a.interior));
        if (!c)
            throw ColourUsageError{"--interior muss eine Farbe #RRGGBB sein: '" + *a.interior + "'"};
        s.interior = *c;
    }
    // The settings leave as text, which the renders parse again; picture and record thus share one
    // source.
    return mb::formatColouring(s);
}
