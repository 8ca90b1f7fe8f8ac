// What the fuzz targets share: stopping with a message when a property fails, and a cursor
// that turns the fuzzer's bytes into choices and UTF-16 text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace kiv::fuzz {

// libFuzzer keeps the input of any abort as a finding; the message says which property broke.
inline void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "property violated: %s\n", what);
        std::abort();
    }
}

class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : p_(data), n_(size) {}
    bool empty() const { return at_ >= n_; }
    std::uint8_t next() { return at_ < n_ ? p_[at_++] : 0; }
    std::uint8_t stopped() const { return stopped_; }

    // A text up to the first byte of `stop` or above, which is passed over and kept in
    // stopped() (0 at the end of the input). Bytes below 80 are ASCII, so the characters every
    // format treats specially come often; FD and two bytes give any unit (unpaired surrogates
    // included); the others pick from `extra`. `stop` is above FD.
    template <std::size_t N>
    std::u16string text(std::uint8_t stop, const char16_t (&extra)[N]) {
        std::u16string s;
        stopped_ = 0;
        while (at_ < n_) {
            const std::uint8_t b = p_[at_++];
            if (b >= stop) {
                stopped_ = b;
                break;
            }
            if (b < 0x80) {
                s += static_cast<char16_t>(b);
            } else if (b == 0xFD) {
                const unsigned hi = next();
                s += static_cast<char16_t>(hi << 8 | next());
            } else {
                s += extra[(b - 0x80) % N];
            }
        }
        return s;
    }

private:
    const std::uint8_t* p_;
    std::size_t n_;
    std::size_t at_ = 0;
    std::uint8_t stopped_ = 0;
};

}  // namespace kiv::fuzz
