#pragma once

// The command line in German: CLI11's help layout and its usage errors, which come in English.

#include <string>

namespace CLI {
class App;
class Error;
} // namespace CLI

namespace mb {

// Gives `app` a German --help: "Aufruf: NAME [OPTIONEN]", then `description`, then the options
// under "Optionen:" with their value names only, then the footer. Call it once every option has
// been added; it names their group and describes -h/--help. Unexpected arguments are then refused
// in the order they were given (CLI11 2.1 lists them last first) with germanUsageMessage's text.
void useGermanCli(CLI::App &app, const std::string &description);

// CLI11's message for a usage error, in German, with the option names and values kept as given
// (e.g. "--view: mindestens 4 Werte erwartet, 3 erhalten"). A message it does not know comes back
// as "Fehler in der Befehlszeile (…)" with the original inside.
std::string germanUsageMessage(const CLI::Error &error);

} // namespace mb
