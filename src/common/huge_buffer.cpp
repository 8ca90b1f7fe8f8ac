#include "common/huge_buffer.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>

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
        if (p == MAP_FAILED) throw std::bad_alloc();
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

}  // namespace kiv
