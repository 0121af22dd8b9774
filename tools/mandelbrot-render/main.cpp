// Renders one view on the command line with the same core as the window: prints its step total
// and streams the picture row by row into a PNG that carries the view. Also renders one band of a
// picture as a strip and joins strips into the whole picture, and finds minibrots. The options are
// registered in Arguments.cpp, the commands live in RenderCommand.cpp, JoinCommand.cpp,
// DeepCommand.cpp and FindCommand.cpp.

#include "Arguments.h"
#include "Commands.h"

#include "Exceptions.h"
#include "GermanCli.h"
#include "Progress.h"
#include "OutputFile.h"
#include "Render.h"

#include <CLI/CLI.hpp>

#include <QCoreApplication>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>

using namespace mbcli;

namespace {

[[noreturn]] void fail(int code, const std::string &message)
{
    std::fprintf(stderr, "%s: %s\n", programName, message.c_str());
    std::exit(code);
}

// A standard stream closed by the caller would otherwise be the first descriptor the program
// opens (Qt's, a picture's): its results would go there. It stays taken, by /dev/null, and
// standard output only for reading, so a write to it fails as on a closed one.
void holdClosedStandardStreams()
{
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int held = open("/dev/null", (fd == STDERR_FILENO ? O_WRONLY : O_RDONLY) | O_NOCTTY);
        if (held >= 0 && held != fd) {
            dup2(held, fd);
            close(held);
        }
    }
}

// The results are the run's purpose: a total that could not be written fails the run.
int settled(int code)
{
    const OutputFault fault = outputFault();
    if (code != 0 || fault.error == 0)
        return code;
    const char *stream = fault.standardError ? "Die Standardfehlerausgabe" : "Die Standardausgabe";
    if (fault.error == EBADF)
        fail(1, std::string(stream) + " ist geschlossen");
    fail(1, std::string(stream) + " kann nicht geschrieben werden: " + utf8(mb::systemReason(fault.error)));
}

} // namespace

int main(int argc, char **argv)
{
    holdClosedStandardStreams();
    QCoreApplication app(argc, argv);
    // A closed reader of standard output is a write fault with its message, not a silent end.
    signal(SIGPIPE, SIG_IGN);
    mb::OutputFile::removeUnfinishedOnSignals();

    std::vector<std::string> args = markedArguments(argc, argv);
    Arguments a;
    CLI::App cli{"", programName};
    const RenderOnlyOptions renderOnly = registerOptions(cli, a);

    try {
        cli.parse(args);
    } catch (const CLI::CallForHelp &) {
        printLines(cli.help(), false);
        return settled(0);
    } catch (const CLI::CallForVersion &e) {
        printLines(std::string(e.what()) + "\n", false);
        return settled(0);
    } catch (const CLI::ParseError &e) {
        fail(2, unmarked(mb::germanUsageMessage(e)) + "\nDie Optionen zeigt 'mandelbrot-render --help'.");
    }
    unmark(a);

    try {
        if (a.threads < 0)
            throw UsageError{"--threads muss 0 oder mehr sein"};
        if (!a.join.empty()) {
            for (const CLI::Option *o : renderOnly.options)
                if (o->count() > 0)
                    throw UsageError{"neben --join ist " + o->get_name() + " nicht erlaubt"};
            if (anyColourOption(a.colour))
                throw UsageError{"neben --join sind keine Optionen der Färbung erlaubt: die Streifen tragen ihre"};
            if (!a.out)
                throw UsageError{"--join braucht --out DATEI.png"};
            return settled(join(a.join, *a.out));
        }
        if (anyFilmOption(a.film))
            return settled(film(a));
        if ((a.find.what || !a.find.near.empty()) && !runFind(a))
            return 0;
        if (const auto code = mb::runDeep(
                a.deep, {a.view, a.size, a.rows, a.limit, a.scheme, a.out, a.from, a.threads, a.colour, a.aspect}))
            return settled(*code);
        return settled(render(makeJob(a)));
    } catch (const UsageError &e) {
        fail(2, e.what + "\nDie Optionen zeigt 'mandelbrot-render --help'.");
    } catch (const ColourUsageError &e) {
        fail(2, e.what + "\nDie Optionen zeigt 'mandelbrot-render --help'.");
    } catch (const RunFault &e) {
        fail(1, e.what);
    } catch (const mb::Exception &e) {
        fail(1, e.what());
    } catch (const std::bad_alloc &) {
        fail(1, utf8(mb::EOutOfResources().message()));
    } catch (const mb::RenderStopped &) {
        fail(1, "abgebrochen");
    } catch (const std::exception &e) {
        fail(1, e.what());
    }
}
