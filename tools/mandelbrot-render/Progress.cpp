/*
 * Shows a one-line progress display on standard error and prints result lines, remembering the
 * first write that failed. Updates pass through due(), which drops most of them; clear() wipes the
 * line and belongs before other output.
 */
#include "Progress.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace mbcli {

// Without a terminal on standard error no progress is drawn, so logs stay free of escape codes.
Progress::Progress(const char *what) : m_what(what), m_enabled(isatty(STDERR_FILENO) == 1) {}

bool Progress::due()
{
    if (!m_enabled)
        return false;
    const auto now = std::chrono::steady_clock::now();
    // Silent for the first second, then at most four updates a second. A true result uses up the
    // slot, so callers test their totals first.
    if (now - m_start < std::chrono::seconds(1) || now - m_last < std::chrono::milliseconds(250))
        return false;
    m_last = now;
    return true;
}

std::string Progress::timeLeft(double share) const
{
    // Written this way round to catch NaN as well as zero.
    if (!(share > 0))
        return "--:--";
    // Assumes steady speed: 30 s at a share of 0.25 leave 30 * 0.75 / 0.25 = 90 s, shown as 1:30.
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - m_stageStart).count() * (1 - share) / share;
    const long s = long(seconds + 0.5);
    char buffer[64];
    if (s >= 3600)
        std::snprintf(buffer, sizeof buffer, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(buffer, sizeof buffer, "%ld:%02ld", s / 60, s % 60);
    return buffer;
}

void Progress::operator()(int64_t done, int64_t total)
{
    if (total <= 0 || !due())
        return;
    std::fprintf(stderr, "\r\033[K%s %lld von %lld (%d %%), noch %s", m_what, static_cast<long long>(done),
                 static_cast<long long>(total), int(done * 100 / total),
                 timeLeft(double(done) / double(total)).c_str());
    std::fflush(stderr);
    m_shown = true;
}

void Progress::operator()(const char *what, int64_t done, int64_t total)
{
    // A new stage restarts the clock for the estimate. Only the pointer is kept, so the name must
    // outlive its use.
    if (std::strcmp(what, m_what) != 0) {
        m_what = what;
        m_stageStart = std::chrono::steady_clock::now();
    }
    (*this)(done, total);
}

void Progress::frames(int64_t frame, int64_t frames, double share)
{
    if (frames <= 0 || !due())
        return;
    // Keeps the percentage within 0..100 and the time left from turning negative.
    share = std::clamp(share, 0.0, 1.0);
    std::fprintf(stderr, "\r\033[K%s %lld von %lld (%d %%), noch %s", m_what, static_cast<long long>(frame),
                 static_cast<long long>(frames), int(share * 100), timeLeft(share).c_str());
    std::fflush(stderr);
    m_shown = true;
}

void Progress::clear()
{
    if (m_shown)
        std::fputs("\r\033[K", stderr);
    m_shown = false;
}

namespace {

OutputFault firstFault;

} // namespace

void printLines(const std::string &text, bool toStandardError)
{
    FILE *f = toStandardError ? stderr : stdout;
    // Cleared so that an old error is not reported; EIO stands in where the failure sets none.
    errno = 0;
    if (std::fputs(text.c_str(), f) < 0 || std::fflush(f) != 0 || std::ferror(f)) {
        if (firstFault.error == 0)
            firstFault = {errno != 0 ? errno : EIO, toStandardError};
    }
}

OutputFault outputFault()
{
    return firstFault;
}

void printSteps(const std::string &digits, bool toStandardError)
{
    printLines("steps " + digits + "\n", toStandardError);
}

void printSteps(int64_t steps, bool toStandardError)
{
    printSteps(std::to_string(steps), toStandardError);
}

} // namespace mbcli
