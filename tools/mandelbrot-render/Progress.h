#pragma once

// What the command line shows on the terminal while it works, and the step total it prints.

#include <chrono>
#include <cstdint>
#include <string>

namespace mbcli {

// Shows rows done and the time left on a terminal, at most four times a second, after the first second.
class Progress {
public:
    explicit Progress(const char *what);
    ~Progress() { clear(); }

    void operator()(int64_t done, int64_t total);
    // A run of several stages ("Referenzbahn, Schritt", then "Zeilen"): the label shown, and the
    // time left worked out from the start of the stage under way.
    void operator()(const char *what, int64_t done, int64_t total);
    // A film: "Bild 3 von 24 (12 %), noch 1:05", the share done of the whole run (frames done and
    // the rows of the frame under way) giving the time left.
    void frames(int64_t frame, int64_t frames, double share);
    void clear();

private:
    bool due();
    std::string timeLeft(double share) const;

    const char *m_what;
    bool m_enabled;
    bool m_shown = false;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point m_stageStart = m_start;
    std::chrono::steady_clock::time_point m_last{};
};

void printSteps(int64_t steps, bool toStandardError);
void printSteps(const std::string &digits, bool toStandardError); // a total past 64 bits
// Writes and flushes lines of results; a failure is kept for outputFault(), the run goes on.
void printLines(const std::string &text, bool toStandardError);
// The first failed write of results: the system's error (0 when every one went through) and
// whether it was standard error.
struct OutputFault {
    int error = 0;
    bool standardError = false;
};
OutputFault outputFault();

} // namespace mbcli
