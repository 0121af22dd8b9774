/*
 * Keeps the observer pointer that direct() checks, one per thread.
 */
#include "TraceHooks.h"

namespace mb::deep::trace {

// A new thread starts with none.
thread_local const Observer *current = nullptr;

void observe(const Observer *observer)
{
    current = observer;
}

} // namespace mb::deep::trace
