// Bytes and UTF-16 units written as hex, so that a failed comparison shows them readably.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace kiv::test {

// "82 A0 41"
inline std::string Hex(const std::string& bytes) {
    std::string out;
    char buf[4];
    for (unsigned char b : bytes) {
        std::snprintf(buf, sizeof buf, "%02X ", b);
        out += buf;
    }
    if (!out.empty()) out.pop_back();
    return out;
}

// The bytes of "82 A0 41": Hex's inverse.
inline std::string FromHex(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 3)
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// "3042 0041"
inline std::string Units(const std::u16string& s) {
    std::string out;
    char buf[8];
    for (char16_t c : s) {
        std::snprintf(buf, sizeof buf, "%04X ", static_cast<unsigned>(c));
        out += buf;
    }
    if (!out.empty()) out.pop_back();
    return out;
}

}  // namespace kiv::test
