#pragma once

// The command line's --find: the lowest-period minibrot near a view's centre (or --near), its
// nucleus proven, or a Misiurewicz point there, printed as lines a script can read and as a view that frames it; with
// --out the render takes that view.

#include <optional>
#include <string>
#include <vector>

namespace CLI {
class App;
class Option;
} // namespace CLI

namespace mbcli {

struct Arguments;

struct FindArguments {
    std::optional<std::string> what; // "minibrot" or "misiurewicz"
    std::vector<std::string> near;   // RE IM
    CLI::Option *option = nullptr;
    CLI::Option *nearOption = nullptr;
};

void addFindOptions(CLI::App &cli, FindArguments &find);

// The help text's paragraph on --find.
extern const char *const findHelp;

// Searches, prints the lines and, when --out is given, turns the arguments into the found view's
// render (its bounds, the suggested limit unless --limit is given, --precision auto unless
// --precision is given). Returns false where only the lines were asked for. Throws UsageError
// and RunFault (nothing found).
bool runFind(Arguments &a);

} // namespace mbcli
