#pragma once

// Long work off the calling thread, the caller polling (showing progress, looking for a stop)
// while it runs.

#include "EndingSignals.h"
#include "Exceptions.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace mb {

// Runs `work` on a thread of its own while the calling thread polls about every 40 ms; returns once
// the work is done and rethrows what it threw. A thread that cannot be had is EOutOfResources.
template <typename Work, typename Poll> void runWhilePolling(Work work, Poll poll)
{
    std::exception_ptr fault;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::thread worker;
    try {
        worker = std::thread([&] {
            blockEndingSignals();
            try {
                work();
            } catch (...) {
                fault = std::current_exception();
            }
            const std::lock_guard lock(mutex);
            done = true;
            finished.notify_one();
        });
    } catch (const std::system_error &) {
        throw EOutOfResources();
    }
    {
        std::unique_lock lock(mutex);
        while (!finished.wait_for(lock, std::chrono::milliseconds(40), [&] { return done; })) {
            lock.unlock();
            try {
                poll();
            } catch (...) {
                lock.lock();
                finished.wait(lock, [&] { return done; }); // the work must end before its frame goes
                lock.unlock();
                worker.join();
                throw;
            }
            lock.lock();
        }
    }
    worker.join();
    if (fault)
        std::rethrow_exception(fault);
}

} // namespace mb
