#pragma once

// The command line's choice of arithmetic: the --precision option, and the job of a run read as
// the engine that renders it reads its arguments. The render itself is one command for both
// (RenderCommand.cpp, with the arithmetics of Arithmetic.h).

#include <string>

namespace CLI {
class App;
class Option;
} // namespace CLI

namespace mbcli {
struct Arguments;
struct Job;
} // namespace mbcli

namespace mb {

struct DeepArguments {
    std::string precision = "extended";
    CLI::Option *option = nullptr;
};

void addDeepOptions(CLI::App &cli, DeepArguments &deep);

// The help text's paragraph on deep views.
extern const char *const deepHelp;

} // namespace mb

namespace mbcli {

// The job the arguments ask for, with its arithmetic: the deep engine where --precision deep,
// --precision auto's rule or a deep --from picture or view text asks for it, and without
// --precision also where the extended engine cannot draw the view (its grid cannot tell
// neighbouring points apart, or a bound is beyond its range while the deep engine takes it:
// then job.note says so); the extended engine otherwise, as makeJob reads it. Faults are the
// command line's own (UsageError, RunFault, mb::Exception ...).
Job chooseJob(const Arguments &a);

} // namespace mbcli
