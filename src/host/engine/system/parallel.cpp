#include "host/engine/system/parallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <limits>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

namespace host::engine {
namespace {

// The cores this process may run on: a process held to two cores (taskset, a container's
// cpuset) gains nothing from a thread per core of the machine, and each thread costs a buffer.
unsigned usableCores() {
#if defined(__linux__)
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (sched_getaffinity(0, sizeof cores, &cores) == 0) return static_cast<unsigned>(CPU_COUNT(&cores));
#endif
    return std::thread::hardware_concurrency();
}

unsigned defaultThreadCount() {
    if (const char* value = std::getenv("KESTRUM_THREADS")) {
        std::string_view text(value);
        unsigned count = 0;
        bool valid = !text.empty() && text.size() <= 4;
        for (char c : text) valid = valid && c >= '0' && c <= '9';
        if (valid)
            for (char c : text) count = count * 10 + static_cast<unsigned>(c - '0');
        if (valid && count >= 1) return count;
    }
    return std::max(2u, usableCores());
}

std::atomic<unsigned> overriddenCount{0};
thread_local bool insideTask = false;

// The pool's workers wait for a job; the caller runs blocks too, so a job of n threads needs
// n - 1 workers. Workers are started on first need and live until the process ends.
class Pool {
public:
    static Pool& instance() {
        static Pool* pool = new Pool;  // never destroyed: workers may still be parked at exit
        return *pool;
    }

    bool tryRun(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& task) {
        std::unique_lock<std::mutex> busy(busy_, std::try_to_lock);
        if (!busy.owns_lock()) return false;
        ensureWorkers(threads - 1);

        Job job;
        job.task = &task;
        job.count = count;
        job.errors.resize(count);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            job_ = &job;
            job.wanted = threads - 1;
            ++generation_;
        }
        wake_.notify_all();
        work(job);
        {
            std::unique_lock<std::mutex> lock(mutex_);
            job.wanted = 0;  // late workers no longer join
            done_.wait(lock, [&] { return job.active == 0; });
            job_ = nullptr;
        }
        for (auto& error : job.errors)
            if (error) std::rethrow_exception(error);
        return true;
    }

private:
    struct Job {
        const std::function<void(std::size_t)>* task = nullptr;
        std::size_t count = 0;
        std::atomic<std::size_t> next{0};
        std::vector<std::exception_ptr> errors;
        unsigned wanted = 0;  // workers that may still join, under mutex_
        unsigned active = 0;  // workers inside work(), under mutex_
    };

    static void work(Job& job) {
        insideTask = true;
        for (;;) {
            std::size_t block = job.next.fetch_add(1, std::memory_order_relaxed);
            if (block >= job.count) break;
            try {
                (*job.task)(block);
            } catch (...) {
                job.errors[block] = std::current_exception();
            }
        }
        insideTask = false;
    }

    void ensureWorkers(unsigned count) {
        while (workers_ < count) {
            std::thread([this] { serve(); }).detach();
            ++workers_;
        }
    }

    void serve() {
        std::uint64_t seen = 0;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return generation_ != seen; });
            seen = generation_;
            Job* job = job_;
            if (!job || job->wanted == 0) continue;
            --job->wanted;
            ++job->active;
            lock.unlock();
            work(*job);
            lock.lock();
            if (--job->active == 0) done_.notify_all();
        }
    }

    std::mutex busy_;  // held by the one caller whose job runs
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    Job* job_ = nullptr;
    std::uint64_t generation_ = 0;
    unsigned workers_ = 0;  // under busy_
};

void runHere(std::size_t count, const std::function<void(std::size_t)>& task) {
    std::exception_ptr first;
    for (std::size_t block = 0; block < count; ++block) {
        try {
            task(block);
        } catch (...) {
            if (!first) first = std::current_exception();
        }
    }
    if (first) std::rethrow_exception(first);
}

}  // namespace

unsigned threadCount() {
    unsigned count = overriddenCount.load(std::memory_order_relaxed);
    if (count != 0) return count;
    static const unsigned fromMachine = defaultThreadCount();
    return fromMachine;
}

void setThreadCount(unsigned count) { overriddenCount.store(count, std::memory_order_relaxed); }

void parallelFor(std::size_t count, const std::function<void(std::size_t)>& task) { parallelFor(count, task, 0); }

void parallelFor(std::size_t count, const std::function<void(std::size_t)>& task, unsigned maxThreads) {
    if (count == 0) return;
    const unsigned allowed = maxThreads == 0 ? threadCount() : std::min(maxThreads, threadCount());
    unsigned threads = static_cast<unsigned>(std::min<std::size_t>(allowed, count));
    if (threads <= 1 || insideTask || !Pool::instance().tryRun(count, threads, task)) runHere(count, task);
}

}  // namespace host::engine
