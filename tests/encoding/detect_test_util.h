// Helpers shared by the detector's tests: byte samples written as hex, and calling a step
// over a buffer of exactly the sample's size (so a sanitizer build catches any read past L).
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "encoding/encode_detect.h"

namespace kiv::test {

using Bytes = std::vector<std::uint8_t>;

// "82 A0 'abc' 0D 0A": hex pairs, with ASCII text between single quotes.
inline Bytes Hex(std::string_view text) {
    Bytes out;
    std::size_t i = 0;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    while (i < text.size()) {
        char c = text[i];
        if (c == ' ') {
            ++i;
        } else if (c == '\'') {
            std::size_t end = text.find('\'', i + 1);
            for (std::size_t j = i + 1; j < end; ++j) out.push_back(static_cast<std::uint8_t>(text[j]));
            i = end + 1;
        } else {
            out.push_back(static_cast<std::uint8_t>(nibble(text[i]) * 16 + nibble(text[i + 1])));
            i += 2;
        }
    }
    return out;
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline std::int64_t LastIndex(const Bytes& b) { return static_cast<std::int64_t>(b.size()) - 1; }

// A step run over a heap copy of exactly the sample's bytes.
template <class Fn>
auto OverExactCopy(const Bytes& sample, Fn fn) {
    auto copy = std::make_unique<std::uint8_t[]>(sample.empty() ? 1 : sample.size());
    std::copy(sample.begin(), sample.end(), copy.get());
    return fn(copy.get(), LastIndex(sample));
}

// Bytes that would change a verdict if a step looked past L.
inline const Bytes kPoisonBytes = {0x00, 0x0A, 0x1B, 0x24, 0x2B, 0x2C, 0x41, 0x80, 0xA1, 0xBF, 0xFE, 0xFF};

}  // namespace kiv::test
