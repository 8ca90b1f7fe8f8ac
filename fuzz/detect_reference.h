// A slow, literal second reading of the detector's rules, for differential fuzzing: byte
// classes as 256-entry tables built from the ranges, the character walk visiting every index
// and skipping the ones inside a character, escapes compared as whole byte strings.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "encoding/encode_detect.h"

namespace kiv::reference {

// The verdicts and the steps by their own names, keeping the tables narrow.
using enum DetectedEncoding;
using enum DetectFlags;

// A span of byte values, both ends included, and the class every byte in it gets.
struct Range {
    int first, last, cls;  // cls: 0 invalid, 1 single, k lead of k
};

template <std::size_t N>
constexpr std::array<int, 256> tableOf(const Range (&ranges)[N]) {
    // Value-initialised, so any byte no range names stays 0, invalid; where two ranges overlap,
    // the later one wins.
    std::array<int, 256> t{};
    for (const Range& r : ranges)
        for (int b = r.first; b <= r.last; ++b) t[b] = r.cls;
    return t;
}

constexpr Range kSjis[] = {{0x00, 0x7F, 1}, {0x80, 0x80, 0}, {0x81, 0x9F, 2}, {0xA0, 0xA0, 0},
                           {0xA1, 0xDF, 1}, {0xE0, 0xFC, 2}, {0xFD, 0xFF, 0}};
constexpr Range kEuc[] = {{0x00, 0x7F, 1}, {0x80, 0x8D, 0}, {0x8E, 0x8E, 2}, {0x8F, 0x8F, 3},
                          {0x90, 0xA0, 0}, {0xA1, 0xFE, 2}, {0xFF, 0xFF, 0}};
constexpr Range kUtf8[] = {{0x00, 0x7F, 1}, {0x80, 0xBF, 0}, {0xC0, 0xDF, 2},
                           {0xE0, 0xEF, 3}, {0xF0, 0xF7, 4}, {0xF8, 0xFF, 0}};
// Each table is built at compile time and maps a first byte to the length of the character it
// starts, or to 0 when it cannot start one.
constexpr auto kSjisTable = tableOf(kSjis);
constexpr auto kEucTable = tableOf(kEuc);
constexpr auto kUtf8Table = tableOf(kUtf8);

inline bool in(int b, int lo, int hi) { return b >= lo && b <= hi; }

inline bool sjisFollow(int, int b) { return in(b, 0x40, 0x7E) || in(b, 0x80, 0xFC); }
// After lead 8E the follow byte must lie in A1..DF; after any other lead, including 8F, it must
// lie in A1..FE.
inline bool eucFollow(int lead, int b) { return lead == 0x8E ? in(b, 0xA1, 0xDF) : in(b, 0xA1, 0xFE); }
inline bool utf8Follow(int, int b) { return in(b, 0x80, 0xBF); }

// L is the index of the last byte, so s holds L+1 bytes; the score adds the full length of each
// complete multi-byte character, and single bytes add nothing.
template <class Follow>
ScorerResult walk(const std::uint8_t* s, std::int64_t L, const std::array<int, 256>& table, Follow follow) {
    std::uint64_t score = 0;
    std::int64_t next = 0;
    for (std::int64_t i = 0; i <= L; ++i) {
        // Every index is visited, and those inside a character already checked are passed over.
        if (i != next) continue;
        const int k = table[s[i]];
        if (k == 0) return {false, score};
        if (k == 1) {
            next = i + 1;
            continue;
        }
        // m counts the follow bytes that are present: for SJIS 41 82 A0 with L = 2, i = 1 gives m
        // = 1, A0 passes, and the score becomes 2.
        const std::int64_t m = std::min<std::int64_t>(k - 1, L - i);
        for (std::int64_t j = 1; j <= m; ++j)
            if (!follow(s[i], s[i + j])) return {false, score};
        // A character cut off by the end leaves the verdict valid and adds nothing to the score.
        if (m < k - 1) break;
        score += k;
        next = i + k;
    }
    return {true, score};
}

inline ScorerResult sjis(const std::uint8_t* s, std::int64_t L, DetectFlags f) {
    // Bit 01 of the flags switches this scorer off; it then reports invalid with score 0.
    return (static_cast<unsigned>(f) & 0x01) ? ScorerResult{false, 0} : walk(s, L, kSjisTable, sjisFollow);
}
inline ScorerResult euc(const std::uint8_t* s, std::int64_t L, DetectFlags f) {
    // Bit 02 switches the EUC scorer off.
    return (static_cast<unsigned>(f) & 0x02) ? ScorerResult{false, 0} : walk(s, L, kEucTable, eucFollow);
}
inline ScorerResult utf8(const std::uint8_t* s, std::int64_t L, DetectFlags f) {
    // Bit 04 switches the UTF-8 scorer off.
    return (static_cast<unsigned>(f) & 0x04) ? ScorerResult{false, 0} : walk(s, L, kUtf8Table, utf8Follow);
}

inline ScorerResult utf7(const std::uint8_t* s, std::int64_t L, DetectFlags f) {
    // Bit 20 switches the UTF-7 scorer off.
    if (static_cast<unsigned>(f) & 0x20) return {false, 0};
    static const char excluded[] = "!\"#$%&*;<=>@[\\]^_`{|}~";
    static const char base64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::uint64_t score = 0;
    bool run = false;
    for (std::int64_t i = 0; i <= L; ++i) {
        const int b = s[i];
        // The b != 0 guard is needed because strchr would find a NUL at the string's terminator
        // and reject every NUL byte.
        if (b >= 0x80 || (b != 0 && std::strchr(excluded, b))) return {false, score};
        // A '+' opens a run and is scored itself, a '-' closes it and is not, so "+AB-" scores 6.
        if (b == '+' && !run) run = true;
        else if (b == '-' && run) run = false;
        if (run) {
            // Inside a run, a NUL or any byte outside the base64 set makes the text invalid.
            if (b == 0 || !std::strchr(base64, b)) return {false, score};
            score += 2;
        }
    }
    return {true, score};
}

inline bool startsWith(const std::uint8_t* s, std::int64_t L, std::int64_t at, const char* seq, std::int64_t n) {
    // True only when all n bytes fit at or before index L and match seq.
    return at + n - 1 <= L && std::memcmp(s + at, seq, static_cast<std::size_t>(n)) == 0;
}

inline DetectedEncoding bom(const std::uint8_t* s, std::int64_t L, DetectFlags f) {
    // Bit 10 skips mark detection.
    if (static_cast<unsigned>(f) & 0x10) return Unknown;
    // The four-byte marks are tried first, since FF FE 00 00 also begins with FF FE.
    if (startsWith(s, L, 0, "\xFF\xFE\x00\x00", 4)) return UTF32LE;
    if (startsWith(s, L, 0, "\x00\x00\xFE\xFF", 4)) return UTF32BE;
    if (startsWith(s, L, 0, "\xFF\xFE", 2)) return UTF16LE;
    if (startsWith(s, L, 0, "\xFE\xFF", 2)) return UTF16BE;
    if (startsWith(s, L, 0, "\xEF\xBB\xBF", 3)) return UTF8BOM;
    return Unknown;
}

inline bool jis(const std::uint8_t* s, std::int64_t L, DetectFlags f) {
    // Bit 08 switches the escape search off.
    if (static_cast<unsigned>(f) & 0x08) return false;
    static const char* const three[] = {"\x1B(B", "\x1B(J", "\x1B(I", "\x1B$@", "\x1B$B"};
    for (std::int64_t i = 0; i <= L; ++i) {
        // A byte of 80 or above before any escape rules JIS out; the first escape found settles
        // it, and later bytes are never examined.
        if (s[i] >= 0x80) return false;
        for (const char* t : three)
            if (startsWith(s, L, i, t, 3)) return true;
        if (startsWith(s, L, i, "\x1B$(D", 4) || startsWith(s, L, i, "\x1B&@\x1B$B", 6)) return true;
    }
    return false;
}

// The order is fixed: a mark, then JIS escapes, then the four scorers.
inline DetectedEncoding decide(const std::uint8_t* s, std::int64_t L, DetectFlags f) {
    // An empty input arrives with L = -1.
    if (L < 0) return Unknown;
    if (DetectedEncoding b = bom(s, L, f); b != Unknown) return b;
    if (jis(s, L, f)) return JIS;
    const ScorerResult r[4] = {euc(s, L, f), sjis(s, L, f), utf8(s, L, f), utf7(s, L, f)};
    const DetectedEncoding names[4] = {EUC, SJIS, UTF8, UTF7};
    for (int w = 0; w < 4; ++w) {
        bool beatsAll = r[w].valid;
        for (int o = 0; o < 4; ++o)
            if (o != w && !(r[w].score > r[o].score)) beatsAll = false;
        if (beatsAll) return names[w];
    }
    return Unknown;
}

}  // namespace kiv::reference
