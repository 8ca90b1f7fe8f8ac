// The file named on the command line, read on the second core while the toolkit and the window
// start: the window only waits for what is left of the read.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <future>
#include <optional>
#include <string>

#include "csv/csv_file.h"
#include "document/document.h"
#include "encoding/encode_detect.h"

class StartRead {
public:
    // What the window would do with the file: judge its encoding and separator, then read it
    // with them. An error of either step is kept for the window
    // to report as its own.
    struct Result {
        std::exception_ptr judgeError;
        kiv::FileEncoding judged;
        char16_t separator = u',';
        std::exception_ptr readError;
        kiv::Document document;
        kiv::ReadReport report;
    };

    // Starts the read when `argv` holds exactly one argument, whatever it names; otherwise
    // nothing happens.
    StartRead(int argc, char** argv);
    ~StartRead();  // waits for a read nobody took
    StartRead(const StartRead&) = delete;
    StartRead& operator=(const StartRead&) = delete;

    // Waits up to `time` for the read to end; true once it has (or when none runs).
    bool waitFor(std::chrono::milliseconds time) const;
    // Bytes read so far, and the file's size.
    std::uint64_t done() const { return done_.load(std::memory_order_relaxed); }
    std::uint64_t total() const { return total_.load(std::memory_order_relaxed); }

    // The finished read, waiting for it, when it is of `localPath` (the path in the bytes the
    // file system knows); nullopt when it is of another file, or already taken.
    std::optional<Result> take(const std::string& localPath);

private:
    Result readWhole(const std::string& path);

    std::string path_;
    std::atomic<std::uint64_t> done_{0};
    std::atomic<std::uint64_t> total_{0};
    std::future<Result> result_;
};
