// A small pool of threads for the engine's long loops (reading a data file, correlations). Work
// is split into numbered blocks; whoever merges the blocks' results does so in block order, so a
// result never depends on how many threads ran or which thread took which block.
#pragma once

#include <cstddef>
#include <functional>

namespace host::engine {

// The threads a loop may use: the cores this process may run on (at least two), or
// KESTRUM_THREADS when it is set to a whole number from 1 (1 runs everything on the caller's
// thread).
unsigned threadCount();

// Overrides the count for this process (tests, benchmarks); 0 goes back to the default.
void setThreadCount(unsigned count);

// Runs task(0), ..., task(count - 1) on up to threadCount() threads, the caller's among them, and
// returns when every one has ended. When tasks throw, the exception of the lowest block is
// rethrown once all have ended. A call from inside a task, or while another thread's call holds
// the pool, runs its blocks on the calling thread.
void parallelFor(std::size_t count, const std::function<void(std::size_t)>& task);

// The same on at most maxThreads threads (0 or more than threadCount() mean threadCount()), for
// work whose every thread holds memory of its own.
void parallelFor(std::size_t count, const std::function<void(std::size_t)>& task, unsigned maxThreads);

}  // namespace host::engine
