// The pool runs parts anywhere and puts their results together in order on the calling
// thread; buffers filled apart join by moving their pages.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "common/huge_buffer.h"
#include "common/thread_pool.h"

namespace {

using kiv::ThreadPool;

// For each pool size, 40 parts run with 3 as the second argument; the parts only count how many
// have started, and the ordered callbacks check that they run on the thread that called RunOrdered
// and record their indices.
TEST(ThreadPool, ThenRunsInOrderOnTheCallingThreadWithinTheWindow) {
    for (unsigned threads : {1u, 2u, 4u}) {
        ThreadPool pool(threads);
        const std::thread::id caller = std::this_thread::get_id();
        std::atomic<std::size_t> started{0};
        std::vector<std::size_t> order;
        std::size_t mostAhead = 0;
        pool.RunOrdered(
            40, 3, [&](std::size_t) { started.fetch_add(1); },
            [&](std::size_t i) {
                EXPECT_EQ(std::this_thread::get_id(), caller);
                // When then(i) runs, parts 0 to i have all started, so started minus i is at least
                // 1; for example, then(5) with 8 parts started gives 3, the largest value the test
                // allows.
                mostAhead = std::max(mostAhead, started.load() - i);
                order.push_back(i);
            });
        ASSERT_EQ(order.size(), 40u);
        for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], i);
        EXPECT_LE(mostAhead, 3u) << threads << " threads";
    }
}

// Two batches of 1000 parts run on two threads with 4 as the second argument: in one a part
// throws, in the other an ordered callback throws.
TEST(ThreadPool, AFailureStopsThePartsNotStartedAndIsThrownOnceTheOthersEnd) {
    ThreadPool pool(2);
    std::atomic<int> running{0}, ran{0};
    // failAt picks the index that throws and inThen picks which callback throws; ran is reset so
    // each check counts only its own batch.
    auto failing = [&](std::size_t failAt, bool inThen) {
        ran = 0;
        pool.RunOrdered(
            1000, 4,
            [&](std::size_t i) {
                // running counts parts that are inside the body at the same moment, and ran counts
                // finished parts.
                running.fetch_add(1);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                ran.fetch_add(1);
                running.fetch_sub(1);
                if (!inThen && i == failAt) throw std::runtime_error("part");
            },
            [&](std::size_t i) {
                if (inThen && i == failAt) throw std::runtime_error("then");
            });
    };
    EXPECT_THROW(failing(5, false), std::runtime_error);
    // running back at 0 shows the exception reached the caller only after every started part had
    // left its body; ran under 20 of 1000 shows that parts not yet started were skipped.
    EXPECT_EQ(running.load(), 0);
    EXPECT_LT(ran.load(), 20);
    EXPECT_THROW(failing(7, true), std::runtime_error);
    EXPECT_EQ(running.load(), 0);
    EXPECT_LT(ran.load(), 20);
}

// Part 0 spins until the idle callback has been called three times, so the outer run can only end
// if RunOrdered calls idle while it waits; each part also calls RunOrdered on the same pool from
// inside the pool.
TEST(ThreadPool, IdleIsCalledWhileWaitingAndPartsMayUseThePoolThemselves) {
    ThreadPool pool(2);
    std::atomic<bool> release{false};
    int idles = 0;
    std::vector<int> inner(4, 0);
    pool.RunOrdered(
        2, 2,
        [&](std::size_t i) {
            if (i == 0)
                while (!release.load()) std::this_thread::yield();
            // The nested run writes inner[i * 2 + j]; for example, part 1 with j = 1 sets
            // inner[3], so all four slots are set only if both nested runs finish.
            pool.RunOrdered(2, 2, [&](std::size_t j) { inner[i * 2 + j] = 1; }, [](std::size_t) {});
        },
        [](std::size_t) {},
        [&] {
            // The third idle call releases part 0; with fewer idle calls, part 0 would spin for
            // ever.
            if (++idles == 3) release = true;
        });
    EXPECT_GE(idles, 3);
    EXPECT_EQ(inner, std::vector<int>({1, 1, 1, 1}));
}

// With KIV_THREADS set to 3, ThreadsWanted gives exactly 3; a value that is not a number still
// gives at least one thread.
TEST(ThreadPool, KivThreadsForcesTheNumberAndAChildOfForkGetsItsOwnThreads) {
    ::setenv("KIV_THREADS", "3", 1);
    EXPECT_EQ(kiv::ThreadsWanted(), 3u);
    ::setenv("KIV_THREADS", "many", 1);
    EXPECT_GE(kiv::ThreadsWanted(), 1u);
    ::unsetenv("KIV_THREADS");

    ThreadPool& shared = ThreadPool::Shared();
    std::atomic<int> sum{0};
    auto work = [&] {
        sum = 0;
        // sum is reset on each call, so every call checks only its own run.
        shared.RunOrdered(8, 8, [&](std::size_t i) { sum.fetch_add(static_cast<int>(i)); }, [](std::size_t) {});
        return sum.load();
    };
    // 0 + 1 + ... + 7 = 28.
    ASSERT_EQ(work(), 28);
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer's allocator does not lock itself across fork(): a child forked while a
    // worker frees memory waits on the worker's lock for ever.
    GTEST_SKIP() << "fork() beside running threads under AddressSanitizer";
#endif
    // The child runs the same work on the Shared pool it inherited and reports through its exit
    // status; _exit skips atexit handlers and the test framework's teardown in the child.
    const pid_t child = ::fork();
    if (child == 0) _exit(work() == 28 ? 0 : 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The parent's pool still gives 28 after the fork.
    EXPECT_EQ(work(), 28);
}

// Buffers of several page steps move in whole behind a gap; small ones are copied; the joined
// buffer grows afterwards with everything in place.
TEST(HugeVector, AppendMovingKeepsEveryElementAndTheBufferStillGrows) {
    // Builds a vector of n values counting up from `from`; the uint16_t cast wraps each value at
    // 65536.
    auto filled = [](std::size_t n, std::uint16_t from) {
        kiv::HugeVector<std::uint16_t> v;
        for (std::size_t i = 0; i < n; ++i) v.push_back(static_cast<std::uint16_t>(from + i));
        return v;
    };
    kiv::HugeVector<std::uint16_t> joined;
    std::vector<std::pair<std::size_t, kiv::HugeVector<std::uint16_t>>> parts;
    // Three large sizes and one of 10, so both the moved and the copied path are taken, and a
    // small part sits between large ones.
    const std::size_t sizes[] = {3'000'000, 10, 2'500'000, 1'700'000};
    std::uint16_t from = 0;
    for (std::size_t n : sizes) {
        kiv::HugeVector<std::uint16_t> part = filled(n, from);
        // A copy is taken before appendMoving empties the part, then stored with the offset
        // appendMoving returned, so joined can be checked afterwards.
        kiv::HugeVector<std::uint16_t> copy = part;
        const std::size_t at = joined.appendMoving(part);
        EXPECT_TRUE(part.empty());
        parts.emplace_back(at, std::move(copy));
        // Each part starts 7 higher than the one before, so a part placed at the wrong offset
        // gives different values.
        from = static_cast<std::uint16_t>(from + 7);
    }
    joined.reserve(joined.size() * 3);  // more than the last part's pages hold
    for (const auto& [at, part] : parts)
        for (std::size_t i = 0; i < part.size(); i += 4099) ASSERT_EQ(joined[at + i], part[i]) << at + i;
    // The very last element is checked on its own because the sampling stride may pass over it.
    EXPECT_EQ(joined[parts.back().first + parts.back().second.size() - 1], parts.back().second.back());
}

}  // namespace
