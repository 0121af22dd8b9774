#include "GermanCli.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <regex>
#include <utility>

namespace mb {

namespace {

// The usage line first, then what the program does, then the options with their value names only
// (no "x 4" counts, no defaults), then the details: the layout help2man and a reader expect.
class GermanFormatter : public CLI::Formatter {
public:
    explicit GermanFormatter(std::string description) : m_description(std::move(description))
    {
        label("Usage", "Aufruf");
        label("OPTIONS", "OPTIONEN");
        label("REQUIRED", "erforderlich");
        label("Positionals", "Argumente");
        label("SUBCOMMAND", "UNTERBEFEHL");
        label("SUBCOMMANDS", "UNTERBEFEHLE");
        label("Env", "Umgebung");
        label("Needs", "braucht");
        label("Excludes", "schließt aus");
    }
    std::string make_description(const CLI::App *) const override { return {}; }
    std::string make_usage(const CLI::App *app, std::string name) const override
    {
        return CLI::Formatter::make_usage(app, name) + "\n" + m_description + "\n";
    }
    std::string make_option_opts(const CLI::Option *opt) const override
    {
        std::string opts = opt->get_type_name().empty() ? std::string() : " " + opt->get_type_name();
        if (opt->get_required())
            opts += " " + get_label("REQUIRED");
        return opts;
    }

private:
    std::string m_description;
};

struct Pattern {
    std::regex english;
    const char *german; // std::regex_replace format: $1, $2 … are the parts kept
};

// CLI11 2.1's usage messages and their German texts, most specific first. Names and values pass
// through unchanged.
const std::vector<Pattern> &patterns()
{
    static const std::vector<Pattern> table = [] {
        const auto r = [](std::string e) {
            // Names and values may hold line ends: "." would stop at them.
            for (std::size_t at = 0; (at = e.find("(.*)", at)) != std::string::npos; at += 10)
                e.replace(at, 4, "([\\s\\S]*)");
            return std::regex(e, std::regex::ECMAScript);
        };
        return std::vector<Pattern>{
            {r("^The following argument was not expected: (.*)$"), "Unerwartetes Argument: $1"},
            {r("^The following arguments were not expected: (.*)$"), "Unerwartete Argumente: $1"},
            {r("^(.*): At least 1 required but received 0$"), "$1: ein Wert erwartet, keiner erhalten"},
            {r("^(.*): At least (\\d+) required but received (\\d+)$"),
             "$1: mindestens $2 Werte erwartet, $3 erhalten"},
            {r("^(.*): At Most (\\d+) required but received (\\d+)$"), "$1: höchstens $2 Werte erwartet, $3 erhalten"},
            {r("^(.*): (\\d+) required (.*) missing$"), "$1: erwartet $3"},
            {r("^Expected exactly (\\d+) arguments to (.*), got (\\d+)$"), "$2: genau $1 Werte erwartet, $3 erhalten"},
            {r("^Expected at least (\\d+) arguments to (.*), got (\\d+)$"),
             "$2: mindestens $1 Werte erwartet, $3 erhalten"},
            {r("^(.*) was given a disallowed flag override$"), "$1: dieser Wert ist hier nicht erlaubt"},
            {r("^(.*) is required$"), "$1 ist erforderlich"},
            {r("^(.*) requires (.*)$"), "$1 braucht $2"},
            {r("^(.*) excludes (.*)$"), "$1 schließt $2 aus"},
            {r("^The value (.*) is not an allowed value for (.*)$"), "$2: '$1' ist kein erlaubter Wert"},
            {r("^Could not convert: (.*) = (.*)$"), "$1: '$2' ist kein gültiger Wert"},
            {r("^(.*): too many inputs for a flag$"), "$1: zu viele Werte für einen Schalter"},
            {r("^(.*): Should be true/false or a number$"), "$1: erwartet true, false oder eine Zahl"},
            {r("^(.*) was not readable \\(missing\\?\\)$"), "$1 kann nicht gelesen werden (fehlt sie?)"},
        };
    }();
    return table;
}

} // namespace

void useGermanCli(CLI::App &app, const std::string &description)
{
    const std::size_t width = app.get_formatter()->get_column_width();
    app.formatter(std::make_shared<GermanFormatter>(description));
    app.get_formatter()->column_width(width);
    if (CLI::Option *help = app.get_help_ptr())
        help->description("Zeigt diese Hilfe und endet");
    for (CLI::Option *option : app.get_options())
        option->group("Optionen");
    // CLI11 joins the arguments left over from the back; they are checked here instead, once
    // parsing is done, and handed over reversed so that the message lists them as given.
    app.allow_extras();
    app.final_callback([&app] {
        std::vector<std::string> extras = app.remaining();
        if (!extras.empty()) {
            std::reverse(extras.begin(), extras.end());
            throw CLI::ExtrasError(extras);
        }
    });
}

std::string germanUsageMessage(const CLI::Error &error)
{
    const std::string english = error.what();
    // A validator's own text follows "NAME: "; it is CLI11's English, so it goes in brackets.
    if (dynamic_cast<const CLI::ValidationError *>(&error)) {
        const std::size_t colon = english.find(": ");
        if (colon != std::string::npos)
            return english.substr(0, colon) + ": ungültiger Wert (" + english.substr(colon + 2) + ")";
    }
    for (const Pattern &p : patterns())
        if (std::regex_match(english, p.english))
            return std::regex_replace(english, p.english, p.german);
    return "Fehler in der Befehlszeile (" + english + ")";
}

} // namespace mb
