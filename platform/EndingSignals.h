#pragma once

// The signals whose default action ends the program without a fault of its own (SIGINT, SIGTERM,
// SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU): the command line
// removes its unfinished file on them. The render's worker threads block them, so that they reach
// the thread that runs the render, and a file is created with them blocked, so that none comes
// between the file and the note of its name.

#include <signal.h>

namespace mb {

const sigset_t &endingSignals();

// Blocks the ending signals on the calling thread for its lifetime, then restores the mask.
class EndingSignalsBlocked {
public:
    EndingSignalsBlocked();
    ~EndingSignalsBlocked();
    EndingSignalsBlocked(const EndingSignalsBlocked &) = delete;
    EndingSignalsBlocked &operator=(const EndingSignalsBlocked &) = delete;

private:
    sigset_t m_old;
};

// Blocks them on the calling thread for good (a worker thread at its start).
void blockEndingSignals();

} // namespace mb
