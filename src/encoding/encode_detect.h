// EncodeDetect: guesses a file's encoding from its first bytes, before it is read into the
// grid. Byte-order marks first, then ISO-2022-JP escape sequences, then four scorers
// (Shift_JIS, EUC-JP, UTF-8, UTF-7) whose scores are compared strictly.
//
// Every step takes the sample and L, the index of its LAST byte (length - 1), and reads no
// byte outside 0..L; a negative L is an empty sample. Everything here is pure computation
// over bytes in memory: no files, no locale, no code pages, no allocation in the scorers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "encoding/text_encoding.h"

namespace kiv {

enum class DetectedEncoding : int {
    Unknown = -1,  // empty sample, or no scorer won
    SJIS = 0,      // Shift_JIS, by scoring
    EUC = 1,       // EUC-JP, by scoring
    JIS = 2,       // ISO-2022-JP, by an escape sequence
    UTF16LE = 3,   // mark FF FE
    UTF16BE = 4,   // mark FE FF
    UTF8 = 5,      // UTF-8 without mark, by scoring
    UTF8BOM = 6,   // mark EF BB BF
    UTF32LE = 7,   // mark FF FE 00 00
    UTF32BE = 8,   // mark 00 00 FE FF
    UTF7 = 9,      // UTF-7, by scoring
};

// Each set bit switches one step off; the editor always passes None. Bits 0x40 and 0x80 mean
// nothing.
enum class DetectFlags : std::uint8_t {
    None = 0,
    NoSJIS = 0x01,  // ScoreShiftJis: invalid, score 0
    NoEUC = 0x02,   // ScoreEucJp: invalid, score 0
    NoUTF8 = 0x04,  // ScoreUtf8: invalid, score 0
    NoJIS = 0x08,   // HasJisEscape: false
    NoBOM = 0x10,   // DetectBom: no mark
    NoUTF7 = 0x20,  // ScoreUtf7: invalid, score 0
};
constexpr DetectFlags operator|(DetectFlags a, DetectFlags b) {
    return static_cast<DetectFlags>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
}
constexpr DetectFlags operator&(DetectFlags a, DetectFlags b) {
    return static_cast<DetectFlags>(static_cast<std::uint8_t>(a) & static_cast<std::uint8_t>(b));
}
constexpr DetectFlags operator~(DetectFlags a) { return static_cast<DetectFlags>(~static_cast<std::uint8_t>(a)); }
// `flag` is among `flags`.
constexpr bool Has(DetectFlags flags, DetectFlags flag) { return (flags & flag) != DetectFlags::None; }

// valid: the walk reached the end of the sample. score: gathered up to the end, or up to the
// byte that did not fit (the decision compares that partial score too). 64 bits hold twice
// any sample size.
struct ScorerResult {
    bool valid = false;
    std::uint64_t score = 0;
    friend bool operator==(const ScorerResult&, const ScorerResult&) = default;
};

// The class of a byte at the start of a character; a lead's value is its character's length.
enum class ByteClass : std::uint8_t {
    Invalid = 0,  // cannot start a character
    Single = 1,
    Lead2 = 2,
    Lead3 = 3,
    Lead4 = 4,
};

ByteClass SjisLeadClass(std::uint8_t b);
ByteClass EucLeadClass(std::uint8_t b);
ByteClass Utf8LeadClass(std::uint8_t b);
bool IsUtf8Trail(std::uint8_t b);     // 80-BF
bool IsUtf7Excluded(std::uint8_t b);  // printable ASCII a UTF-7 text never holds directly
bool IsBase64Char(std::uint8_t b);    // A-Z a-z 0-9 + /

ScorerResult ScoreShiftJis(const std::uint8_t* sample, std::int64_t L, DetectFlags flags);
ScorerResult ScoreEucJp(const std::uint8_t* sample, std::int64_t L, DetectFlags flags);
ScorerResult ScoreUtf8(const std::uint8_t* sample, std::int64_t L, DetectFlags flags);
ScorerResult ScoreUtf7(const std::uint8_t* sample, std::int64_t L, DetectFlags flags);

// DetectedEncoding::UTF8BOM, DetectedEncoding::UTF16LE, DetectedEncoding::UTF16BE, DetectedEncoding::UTF32LE, DetectedEncoding::UTF32BE, or DetectedEncoding::Unknown for no mark.
DetectedEncoding DetectBom(const std::uint8_t* sample, std::int64_t L, DetectFlags flags);
// True when an ISO-2022-JP escape sequence lies wholly in the sample with no byte of 0x80 or
// above before it.
bool HasJisEscape(const std::uint8_t* sample, std::int64_t L, DetectFlags flags);

// The decision: empty -> DetectedEncoding::Unknown, mark, escape, then the strict comparison of the four scores.
DetectedEncoding DetectBufferEncoding(const std::uint8_t* sample, std::int64_t L, DetectFlags flags);

// The verdict on the first `maximum` bytes when 0 < maximum <= size, else on all of them (at
// most 2^31 - 1); no bytes give DetectedEncoding::Unknown.
DetectedEncoding DetectSampleEncoding(std::span<const std::uint8_t> bytes, std::int32_t maximum, DetectFlags flags);

// DetectedEncoding::JIS -> JIS, DetectedEncoding::EUC -> EUC, DetectedEncoding::UTF8 and DetectedEncoding::UTF8BOM -> UTF8, everything else -> SJIS.
TextEncoding EncodingFromDetection(DetectedEncoding d);

// EncodingFromDetection of the detector's verdict on the whole of `text` (L = last index),
// without walking what cannot change that encoding.
TextEncoding EncodingOfWholeText(const std::uint8_t* text, std::int64_t L);

// How the editor opens a file: the verdict on the first 1,024 bytes, and when that leads to
// SJIS (it may have seen only an ASCII head), the verdict on the whole file.
struct FileEncoding {
    DetectedEncoding sample = DetectedEncoding::Unknown;  // the verdict on the first 1,024 bytes
    TextEncoding encoding = TextEncoding::SJIS;           // what the file is read with
};

// The size of the sample the editor judges a file by.
inline constexpr std::size_t kEditorSampleSize = 1024;

// The first step: the verdict on the sample, the first kEditorSampleSize bytes of the text (all
// of it when shorter).
FileEncoding JudgeSample(std::span<const std::uint8_t> sample);
// Whether the rest of a text of `size` bytes can still change what JudgeSample chose: only
// when the sample is not all of it and its verdict leads to SJIS by the scores (Shift_JIS,
// UTF-7 or none won); a mark, an escape or another encoding's score decides for good.
bool RestMayDecide(const FileEncoding& judged, std::uint64_t size);
// True when `prefix` already fails every scorer but Shift_JIS and holds no escape: a scorer
// that fails on a prefix fails on the whole text at the same byte, so the text is SJIS
// without reading on. A Shift_JIS file is decided so on its first few Japanese characters.
bool OnlyShiftJisRemains(std::span<const std::uint8_t> prefix);
// The whole judgement of a text in memory: JudgeSample, then, where RestMayDecide,
// EncodingOfWholeText.
FileEncoding JudgeEncoding(std::span<const std::uint8_t> text);

// "UTF16LE", "UTF16BE", "UTF32LE" or "UTF32BE" for a verdict that is one of those marks (such a
// file is read in the mark's encoding, whatever encoding was chosen); nullptr otherwise.
const char* MarkedEncodingName(DetectedEncoding d);

// "deUTF8BOM", ...; a value outside the enum gives "deUnknown".
const char* DetectedEncodingName(DetectedEncoding d);

}  // namespace kiv
