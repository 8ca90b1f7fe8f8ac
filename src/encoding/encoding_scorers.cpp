// The four scorers. Shift_JIS, EUC-JP and UTF-8 share one character walk and differ only in
// their lead and following-byte tables; UTF-7 is a scan with an in-run switch.
//
// The end of the sample is not the end of the text: a character cut by it neither fails a
// scorer nor adds to its score, as long as the bytes of it that are present fit.
#include "encoding/encode_detect.h"

#include <cstring>

namespace kiv {

ByteClass SjisLeadClass(std::uint8_t b) {
    if (b <= 0x7F) return ByteClass::Single;
    if (b >= 0x81 && b <= 0x9F) return ByteClass::Lead2;
    if (b >= 0xA1 && b <= 0xDF) return ByteClass::Single;  // half-width katakana
    if (b >= 0xE0 && b <= 0xFC) return ByteClass::Lead2;
    return ByteClass::Invalid;  // 80, A0, FD-FF
}

ByteClass EucLeadClass(std::uint8_t b) {
    if (b <= 0x7F) return ByteClass::Single;
    if (b == 0x8E) return ByteClass::Lead2;  // half-width katakana
    if (b == 0x8F) return ByteClass::Lead3;  // JIS X 0212
    if (b >= 0xA1 && b <= 0xFE) return ByteClass::Lead2;
    return ByteClass::Invalid;  // 80-8D, 90-A0, FF
}

ByteClass Utf8LeadClass(std::uint8_t b) {
    if (b <= 0x7F) return ByteClass::Single;
    if (b <= 0xBF) return ByteClass::Invalid;  // a continuation byte
    if (b <= 0xDF) return ByteClass::Lead2;
    if (b <= 0xEF) return ByteClass::Lead3;
    if (b <= 0xF7) return ByteClass::Lead4;
    return ByteClass::Invalid;
}

bool IsUtf8Trail(std::uint8_t b) { return b >= 0x80 && b <= 0xBF; }

bool IsUtf7Excluded(std::uint8_t b) {
    return (b >= 0x21 && b <= 0x26) || b == 0x2A || (b >= 0x3B && b <= 0x3E) || b == 0x40 ||
           (b >= 0x5B && b <= 0x60) || (b >= 0x7B && b <= 0x7E);
}

bool IsBase64Char(std::uint8_t b) {
    return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '+' ||
           b == '/';
}

namespace {

struct SjisRules {
    static ByteClass lead(std::uint8_t b) { return SjisLeadClass(b); }
    static bool follows(std::uint8_t /*lead*/, std::uint8_t b) {
        return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
    }
};

struct EucRules {
    static ByteClass lead(std::uint8_t b) { return EucLeadClass(b); }
    static bool follows(std::uint8_t lead, std::uint8_t b) {
        if (lead == 0x8E) return b >= 0xA1 && b <= 0xDF;
        return b >= 0xA1 && b <= 0xFE;  // A1-FE leads, and both bytes after 8F
    }
};

struct Utf8Rules {
    static ByteClass lead(std::uint8_t b) { return Utf8LeadClass(b); }
    static bool follows(std::uint8_t /*lead*/, std::uint8_t b) { return IsUtf8Trail(b); }
};

// From `i`, past the ASCII bytes, eight at a time while eight remain before `end`: where a byte
// at or above 0x80 may be, or the last few bytes begin.
std::int64_t skipAscii(const std::uint8_t* sample, std::int64_t i, std::int64_t end) {
    std::uint64_t word;
    while (i + 8 <= end) {
        std::memcpy(&word, sample + i, 8);
        if (word & 0x8080808080808080ull) break;
        i += 8;
    }
    return i;
}

template <class Rules>
ScorerResult walkCharacters(const std::uint8_t* sample, std::int64_t L, std::int64_t i = 0,
                            ScorerResult r = {true, 0}) {
    while (i <= L) {
        const std::uint8_t lead = sample[i];
        if (lead < 0x80) {
            // ASCII is one character in all three encodings.
            i = skipAscii(sample, i + 1, L + 1);
            continue;
        }
        const ByteClass cls = Rules::lead(lead);
        if (cls == ByteClass::Invalid) {
            r.valid = false;
            return r;
        }
        const std::int64_t k = static_cast<std::int64_t>(cls);
        if (k == 1) {
            ++i;
            continue;
        }
        const std::int64_t present = (k - 1 < L - i) ? k - 1 : L - i;
        for (std::int64_t j = 1; j <= present; ++j) {
            if (!Rules::follows(lead, sample[i + j])) {
                r.valid = false;
                return r;
            }
        }
        if (present < k - 1) return r;  // cut by the end of the sample
        r.score += static_cast<std::uint64_t>(k);
        i += k;
    }
    return r;
}

}  // namespace

ScorerResult ScoreShiftJis(const std::uint8_t* sample, std::int64_t L, DetectFlags flags) {
    if (Has(flags, DetectFlags::NoSJIS)) return {false, 0};
    return walkCharacters<SjisRules>(sample, L);
}

ScorerResult ScoreEucJp(const std::uint8_t* sample, std::int64_t L, DetectFlags flags) {
    if (Has(flags, DetectFlags::NoEUC)) return {false, 0};
    return walkCharacters<EucRules>(sample, L);
}

ScorerResult ScoreUtf8(const std::uint8_t* sample, std::int64_t L, DetectFlags flags) {
    if (Has(flags, DetectFlags::NoUTF8)) return {false, 0};
    // Whole files are walked too (after an ASCII head), so the common characters go by masks
    // on four bytes at a time; anything else, and the last bytes, take the general walk, which
    // scores them exactly as the first bytes would have been.
    ScorerResult r{true, 0};
    std::int64_t i = 0;
    const std::int64_t n = L + 1;
    while (i + 8 <= n) {
        std::uint32_t w;
        std::memcpy(&w, sample + i, 4);
        if ((w & 0x80u) == 0) {
            i = skipAscii(sample, i + 1, n);
            continue;
        }
        if ((w & 0xC0C0F0u) == 0x8080E0u) {  // lead E0-EF, two following bytes 80-BF
            r.score += 3;
            i += 3;
        } else if ((w & 0xC0E0u) == 0x80C0u) {  // lead C0-DF, one following byte
            r.score += 2;
            i += 2;
        } else if ((w & 0xC0C0C0F8u) == 0x808080F0u) {  // lead F0-F7, three following bytes
            r.score += 4;
            i += 4;
        } else {
            break;
        }
    }
    return walkCharacters<Utf8Rules>(sample, L, i, r);
}

// The '+' that opens a run scores like any base64 character; '-' closes a run and scores
// nothing; a '+' inside a run is just base64. A run still open at the end is fine.
ScorerResult ScoreUtf7(const std::uint8_t* sample, std::int64_t L, DetectFlags flags) {
    if (Has(flags, DetectFlags::NoUTF7)) return {false, 0};
    ScorerResult r{true, 0};
    bool inRun = false;
    for (std::int64_t i = 0; i <= L; ++i) {
        const std::uint8_t b = sample[i];
        if (b >= 0x80 || IsUtf7Excluded(b)) {
            r.valid = false;
            return r;
        }
        if (b == '+' && !inRun) inRun = true;
        else if (b == '-' && inRun) inRun = false;
        if (inRun) {
            if (!IsBase64Char(b)) {
                r.valid = false;
                return r;
            }
            r.score += 2;
        }
    }
    return r;
}

}  // namespace kiv
