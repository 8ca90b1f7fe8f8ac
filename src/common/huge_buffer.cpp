#include "common/huge_buffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>

namespace kiv {

namespace {
// Below this a plain heap block is cheaper than a mapping of its own.
constexpr std::size_t kMapThreshold = 1u << 20;
constexpr std::size_t kHugePage = 2u << 20;

std::size_t roundUp(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }
}  // namespace

RawBuffer::~RawBuffer() { release(); }

void RawBuffer::release() {
    if (data_ != nullptr) {
        if (mapped_)
            ::munmap(data_, capacity_);
        else
            std::free(data_);
    }
    data_ = nullptr;
    capacity_ = 0;
    mapped_ = false;
}

void RawBuffer::reserve(std::size_t bytes) {
    if (bytes <= capacity_) return;
    if (bytes < kMapThreshold) {
        void* p = std::realloc(data_, bytes);
        if (p == nullptr) throw std::bad_alloc();
        data_ = p;
        capacity_ = bytes;
        return;
    }
    std::size_t size = roundUp(bytes, kHugePage);
    void* p;
    if (mapped_) {
        p = ::mremap(data_, capacity_, size, MREMAP_MAYMOVE);
        if (p == MAP_FAILED) {
            // Pages moved in from other buffers make more than one mapping, which the kernel
            // will not grow as one: those are copied once into a single new one.
            p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
            if (p == MAP_FAILED) throw std::bad_alloc();
            std::memcpy(p, data_, capacity_);
            ::munmap(data_, capacity_);
        }
    } else {
        p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        if (data_ != nullptr) {
            std::memcpy(p, data_, capacity_);
            std::free(data_);
        }
    }
    ::madvise(p, size, MADV_HUGEPAGE);
    data_ = p;
    capacity_ = size;
    mapped_ = true;
}

void RawBuffer::discardFrom(std::size_t from, bool smallPages) {
    if (!mapped_) return;
    const std::size_t start = roundUp(from, smallPages ? 4096 : kHugePage);
    if (start < capacity_) ::madvise(static_cast<char*>(data_) + start, capacity_ - start, MADV_DONTNEED);
}

bool RawBuffer::moveIn(std::size_t at, RawBuffer& other) {
    if (!other.mapped_ || (data_ != nullptr && !mapped_) || at % kPageStep != 0) return false;
    if (data_ == nullptr && at == 0) {
        swap(other);
        return true;
    }
    if (!mapped_) return false;
    reserve(at + other.capacity_);
    void* to = static_cast<char*>(data_) + at;
    if (::mremap(other.data_, other.capacity_, other.capacity_, MREMAP_MAYMOVE | MREMAP_FIXED, to) == MAP_FAILED)
        return false;
    other.data_ = nullptr;
    other.capacity_ = 0;
    other.mapped_ = false;
    return true;
}

namespace {
#ifndef MADV_POPULATE_WRITE
constexpr int MADV_POPULATE_WRITE = 23;  // Linux 5.14
#endif
// How far ahead of the filling the pages are faulted in, and in what steps.
constexpr std::size_t kWarmAhead = 64u << 20;
constexpr std::size_t kWarmStep = 8u << 20;
}  // namespace

struct PageWarmer::Shared {
    std::mutex mutex;
    std::condition_variable wake;
    std::uintptr_t base = 0;    // the buffer being filled
    std::uintptr_t warmed = 0;  // pages below this are in (or behind the filling)
    std::uintptr_t wanted = 0;  // ... and should be up to this
    bool stop = false;
    bool works = true;
    std::thread thread;

    void run() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            wake.wait(lock, [&] { return stop || warmed < wanted; });
            if (stop || !works) return;
            const std::uintptr_t from = warmed, to = std::min(wanted, from + kWarmStep);
            warmed = to;
            lock.unlock();
            // Only ever pages of the buffer being filled: populating changes no content.
            const bool ok = ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE) == 0 || errno != EINVAL;
            lock.lock();
            works = ok;
        }
    }
};

PageWarmer::PageWarmer() : shared_(new Shared) {
    try {
        shared_->thread = std::thread([s = shared_] { s->run(); });
    } catch (...) {
        shared_->works = false;  // no thread to spare: the filling faults its own pages
    }
}

PageWarmer::~PageWarmer() {
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->stop = true;
    }
    shared_->wake.notify_one();
    if (shared_->thread.joinable()) shared_->thread.join();
    delete shared_;
}

void PageWarmer::filling(const void* begin, std::size_t filled, std::size_t limit) {
    if (!shared_->thread.joinable()) return;
    const auto base = reinterpret_cast<std::uintptr_t>(begin);
    const auto page = [](std::uintptr_t a) { return a / kHugePage * kHugePage; };
    // Huge-page steps, but never below the buffer's start: it need not lie on a huge page.
    const std::uintptr_t from = std::max(base, page(base + filled));
    const std::uintptr_t to = page(base + std::min(limit, filled + kWarmAhead));
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        if (!shared_->works) return;
        // Behind the filling there is nothing left to gain; a buffer that moved starts afresh.
        if (shared_->base != base || shared_->warmed < from) shared_->warmed = from;
        shared_->base = base;
        if (to <= shared_->warmed) return;
        shared_->wanted = to;
    }
    shared_->wake.notify_one();
}

}  // namespace kiv
