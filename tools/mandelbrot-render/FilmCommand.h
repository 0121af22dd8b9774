#pragma once

// The command line's zoom films: --film N and the options that go with it.

#include <optional>
#include <string>
#include <vector>

namespace CLI {
class App;
class Option;
} // namespace CLI

namespace mbcli {

struct FilmArguments {
    std::optional<std::string> frames;     // --film N
    std::vector<std::string> start, range; // --film-start, --frames
    std::optional<std::string> video, fps, crf;
    bool keyframes = false;                   // --keyframes
    std::vector<const CLI::Option *> options; // every film option: --join refuses them
};

void addFilmOptions(CLI::App &cli, FilmArguments &film);

// Whether any film option was given.
bool anyFilmOption(const FilmArguments &film);

// The help text's paragraph on films.
extern const char *const filmHelp;

// Checks the pattern of --out for a film (one "%d" or "%0Nd", N 1..9, and "%%" for a percent sign)
// and returns frame k's name; throws UsageError.
std::string frameName(const std::string &pattern, int k);

} // namespace mbcli
