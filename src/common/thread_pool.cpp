#include "common/thread_pool.h"

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace kiv {

namespace {
// Set on the pool's own threads: a part that asks the pool for help runs its parts itself
// rather than wait for threads that are all busy waiting.
thread_local bool onPoolThread = false;
}  // namespace

struct ThreadPool::Crew {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    std::vector<std::thread> threads;
    bool stop = false;

    void serve() {
        onPoolThread = true;
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            wake.wait(lock, [&] { return stop || !jobs.empty(); });
            if (stop) return;
            std::function<void()> job = std::move(jobs.front());
            jobs.pop_front();
            lock.unlock();
            job();  // never throws: RunOrdered's jobs keep their exceptions
            lock.lock();
        }
    }
    // Starts the threads on first use: a process that never reads a big file makes none.
    void push(std::function<void()> job, unsigned threadsWanted) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            jobs.push_back(std::move(job));
            while (threads.size() < threadsWanted) threads.emplace_back([this] { serve(); });
        }
        wake.notify_one();
    }
};

namespace {
ThreadPool* shared = nullptr;
}  // namespace

unsigned ThreadsWanted() {
    if (const char* forced = std::getenv("KIV_THREADS")) {
        char* end = nullptr;
        const unsigned long n = std::strtoul(forced, &end, 10);
        if (end != forced && *end == '\0' && n >= 1 && n <= 1024) return static_cast<unsigned>(n);
    }
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : cores;
}

ThreadPool& ThreadPool::Shared() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Never destroyed: its threads may still wait for work while the process ends.
        shared = new ThreadPool(ThreadsWanted());
        // A child of fork() has none of the threads: it starts its own on first use. The
        // mutex is held across the fork so that the child's copy of the queue is whole.
        ::pthread_atfork([] { shared->crew_->mutex.lock(); }, [] { shared->crew_->mutex.unlock(); },
                         [] { shared->crew_ = new Crew; });
    });
    return *shared;
}

ThreadPool::ThreadPool(unsigned threads) : threads_(threads == 0 ? 1 : threads), crew_(new Crew) {}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard<std::mutex> lock(crew_->mutex);
        crew_->stop = true;
    }
    crew_->wake.notify_all();
    for (std::thread& t : crew_->threads) t.join();
    delete crew_;
}

void ThreadPool::RunOrdered(std::size_t count, std::size_t window, const std::function<void(std::size_t)>& work,
                            const std::function<void(std::size_t)>& then, const std::function<void()>& idle) {
    if (threads_ <= 1 || count <= 1 || onPoolThread) {
        for (std::size_t i = 0; i < count; ++i) {
            work(i);
            then(i);
        }
        return;
    }
    struct Run {
        std::mutex mutex;
        std::condition_variable done;
        std::vector<char> finished;
        std::vector<std::exception_ptr> errors;
        std::size_t running = 0;
        bool stop = false;
    } run;
    run.finished.assign(count, 0);
    run.errors.resize(count);
    std::size_t started = 0;
    auto start = [&](std::size_t i) {
        {
            std::lock_guard<std::mutex> lock(run.mutex);
            ++run.running;
        }
        crew_->push(
            [&run, &work, i] {
                bool skip;
                {
                    std::lock_guard<std::mutex> lock(run.mutex);
                    skip = run.stop;
                }
                std::exception_ptr error;
                if (!skip) {
                    try {
                        work(i);
                    } catch (...) {
                        error = std::current_exception();
                    }
                }
                std::lock_guard<std::mutex> lock(run.mutex);
                run.errors[i] = error;
                if (error) run.stop = true;
                run.finished[i] = 1;
                --run.running;
                run.done.notify_all();
            },
            threads_);
    };
    std::exception_ptr failure;
    try {
        for (std::size_t next = 0; next < count; ++next) {
            while (started < count && started < next + std::max<std::size_t>(window, 1)) start(started++);
            std::unique_lock<std::mutex> lock(run.mutex);
            while (!run.finished[next]) {
                if (idle) {
                    lock.unlock();
                    idle();
                    lock.lock();
                    if (run.finished[next]) break;
                }
                run.done.wait_for(lock, std::chrono::milliseconds(10));
            }
            const std::exception_ptr error = run.errors[next];
            lock.unlock();
            if (error) std::rethrow_exception(error);
            then(next);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // The parts still running use this frame's state: they end before it does.
    std::unique_lock<std::mutex> lock(run.mutex);
    run.stop = true;
    run.done.wait(lock, [&] { return run.running == 0; });
    lock.unlock();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace kiv
