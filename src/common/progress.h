// How long work tells its caller how far it has got: a function called at piece boundaries
// with the units done and the units in all, so that a window can show a bar and keep painting.
// No Qt here; an empty function costs one test per report.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>

namespace kiv {

using Progress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Adds up work as it is done and reports it once at least `every` more units are done since
// the last report. Reports never go back and end at `total` with finish(), even when the work
// turned out larger or smaller than expected.
class ProgressCounter {
public:
    ProgressCounter(const Progress& progress, std::uint64_t total, std::uint64_t every)
        : progress_(progress), total_(total), every_(std::max<std::uint64_t>(every, 1)),
          next_(progress ? every_ : UINT64_MAX) {}

    void add(std::uint64_t units) {
        done_ += units;
        if (done_ >= next_) report(std::min(done_, total_));
    }
    void finish() {
        if (progress_ && reported_ < total_) report(total_);
    }

private:
    void report(std::uint64_t done) {
        next_ = done_ + every_;
        if (done <= reported_ && reported_ != 0) return;
        reported_ = done;
        progress_(done, total_);
    }

    const Progress& progress_;
    std::uint64_t total_;
    std::uint64_t every_;
    std::uint64_t next_;
    std::uint64_t done_ = 0;
    std::uint64_t reported_ = 0;
};

}  // namespace kiv
