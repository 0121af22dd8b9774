/*
 * Holds one fixed set of signals and changes the calling thread's signal mask with it, either for
 * a scope or for good.
 */
#include "EndingSignals.h"

#include <pthread.h>

#include <initializer_list>

namespace mb {

const sigset_t &endingSignals()
{
    static const sigset_t set = [] {
        sigset_t s;
        sigemptyset(&s);
        for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU})
            sigaddset(&s, signal);
        return s;
    }();
    return set;
}

EndingSignalsBlocked::EndingSignalsBlocked()
{
    pthread_sigmask(SIG_BLOCK, &endingSignals(), &m_old);
}

EndingSignalsBlocked::~EndingSignalsBlocked()
{
    // Putting the saved mask back, rather than unblocking the set, leaves an outer scope's
    // blocking intact.
    pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
}

void blockEndingSignals()
{
    pthread_sigmask(SIG_BLOCK, &endingSignals(), nullptr);
}

} // namespace mb
