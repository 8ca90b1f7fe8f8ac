// A cell's text as the document keeps it: UTF-16, or one byte a character (Latin-1) when every
// character is below U+0100, as the codes, numbers and dates of a business file are. Users of a
// cell take it as it lies or widen it on the fly, which costs a copy of a few bytes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kiv {

// Eight units at a time where the machine has them: a row's text goes through these on every read.
namespace latin1 {
// Whether every unit of p[0, n) is below U+0100.
inline bool Fits(const char16_t* p, std::size_t n) {
    std::size_t i = 0;
    char16_t any = 0;
#if defined(__SSE2__)
    __m128i acc = _mm_setzero_si128();
    for (; i + 8 <= n; i += 8) acc = _mm_or_si128(acc, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
    // The high byte of every unit sits at an odd byte.
    if ((_mm_movemask_epi8(_mm_cmpeq_epi8(acc, _mm_setzero_si128())) & 0xAAAA) != 0xAAAA) return false;
#endif
    for (; i < n; ++i) any |= p[i];
    return any < 0x100;
}
// out[i] = p[i] for units known to be below U+0100. `out` may lie at or before `p`'s bytes.
inline void Narrow(const char16_t* p, std::size_t n, std::uint8_t* out) {
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= n; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(a, b));
    }
#endif
    for (; i < n; ++i) out[i] = static_cast<std::uint8_t>(p[i]);
}
// The first unit of p[from, end) that is U+0100 or above; `end` when there is none.
inline std::size_t FirstWide(const char16_t* p, std::size_t from, std::size_t end) {
    std::size_t i = from;
#if defined(__SSE2__)
    const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF00));
    const __m128i zero = _mm_setzero_si128();
    for (; i + 8 <= end; i += 8) {
        const __m128i v = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), high);
        const unsigned wide = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(v, zero))) ^ 0xFFFFu;
        if (wide != 0) return i + static_cast<std::size_t>(__builtin_ctz(wide)) / 2;
    }
#endif
    for (; i < end; ++i)
        if (p[i] >= 0x100) return i;
    return end;
}
// out[i] = p[i].
inline void Widen(const std::uint8_t* p, std::size_t n, char16_t* out) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpackhi_epi8(v, zero));
    }
#endif
    for (; i < n; ++i) out[i] = p[i];
}
}  // namespace latin1

class CellText {
public:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    constexpr CellText() = default;
    constexpr CellText(std::u16string_view units) : data_(units.data()), size_(units.size()) {}
    static CellText Latin1(const std::uint8_t* bytes, std::size_t n) {
        CellText t;
        t.data_ = bytes;
        t.size_ = n;
        t.narrow_ = true;
        return t;
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    bool narrow() const { return narrow_; }
    // The units of a wide text; the bytes of a narrow one.
    std::u16string_view units() const { return {static_cast<const char16_t*>(data_), size_}; }
    const std::uint8_t* bytes() const { return static_cast<const std::uint8_t*>(data_); }
    char16_t operator[](std::size_t i) const { return narrow_ ? char16_t{bytes()[i]} : units()[i]; }
    CellText substr(std::size_t pos, std::size_t n = npos) const {
        CellText t = *this;
        t.size_ = std::min(n, size_ - pos);
        t.data_ = narrow_ ? static_cast<const void*>(bytes() + pos) : static_cast<const void*>(units().data() + pos);
        return t;
    }

    // The text as UTF-16: the view itself when wide, widened into `room` when narrow (valid until
    // `room` next changes).
    std::u16string_view in(std::u16string& room) const {
        if (!narrow_) return units();
        room.resize(size_);
        latin1::Widen(bytes(), size_, room.data());
        return room;
    }
    std::u16string str() const {
        std::u16string s;
        if (narrow_) in(s);
        else s.assign(units());
        return s;
    }
    // Appends the text as UTF-16 to a buffer with size(), resize() and data() (std::u16string, HugeVector).
    template <typename Out>
    void appendTo(Out& out) const {
        const std::size_t at = out.size();
        out.resize(at + size_);
        if (narrow_) latin1::Widen(bytes(), size_, out.data() + at);
        else if (size_ != 0) std::char_traits<char16_t>::copy(out.data() + at, units().data(), size_);
    }

    friend bool operator==(const CellText& a, const CellText& b) {
        if (a.size_ != b.size_) return false;
        if (a.size_ == 0) return true;
        if (a.narrow_ == b.narrow_) return std::memcmp(a.data_, b.data_, a.narrow_ ? a.size_ : 2 * a.size_) == 0;
        const CellText& n = a.narrow_ ? a : b;
        const CellText& w = a.narrow_ ? b : a;
        const std::uint8_t* p = n.bytes();
        const char16_t* q = w.units().data();
        for (std::size_t i = 0; i < n.size_; ++i)
            if (p[i] != q[i]) return false;
        return true;
    }

private:
    const void* data_ = nullptr;
    std::size_t size_ = 0;
    bool narrow_ = false;
};

}  // namespace kiv
