#include "ColourOptions.h"

#include "Colouring.h"
#include "Gradient.h"

#include <CLI/CLI.hpp>

#include <QFileInfo>

#include <cmath>

namespace {

QString text(const std::string &bytes)
{
    return QString::fromLocal8Bit(bytes.data(), qsizetype(bytes.size()));
}

double number(const std::string &value, const char *option)
{
    bool ok = false;
    const double v = QString::fromStdString(value).toDouble(&ok);
    if (!ok || !std::isfinite(v))
        throw ColourUsageError{std::string(option) + " must be a number: '" + value + "'"};
    return v;
}

} // namespace

void addColourOptions(CLI::App &cli, ColourArguments &a)
{
    cli.add_option("--colouring", a.colouring, "The colouring: bands (the scheme's palette) or smooth")
        ->type_name("bands|smooth");
    cli.add_option("--gradient", a.gradient,
                   "Smooth colouring's gradient: a built-in one (Himmel, Feuer, Eis, Regenbogen, Graustufen) or a "
                   "file (.ggr, .map or the program's own form)")
        ->type_name("NAME|FILE");
    cli.add_option("--transfer", a.transfer, "How the smooth value runs through the gradient")
        ->type_name("linear|sqrt|log");
    cli.add_option("--density", a.density, "Gradient runs per 64 steps (linear), greater than 0")->type_name("X");
    cli.add_option("--offset", a.offset, "Where in the gradient the count 0 lies, 0..1")->type_name("X");
    cli.add_option("--interior", a.interior, "The colour of points that reach the limit")->type_name("#RRGGBB");
}

bool anyColourOption(const ColourArguments &a)
{
    return a.colouring || a.gradient || a.transfer || a.density || a.offset || a.interior;
}

QString colouringFor(const ColourArguments &a, const QString &fromColouring)
{
    bool smooth = !fromColouring.isEmpty();
    if (a.colouring) {
        if (*a.colouring == "smooth")
            smooth = true;
        else if (*a.colouring == "bands")
            smooth = false;
        else
            throw ColourUsageError{"unknown colouring '" + *a.colouring + "' (bands or smooth)"};
    }
    const bool settingGiven = a.gradient || a.transfer || a.density || a.offset || a.interior;
    if (!smooth) {
        if (settingGiven)
            throw ColourUsageError{
                "--gradient, --transfer, --density, --offset and --interior need --colouring smooth"};
        return {};
    }
    mb::ColourSettings s = fromColouring.isEmpty() ? mb::ColourSettings::defaults()
                                                   : mb::parseColouring(fromColouring, QStringLiteral("--from"));
    if (a.gradient) {
        const QString name = text(*a.gradient);
        if (auto builtIn = mb::builtInGradient(name))
            s.gradient = *builtIn;
        else if (name.contains(u'/') || name.contains(u'.') || QFileInfo::exists(name))
            s.gradient = mb::readGradientFile(name);
        else
            throw ColourUsageError{"unknown gradient '" + *a.gradient + "' (" +
                                   mb::builtInGradientNames().join(QStringLiteral(", ")).toStdString() +
                                   ", or a file)"};
    }
    if (a.transfer) {
        const auto t = mb::transferFromName(text(*a.transfer));
        if (!t)
            throw ColourUsageError{"unknown transfer '" + *a.transfer + "' (linear, sqrt or log)"};
        s.transfer = *t;
    }
    if (a.density) {
        s.density = number(*a.density, "--density");
        if (!(s.density > 0 && s.density <= mb::ColourSettings::kMaxDensity))
            throw ColourUsageError{"--density must lie above 0 and at most 1000000"};
    }
    if (a.offset) {
        s.offset = number(*a.offset, "--offset");
        if (!(s.offset >= 0 && s.offset <= 1))
            throw ColourUsageError{"--offset must lie in 0..1"};
    }
    if (a.interior) {
        const auto c = mb::parseColourText(text(*a.interior));
        if (!c)
            throw ColourUsageError{"--interior must be a colour #RRGGBB: '" + *a.interior + "'"};
        s.interior = *c;
    }
    return mb::formatColouring(s);
}
