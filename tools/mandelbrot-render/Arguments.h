#pragma once

// The command line's arguments: the options as CLI11 reads them, and the job they describe.

#include "Precision.h"
#include "FindCommand.h"
#include "ColourOptions.h"
#include "FilmCommand.h"
#include "ViewRecord.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace CLI {
class App;
class Option;
} // namespace CLI

namespace mbcli {

inline constexpr const char *programName = "mandelbrot-render";

// A wrong use of the options: exit status 2 with a pointer to --help.
struct UsageError {
    std::string what;
};

// A fault of the run, printed with what caused it ("--size 0 0: Gleitkommadivision durch Null").
struct RunFault {
    std::string what;
};

struct Arguments {
    std::vector<std::string> view, size, rows, join;
    // --view given one value: the view text form as read (the four bounds then stand in `view`
    // with "." as the decimal separator, for the commands that take only bounds).
    std::optional<mb::ViewRecord> viewRecord;
    std::optional<std::string> limit, scheme, out, from;
    int threads = 0;
    std::string aspect = "stretch";         // --aspect: "stretch" or "fit"
    std::optional<std::string> supersample; // --supersample N
    mb::DeepArguments deep;
    FindArguments find;
    ColourArguments colour;
    FilmArguments film;
};

// The options that --join refuses beside it.
struct RenderOnlyOptions {
    std::vector<const CLI::Option *> options;
};

// Registers every option on `cli`, writing into `a`; the one place where options are added. An
// option that only renders goes into the returned list, which --join refuses.
RenderOnlyOptions registerOptions(CLI::App &cli, Arguments &a);

// The arguments as CLI11 should see them (program name left out): values that start with "-" and
// something no option starts with ("-.5", "-,5") are marked, as CLI11 would read them as short
// options; unmark() takes the marks off the parsed values again.
std::vector<std::string> markedArguments(int argc, char **argv);
void unmark(Arguments &a);
std::string unmarked(std::string s);

// --view takes four bounds or one view in the text form ("mandelbrot-ansicht:…", as the window's
// "Ansicht kopieren" writes it). checkViewCount throws CLI11's error for any other count, as
// CLI11 words it for an option of four values; readViewText (after unmark) reads the text form
// into a.viewRecord and its bounds into a.view.
void checkViewCount(const Arguments &a);
void readViewText(Arguments &a);

// An integer option's value as StrToInt reads it (a sign and blanks around it allowed); a text that
// is none is a UsageError naming `what`. The one reader of integer options, for both precisions.
int32_t parseInteger(const std::string &value, const char *what);

// The view of `record` as --aspect takes it to the record's size: stretched (as it is) or fitted,
// widened about its centre to the picture's shape (mb::fitToShape); a text the widening cannot
// read is a UsageError naming `where`.
void applyAspect(const std::string &aspect, mb::ViewRecord &record, const std::string &where);

// The samples a pixel takes along each axis: --supersample, else those of the picture read
// (`fromSupersample`, 1 where it has none); a value outside 1..mb::maxSupersample is a UsageError.
int supersampleFor(const Arguments &a, int fromSupersample);

// A picture to render, from the arguments.
struct Job {
    mb::ViewRecord record; // view, limit, scheme, size, band
    int width = 500;
    int height = 500;
    std::string sizeText = "--size 500 500";
    std::string viewText;               // "--view ..." or "--from FILE", for messages
    std::string boundsWhere = "--view"; // the deep engine's bound faults: "--view: xmin: …" or "--from FILE: …"
    std::optional<std::string> out;
    int threads = 0;
    std::string note; // told on standard error before the render: why it takes the arithmetic it takes
};
// The job as the extended engine reads the arguments (Precision.h: the one the run renders).
Job makeJob(const Arguments &a);

// Names as the system has them, and texts for messages.
QString text(const std::string &bytes);
QByteArray bytes(const std::string &s);
std::string utf8(const QString &s);

} // namespace mbcli
