// The decision over a sample, the mark and escape tests, and the editor's judgement of a text.
#include "encoding/encode_detect.h"

#include <algorithm>
#include <limits>

namespace kiv {

// Only the first four bytes are looked at, and only as far as L + 1 bytes exist; with the NoBOM
// flag no byte is read at all.
DetectedEncoding DetectBom(const std::uint8_t* s, std::int64_t L, DetectFlags flags) {
    if (Has(flags, DetectFlags::NoBOM)) return DetectedEncoding::Unknown;
    const std::int64_t length = L + 1;
    // The 4-byte marks first: FF FE 00 00 would otherwise read as UTF-16 LE.
    if (length >= 4) {
        if (s[0] == 0xFF && s[1] == 0xFE && s[2] == 0x00 && s[3] == 0x00) return DetectedEncoding::UTF32LE;
        if (s[0] == 0x00 && s[1] == 0x00 && s[2] == 0xFE && s[3] == 0xFF) return DetectedEncoding::UTF32BE;
    }
    if (length >= 2) {
        if (s[0] == 0xFF && s[1] == 0xFE) return DetectedEncoding::UTF16LE;
        if (s[0] == 0xFE && s[1] == 0xFF) return DetectedEncoding::UTF16BE;
    }
    // EF BB BF needs all three bytes, so a sample of just EF BB gives Unknown and is left to the
    // scorers.
    if (length >= 3 && s[0] == 0xEF && s[1] == 0xBB && s[2] == 0xBF) return DetectedEncoding::UTF8BOM;
    return DetectedEncoding::Unknown;
}

bool HasJisEscape(const std::uint8_t* s, std::int64_t L, DetectFlags flags) {
    if (Has(flags, DetectFlags::NoJIS)) return false;
    // A byte of 0x80 or above ends the search at once, so an escape after any 8-bit byte is never
    // seen.
    for (std::int64_t i = 0; i <= L; ++i) {
        if (s[i] >= 0x80) return false;  // an 8-bit byte first: not a 7-bit JIS text
        if (s[i] != 0x1B) continue;
        // Each form matches only when all of its bytes lie at or before L: with ESC ( at the last
        // two indexes, i + 2 exceeds L and nothing matches.
        if (i + 2 <= L) {
            const std::uint8_t a = s[i + 1], b = s[i + 2];
            if (a == 0x28 && (b == 0x42 || b == 0x4A || b == 0x49)) return true;  // ESC ( B/J/I
            if (a == 0x24 && (b == 0x40 || b == 0x42)) return true;               // ESC $ @/B
        }
        if (i + 3 <= L && s[i + 1] == 0x24 && s[i + 2] == 0x28 && s[i + 3] == 0x44) return true;  // ESC $ ( D
        if (i + 5 <= L && s[i + 1] == 0x26 && s[i + 2] == 0x40 && s[i + 3] == 0x1B && s[i + 4] == 0x24 &&
            s[i + 5] == 0x42)
            return true;  // ESC & @ ESC $ B
    }
    return false;
}

namespace {
// Invalid scorers keep their partial scores here: a winner must beat those too.
DetectedEncoding decideByScores(const ScorerResult& s, const ScorerResult& e, const ScorerResult& u8,
                                const ScorerResult& u7) {
    // Each winner must be strictly above all three other scores, so a tie yields Unknown: S = 10
    // and E = 10 gives neither. An invalid scorer can still block: E = 12 (invalid) against S = 10
    // (valid) gives Unknown. At most one test can pass, so the order of the four tests changes
    // nothing.
    const std::uint64_t S = s.score, E = e.score, U8 = u8.score, U7 = u7.score;
    if (E > S && E > U8 && E > U7 && e.valid) return DetectedEncoding::EUC;
    if (S > E && S > U8 && S > U7 && s.valid) return DetectedEncoding::SJIS;
    if (U8 > E && U8 > S && U8 > U7 && u8.valid) return DetectedEncoding::UTF8;
    if (U7 > E && U7 > S && U7 > U8 && u7.valid) return DetectedEncoding::UTF7;
    return DetectedEncoding::Unknown;
}
}  // namespace

// L = -1 is the empty sample; a mark is tried before an escape, and the scorers run only when
// neither decides.
DetectedEncoding DetectBufferEncoding(const std::uint8_t* sample, std::int64_t L, DetectFlags flags) {
    if (L + 1 <= 0) return DetectedEncoding::Unknown;
    if (DetectedEncoding bom = DetectBom(sample, L, flags); bom != DetectedEncoding::Unknown) return bom;
    if (HasJisEscape(sample, L, flags)) return DetectedEncoding::JIS;
    return decideByScores(ScoreShiftJis(sample, L, flags), ScoreEucJp(sample, L, flags), ScoreUtf8(sample, L, flags),
                          ScoreUtf7(sample, L, flags));
}

namespace {
// What the editor asks for: no step switched off.
constexpr DetectFlags kEveryStep = DetectFlags::None;
}  // namespace

TextEncoding EncodingOfWholeText(const std::uint8_t* text, std::int64_t L) {
    // Empty text gives SJIS directly, the same result EncodingFromDetection gives for Unknown.
    if (L + 1 <= 0) return TextEncoding::SJIS;
    if (DetectedEncoding bom = DetectBom(text, L, kEveryStep); bom != DetectedEncoding::Unknown)
        return EncodingFromDetection(bom);
    if (HasJisEscape(text, L, kEveryStep)) return TextEncoding::JIS;
    const ScorerResult e = ScoreEucJp(text, L, kEveryStep), u8 = ScoreUtf8(text, L, kEveryStep),
                       u7 = ScoreUtf7(text, L, kEveryStep);
    // Every verdict but Shift_JIS needs its scorer valid to the end; once none is, the answer
    // is SJIS whatever Shift_JIS scores. A real Shift_JIS file gets here within its first
    // Japanese characters, so only the other encodings' files are walked whole.
    if (!e.valid && !u8.valid && !u7.valid) return TextEncoding::SJIS;
    // Reached only when at least one other scorer stayed valid; Shift_JIS is scored last so that
    // it is skipped when the test above already answers.
    return EncodingFromDetection(decideByScores(ScoreShiftJis(text, L, kEveryStep), e, u8, u7));
}

// A maximum of zero or less, or one above the size, means the whole span; size 500 with maximum
// 1024 gives n = 500 and L = 499, and size 0 gives L = -1, hence Unknown.
DetectedEncoding DetectSampleEncoding(std::span<const std::uint8_t> bytes, std::int32_t maximum, DetectFlags flags) {
    const std::size_t size = bytes.size();
    std::size_t n;
    if (maximum > 0 && static_cast<std::size_t>(maximum) <= size) n = static_cast<std::size_t>(maximum);
    else n = std::min<std::size_t>(size, std::numeric_limits<std::int32_t>::max());
    return DetectBufferEncoding(bytes.data(), static_cast<std::int64_t>(n) - 1, flags);
}

FileEncoding JudgeSample(std::span<const std::uint8_t> sample) {
    FileEncoding result;
    // The editor's 1,024 is the maximum, so a longer span is judged on its first 1,024 bytes only.
    result.sample = DetectSampleEncoding(sample, static_cast<std::int32_t>(kEditorSampleSize), kEveryStep);
    result.encoding = EncodingFromDetection(result.sample);
    return result;
}

// UTF-16 and UTF-32 marks also map to SJIS, but a mark is final, so only the three scoring
// verdicts count; a text of exactly 1,024 bytes was wholly sampled and is not judged again.
bool RestMayDecide(const FileEncoding& judged, std::uint64_t size) {
    const bool scoredSjis = judged.sample == DetectedEncoding::SJIS || judged.sample == DetectedEncoding::Unknown ||
                            judged.sample == DetectedEncoding::UTF7;
    return scoredSjis && size > kEditorSampleSize;
}

// An empty prefix gives false: every scorer is valid over no bytes at all.
bool OnlyShiftJisRemains(std::span<const std::uint8_t> prefix) {
    const std::uint8_t* head = prefix.data();
    const auto last = static_cast<std::int64_t>(prefix.size()) - 1;
    return !HasJisEscape(head, last, kEveryStep) && !ScoreEucJp(head, last, kEveryStep).valid &&
           !ScoreUtf8(head, last, kEveryStep).valid && !ScoreUtf7(head, last, kEveryStep).valid;
}

// result.sample keeps the sample's verdict even when the whole-text judgement replaces
// result.encoding.
FileEncoding JudgeEncoding(std::span<const std::uint8_t> text) {
    FileEncoding result = JudgeSample(text);
    if (RestMayDecide(result, text.size()))
        result.encoding = EncodingOfWholeText(text.data(), static_cast<std::int64_t>(text.size()) - 1);
    return result;
}

// Unknown, UTF-7 and every mark other than UTF-8's fall to SJIS.
TextEncoding EncodingFromDetection(DetectedEncoding d) {
    switch (d) {
        case DetectedEncoding::JIS: return TextEncoding::JIS;
        case DetectedEncoding::EUC: return TextEncoding::EUC;
        case DetectedEncoding::UTF8:
        case DetectedEncoding::UTF8BOM: return TextEncoding::UTF8;
        default: return TextEncoding::SJIS;
    }
}

// Callers use a non-null name to read the file in the mark's encoding in place of the
// TextEncoding.
const char* MarkedEncodingName(DetectedEncoding d) {
    switch (d) {
        case DetectedEncoding::UTF16LE: return "UTF16LE";
        case DetectedEncoding::UTF16BE: return "UTF16BE";
        case DetectedEncoding::UTF32LE: return "UTF32LE";
        case DetectedEncoding::UTF32BE: return "UTF32BE";
        default: return nullptr;
    }
}

const char* DetectedEncodingName(DetectedEncoding d) {
    switch (d) {
        case DetectedEncoding::SJIS: return "deSJIS";
        case DetectedEncoding::EUC: return "deEUC";
        case DetectedEncoding::JIS: return "deJIS";
        case DetectedEncoding::UTF16LE: return "deUTF16LE";
        case DetectedEncoding::UTF16BE: return "deUTF16BE";
        case DetectedEncoding::UTF8: return "deUTF8";
        case DetectedEncoding::UTF8BOM: return "deUTF8BOM";
        case DetectedEncoding::UTF32LE: return "deUTF32LE";
        case DetectedEncoding::UTF32BE: return "deUTF32BE";
        case DetectedEncoding::UTF7: return "deUTF7";
        default: return "deUnknown";
    }
}

}  // namespace kiv
