/*
 * Runs the window's judge-then-read sequence on a std::async thread started by the constructor,
 * and hands the Result over once through take.
 */
#include "start_read.h"

#include <system_error>

#include "csv/file_encoding.h"
#include "start_rules.h"

StartRead::Result StartRead::readWhole(const std::string& path) {
    Result r;
    std::optional<InputToOpen> input;
    try {
        // A failure to open or judge ends the read here, leaving the separator and the document at
        // their defaults.
        input.emplace(path);
        r.judged = input->judgeEncoding();
    } catch (...) {
        r.judgeError = std::current_exception();
        return r;
    }
    try {
        r.separator = input->judgeSeparator(r.judged);
        r.report = input->read(DetectedFormat(r.judged, r.separator), r.document,
                               [this](std::uint64_t done, std::uint64_t total) {
                                   // The worker thread writes these while the window reads them
                                   // for progress.
                                   total_.store(total, std::memory_order_relaxed);
                                   done_.store(done, std::memory_order_relaxed);
                               });
    } catch (...) {
        r.readError = std::current_exception();
    }
    return r;
}

StartRead::StartRead(int argc, char** argv) {
    if (argc != 2) return;
    try {
        result_ = std::async(std::launch::async, [this, path = std::string(argv[1])] { return readWhole(path); });
    } catch (const std::system_error&) {
        return;  // no thread to be had: the window reads the file itself
    }
    // path_ is set only once the thread has started, so otherwise take matches nothing.
    path_ = argv[1];
}

bool StartRead::waitFor(std::chrono::milliseconds time) const {
    return !result_.valid() || result_.wait_for(time) == std::future_status::ready;
}

StartRead::~StartRead() {
    if (result_.valid()) result_.wait();
}

std::optional<StartRead::Result> StartRead::take(const std::string& localPath) {
    if (!result_.valid() || localPath != path_) return std::nullopt;
    // get() leaves the future invalid, so a second take returns nullopt; a take for another path
    // leaves the read for the destructor to wait on.
    return result_.get();
}
