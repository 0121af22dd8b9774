#pragma once

#include <QString>

#include <optional>
#include <string>

namespace CLI {
class App;
}

// The command line's colouring options: --colouring, --gradient, --transfer, --density, --offset
// and --interior.
struct ColourArguments {
    std::optional<std::string> colouring, gradient, transfer, density, offset, interior;
};

// Options that do not fit together or a value that is not of its kind: a usage error.
struct ColourUsageError {
    std::string what;
};

void addColourOptions(CLI::App &cli, ColourArguments &a);

// Whether any colouring option was given (--join takes none).
bool anyColourOption(const ColourArguments &a);

// The colouring a render uses, as the view record carries it (formatColouring's text; empty: the
// scheme's palette): the one of `fromColouring` (the record read by --from), with each option given
// taking the place of its setting. A gradient file that cannot be used throws EGradientError.
QString colouringFor(const ColourArguments &a, const QString &fromColouring);
