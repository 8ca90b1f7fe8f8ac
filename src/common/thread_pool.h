// The threads the core shares its long work among (reading, saving, sorting, find and
// replace-all): one set for the process, one thread per core the machine has, or KIV_THREADS=N
// of them. Work is cut into numbered parts that run on those threads while the calling thread
// puts their results together in order, so every result is the one a single thread would give.
#pragma once

#include <cstddef>
#include <functional>

namespace kiv {

class ThreadPool {
public:
    // The process's pool, made at its first use.
    static ThreadPool& Shared();

    explicit ThreadPool(unsigned threads);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // How many threads work at once; 1 means everything runs on the calling thread.
    unsigned Threads() const { return threads_; }

    // Runs work(i) for every i in [0, count) on the pool's threads, and then(i) on the calling
    // thread in the order of i, each as soon as work(i) is done; work(i + window) starts only
    // once then(i) has returned, which bounds the results held at once (and lets `window`
    // buffers serve every part).
    // `idle` is called on the calling thread every few milliseconds while it waits (to report
    // progress). An exception from any of them stops the parts not yet started and is thrown
    // here once the started ones are over. Called from a pool thread, everything runs inline.
    void RunOrdered(std::size_t count, std::size_t window, const std::function<void(std::size_t)>& work,
                    const std::function<void(std::size_t)>& then, const std::function<void()>& idle = {});

private:
    struct Crew;
    unsigned threads_;
    Crew* crew_;
};

// The number of threads the machine's cores allow, or KIV_THREADS when that is a number from 1.
unsigned ThreadsWanted();

}  // namespace kiv
