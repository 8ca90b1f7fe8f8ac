// Growable arrays of trivially copyable values for the multi-megabyte buffers of a document
// (decoded text, field offsets, row handles). Large ones live in anonymous mappings that ask
// for transparent huge pages: fresh 4 KiB pages fault slowly, and growth uses mremap, so the
// contents are never copied when a buffer outgrows its mapping.
#pragma once

#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

namespace kiv {

class RawBuffer {
public:
    RawBuffer() = default;
    RawBuffer(const RawBuffer&) = delete;
    RawBuffer& operator=(const RawBuffer&) = delete;
    RawBuffer(RawBuffer&& other) noexcept { swap(other); }
    RawBuffer& operator=(RawBuffer&& other) noexcept {
        RawBuffer tmp(std::move(other));
        swap(tmp);
        return *this;
    }
    ~RawBuffer();

    // Makes room for at least `bytes`, keeping the current contents. Throws std::bad_alloc.
    void reserve(std::size_t bytes);
    void release();
    // Gives the memory pages from byte `from` on back to the system; they read as zero after.
    void discardFrom(std::size_t from, bool smallPages = false);
    // Moves the pages of `other` whole to byte `at` of this buffer (a multiple of kPageStep),
    // growing it as needed, and leaves `other` empty: a buffer filled on its own joins another
    // without a copy. Returns false, changing nothing, when either is not a mapping.
    bool moveIn(std::size_t at, RawBuffer& other);
    static constexpr std::size_t kPageStep = 2u << 20;
    void* data() const { return data_; }
    std::size_t capacity() const { return capacity_; }
    void swap(RawBuffer& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(capacity_, other.capacity_);
        std::swap(mapped_, other.mapped_);
    }

private:
    void* data_ = nullptr;
    std::size_t capacity_ = 0;
    bool mapped_ = false;
};

template <typename T>
class HugeVector {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    HugeVector() = default;
    HugeVector(HugeVector&&) noexcept = default;
    HugeVector& operator=(HugeVector&&) noexcept = default;
    HugeVector(const HugeVector& other) { *this = other; }
    HugeVector& operator=(const HugeVector& other) {
        if (this != &other) {
            size_ = 0;
            append(other.data(), other.size());
        }
        return *this;
    }

    T* data() { return static_cast<T*>(buf_.data()); }
    const T* data() const { return static_cast<const T*>(buf_.data()); }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::size_t capacity() const { return buf_.capacity() / sizeof(T); }
    T& operator[](std::size_t i) { return data()[i]; }
    const T& operator[](std::size_t i) const { return data()[i]; }
    T* begin() { return data(); }
    T* end() { return data() + size_; }
    const T* begin() const { return data(); }
    const T* end() const { return data() + size_; }
    T& back() { return data()[size_ - 1]; }

    void reserve(std::size_t n) {
        if (n > capacity()) buf_.reserve(n * sizeof(T));
    }
    // Grows geometrically; pages beyond what is written are never touched, so they cost no memory.
    void grow_for(std::size_t n) {
        if (n > capacity()) {
            std::size_t c = capacity() < 16 ? 16 : capacity();
            while (c < n) c += c / 2 + 16;
            reserve(c);
        }
    }
    void resize(std::size_t n) {
        grow_for(n);
        size_ = n;
    }
    void resize(std::size_t n, const T& value) {
        std::size_t old = size_;
        resize(n);
        for (std::size_t i = old; i < n; ++i) data()[i] = value;
    }
    void push_back(const T& v) {
        if (size_ == capacity()) grow_for(size_ + 1);
        data()[size_++] = v;
    }
    void append(const T* p, std::size_t n) {
        grow_for(size_ + n);
        if (n) std::memcpy(data() + size_, p, n * sizeof(T));
        size_ += n;
    }
    void insert(std::size_t pos, const T& v) {
        T copy = v;
        grow_for(size_ + 1);
        std::memmove(data() + pos + 1, data() + pos, (size_ - pos) * sizeof(T));
        data()[pos] = copy;
        ++size_;
    }
    void insert(std::size_t pos, std::size_t n, const T& v) {
        T copy = v;
        grow_for(size_ + n);
        std::memmove(data() + pos + n, data() + pos, (size_ - pos) * sizeof(T));
        for (std::size_t i = 0; i < n; ++i) data()[pos + i] = copy;
        size_ += n;
    }
    void erase(std::size_t pos) { erase(pos, 1); }
    void erase(std::size_t pos, std::size_t n) {
        std::memmove(data() + pos, data() + pos + n, (size_ - pos - n) * sizeof(T));
        size_ -= n;
    }
    void clear() { size_ = 0; }
    // Gives back the memory of the pages past size() that something touched.
    void discardUnused() { buf_.discardFrom(size_ * sizeof(T)); }
    // The same down to the small page after size(), splitting a huge page that size() ends in:
    // for a buffer that joins others, whose last huge page would otherwise stay whole.
    void trimUnused() { buf_.discardFrom(size_ * sizeof(T), true); }
    void release() {
        buf_.release();
        size_ = 0;
    }
    void swap(HugeVector& other) noexcept {
        buf_.swap(other.buf_);
        std::swap(size_, other.size_);
    }
    // Appends the elements of `other` and empties it; returns the index of its first one. A
    // big `other` moves its pages in whole, after a gap of unused elements that puts it on a
    // page step, rather than being copied.
    std::size_t appendMoving(HugeVector& other) {
        static_assert(RawBuffer::kPageStep % sizeof(T) == 0);
        const std::size_t at = (size_ * sizeof(T) + RawBuffer::kPageStep - 1) / RawBuffer::kPageStep * RawBuffer::kPageStep;
        if (buf_.moveIn(at, other.buf_)) {
            size_ = at / sizeof(T) + other.size_;
            other.size_ = 0;
            return at / sizeof(T);
        }
        const std::size_t first = size_;
        append(other.data(), other.size_);
        other.release();
        return first;
    }

private:
    RawBuffer buf_;
    std::size_t size_ = 0;
};

// Faults in the pages of a buffer ahead of the code that fills it, on another core: on a
// virtual machine the first touch of a page can cost more than the work done with it, and a
// gigabyte-sized file makes the kernel hand out pages nobody touched for a while. It never
// writes a byte. Does nothing where the kernel lacks MADV_POPULATE_WRITE.
class PageWarmer {
public:
    PageWarmer();
    ~PageWarmer();  // waits for the other core to finish
    PageWarmer(const PageWarmer&) = delete;
    PageWarmer& operator=(const PageWarmer&) = delete;
    // The buffer [begin, limit) is filled up to `filled`: warm a stretch ahead of that.
    void filling(const void* begin, std::size_t filled, std::size_t limit);

private:
    struct Shared;
    Shared* shared_;
};

}  // namespace kiv
