#pragma once

// The command line's two commands. Each returns the exit status and throws its faults (UsageError,
// RunFault, mb::Exception, std::bad_alloc) to main, which prints them.

#include "Arguments.h"

#include <string>
#include <vector>

namespace mbcli {

// Renders the job's picture or strip, prints its step total and writes it to --out.
int render(const Job &job);

// Renders the film of --film N (FilmCommand.cpp): its frames into numbered PNGs or a video.
int film(const Arguments &a);

// Joins strips into the whole picture in `outName` and prints the summed total.
int join(const std::vector<std::string> &names, const std::string &outName);

} // namespace mbcli
