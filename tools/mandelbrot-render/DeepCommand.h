#pragma once

// The command line's side of deep views: the --precision option and a render through the deep
// engine into the same streaming PNG writer as the extended render.

#include "ColourOptions.h"

#include <optional>
#include <string>
#include <vector>

namespace CLI {
class App;
class Option;
} // namespace CLI

namespace mb {

struct DeepArguments {
    std::string precision = "extended";
    CLI::Option *option = nullptr;
};

// The options as the command line gave them, after parsing.
struct DeepRequest {
    const std::vector<std::string> &view, &size, &rows;
    const std::optional<std::string> &limit, &scheme, &out, &from;
    int threads;
    const ColourArguments &colour;
    const std::string &aspect; // --aspect
};

void addDeepOptions(CLI::App &cli, DeepArguments &deep);

// The help text's paragraph on deep views.
extern const char *const deepHelp;

// Renders with the deep engine where --precision deep, --precision auto's rule or a deep --from
// picture asks for it, and returns the exit status; nothing where the extended engine renders. Its
// faults are the command line's own (mbcli::UsageError, mbcli::RunFault, mb::Exception ...), which
// main reports as it reports the extended render's.
std::optional<int> runDeep(const DeepArguments &deep, const DeepRequest &request);

} // namespace mb
