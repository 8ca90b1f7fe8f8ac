// Records what long work reports through its progress hook, and tells whether the reports
// rise to the total without going back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "common/progress.h"

namespace kiv::test {

struct ProgressLog {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;  // (done, total)

    Progress hook() {
        return [this](std::uint64_t done, std::uint64_t total) { reports.emplace_back(done, total); };
    }

    // At least `minReports` reports, each of `total`, rising strictly and ending at `total`.
    ::testing::AssertionResult risesTo(std::uint64_t total, std::size_t minReports) const {
        if (reports.size() < minReports)
            return ::testing::AssertionFailure() << reports.size() << " reports, wanted " << minReports;
        for (std::size_t i = 0; i < reports.size(); ++i) {
            if (reports[i].second != total)
                return ::testing::AssertionFailure() << "report " << i << " has total " << reports[i].second;
            if (i > 0 && reports[i].first <= reports[i - 1].first)
                return ::testing::AssertionFailure() << "report " << i << " goes from " << reports[i - 1].first
                                                     << " to " << reports[i].first;
        }
        if (reports.back().first != total)
            return ::testing::AssertionFailure() << "last report " << reports.back().first << " of " << total;
        return ::testing::AssertionSuccess();
    }
};

}  // namespace kiv::test
