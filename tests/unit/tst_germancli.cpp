// The command line's help and usage errors in German: CLI11's own errors, raised by parsing as the
// program parses, come out with German texts and the option names and values as given.

#include "GermanCli.h"

#include <CLI/CLI.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// An application with the kinds of options the program has, and the kinds CLI11 checks besides.
struct Options {
    CLI::App app{"", "prog"};
    std::vector<std::string> view, size, join;
    int threads = 0;
    std::string from, need, a, b;
    bool flag = false;

    Options()
    {
        app.add_option("--view", view, "Grenzen")->expected(4)->type_name("XMIN XMAX YMAX YMIN");
        app.add_option("--size", size, "Größe")->expected(2)->type_name("W H");
        app.add_option("--join", join, "Streifen")->expected(1, -1)->type_name("STREIFEN.png...");
        app.add_option("--threads", threads, "Threads")->type_name("N");
        app.add_option("--from", from, "Datei")->check(CLI::ExistingFile);
        auto *needed = app.add_option("--need", need, "Pflicht")->required();
        auto *oa = app.add_option("--a", a, "A");
        auto *ob = app.add_option("--b", b, "B");
        oa->excludes(ob);
        app.add_option("--c", a, "C")->needs(needed);
        app.add_flag("--flag", flag, "Schalter");
        mb::useGermanCli(app, "Was das Programm tut.");
    }

    // The German message of the usage error parsing `args` raises; empty when none.
    std::string messageFor(std::vector<std::string> args)
    {
        std::vector<const char *> argv{"prog"};
        for (const std::string &s : args)
            argv.push_back(s.c_str());
        try {
            app.parse(int(argv.size()), argv.data());
        } catch (const CLI::ParseError &e) {
            return mb::germanUsageMessage(e);
        }
        return {};
    }
};

TEST(GermanCli, UsageErrors)
{
    struct Row {
        std::vector<std::string> args; // after "--need x", unless the row is about it
        const char *german;
    } rows[] = {
        {{"--frobnicate"}, "Unerwartetes Argument: --frobnicate"},
        {{"eins", "zwei"}, "Unerwartete Argumente: eins zwei"},
        {{"eins", "--view", "2", "1", "1.6", "1.6", "--zwei"}, "Unerwartete Argumente: eins --zwei"},
        // A value with a line end in it stays whole.
        {{"zwei\nZeilen"}, "Unerwartetes Argument: zwei\nZeilen"},
        // Too few values for an option of several: the count expected and the count given.
        {{"--view", "-2", "1", "1.6"}, "--view: mindestens 4 Werte erwartet, 3 erhalten"},
        {{"--size", "5"}, "--size: mindestens 2 Werte erwartet, 1 erhalten"},
        {{"--size"}, "--size: erwartet W H"},
        {{"--join"}, "--join: erwartet STREIFEN.png..."},
        {{"--threads", "vier"}, "--threads: 'vier' ist kein gültiger Wert"},
        {{"--from", "/nicht/da.png"}, "--from: ungültiger Wert (File does not exist: /nicht/da.png)"},
        {{"--a", "1", "--b", "2"}, "--a schließt --b aus"},
        {{"--c", "1"}, "--need ist erforderlich"},
        {{"--flag=vielleicht"}, "--flag: 'vielleicht' ist kein gültiger Wert"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.args.empty() ? std::string() : row.args[0]);
        Options options;
        std::vector<std::string> args = row.args;
        if (std::string(row.german).find("--need ist") == std::string::npos)
            args.insert(args.begin(), {"--need", "x"});
        EXPECT_EQ(options.messageFor(args), row.german);
    }
    // Without its required option the program says which.
    Options options;
    EXPECT_EQ(options.messageFor({}), "--need ist erforderlich");
}

TEST(GermanCli, MessagesOfOtherKinds)
{
    struct Row {
        CLI::ParseError error;
        const char *german;
    } rows[] = {
        {CLI::RequiresError("--c", "--need"), "--c braucht --need"},
        {CLI::ExcludesError("--a", "--b"), "--a schließt --b aus"},
        {CLI::ArgumentMismatch::AtMost("--rows", 2, 3), "--rows: höchstens 2 Werte erwartet, 3 erhalten"},
        {CLI::ArgumentMismatch("--size", 2, 1), "--size: genau 2 Werte erwartet, 1 erhalten"},
        {CLI::ConversionError("3", "--scheme"), "--scheme: '3' ist kein erlaubter Wert"},
        {CLI::FileError::Missing("ansicht.ini"), "ansicht.ini kann nicht gelesen werden (fehlt sie?)"},
        // A message not known here keeps the original inside a German frame.
        {CLI::RuntimeError("something odd", 1), "Fehler in der Befehlszeile (something odd)"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.error.what());
        EXPECT_EQ(mb::germanUsageMessage(row.error), row.german);
    }
}

TEST(GermanCli, Help)
{
    Options options;
    const std::string help = options.app.help();
    // The usage line first, then the description: the layout help2man reads.
    EXPECT_EQ(help.rfind("Aufruf: prog [OPTIONEN]\n\nWas das Programm tut.\n", 0), 0u) << help;
    for (const char *german :
         {"Optionen:", "Zeigt diese Hilfe und endet", "--view XMIN XMAX YMAX YMIN", "--need TEXT erforderlich"})
        EXPECT_NE(help.find(german), std::string::npos) << german << "\n" << help;
    for (const char *english : {"Usage", "OPTIONS", "Options", "REQUIRED", "Print this help", " x 4"})
        EXPECT_EQ(help.find(english), std::string::npos) << english << "\n" << help;
}

} // namespace
