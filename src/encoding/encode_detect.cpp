// The decision over a sample, the mark and escape tests, and sampling a stream or a file.
#include "encoding/encode_detect.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

#include "common/error.h"
#include "common/file_io.h"
#include "common/huge_buffer.h"

namespace kiv {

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
    if (length >= 3 && s[0] == 0xEF && s[1] == 0xBB && s[2] == 0xBF) return DetectedEncoding::UTF8BOM;
    return DetectedEncoding::Unknown;
}

bool HasJisEscape(const std::uint8_t* s, std::int64_t L, DetectFlags flags) {
    if (Has(flags, DetectFlags::NoJIS)) return false;
    for (std::int64_t i = 0; i <= L; ++i) {
        if (s[i] >= 0x80) return false;  // an 8-bit byte first: not a 7-bit JIS text
        if (s[i] != 0x1B) continue;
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
    const std::uint64_t S = s.score, E = e.score, U8 = u8.score, U7 = u7.score;
    if (E > S && E > U8 && E > U7 && e.valid) return DetectedEncoding::EUC;
    if (S > E && S > U8 && S > U7 && s.valid) return DetectedEncoding::SJIS;
    if (U8 > E && U8 > S && U8 > U7 && u8.valid) return DetectedEncoding::UTF8;
    if (U7 > E && U7 > S && U7 > U8 && u7.valid) return DetectedEncoding::UTF7;
    return DetectedEncoding::Unknown;
}
}  // namespace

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
    return EncodingFromDetection(decideByScores(ScoreShiftJis(text, L, kEveryStep), e, u8, u7));
}

DetectedEncoding DetectStreamEncoding(ByteStream& stream, std::int32_t maximum, DetectFlags flags) {
    const std::int64_t size = stream.Size();
    if (size <= 0) return DetectedEncoding::Unknown;
    stream.Seek(0);
    std::int64_t n;
    if (maximum > 0 && maximum <= size) n = maximum;
    else n = size < std::numeric_limits<std::int32_t>::max() ? size : std::numeric_limits<std::int32_t>::max();

    const auto count = static_cast<std::size_t>(n);
    std::unique_ptr<std::uint8_t[]> sample(new std::uint8_t[count]);
    std::size_t got = 0;
    while (got < count) {
        const std::size_t r = stream.Read(sample.get() + got, count - got);
        if (r == 0) stream.ThrowReadError();
        got += r;
    }
    return DetectBufferEncoding(sample.get(), n - 1, flags);
}

DetectedEncoding DetectFileEncoding(const std::string& path) {
    FileByteStream file(path);
    return DetectStreamEncoding(file, 1024, kEveryStep);
}

FileEncoding JudgeFileEncoding(const std::string& path) {
    FileByteStream file(path);
    FileEncoding result;
    result.sample = DetectStreamEncoding(file, 1024, kEveryStep);
    result.encoding = EncodingFromDetection(result.sample);
    const bool scoredSjis = result.sample == DetectedEncoding::SJIS || result.sample == DetectedEncoding::Unknown ||
                            result.sample == DetectedEncoding::UTF7;
    if (!scoredSjis) return result;  // a mark, an escape or another encoding's score already decided
    // The sample may be an ASCII head of a UTF-8, EUC-JP or ISO-2022-JP file, or cut a
    // character: the whole file decides.
    const std::int64_t size = file.Size();
    if (size <= 1024) return result;
    // A scorer that fails on a prefix fails on the whole text at the same byte, so a prefix in
    // which every scorer but Shift_JIS fails settles it: a Shift_JIS file is decided here, on
    // its first few Japanese characters, without reading the rest.
    constexpr std::int64_t kPrefix = 1 << 20;
    const std::int64_t prefix = std::min(size, kPrefix);
    void* map = ::mmap(nullptr, static_cast<std::size_t>(prefix), PROT_READ, MAP_PRIVATE, file.Descriptor(), 0);
    if (map == MAP_FAILED) return result;  // not a regular file: the sample is all there is
    const auto* head = static_cast<const std::uint8_t*>(map);
    const std::int64_t last = prefix - 1;
    const bool settled = !HasJisEscape(head, last, kEveryStep) && !ScoreEucJp(head, last, kEveryStep).valid &&
                         !ScoreUtf8(head, last, kEveryStep).valid && !ScoreUtf7(head, last, kEveryStep).valid;
    if (!settled && prefix == size) result.encoding = EncodingOfWholeText(head, prefix - 1);
    ::munmap(map, static_cast<std::size_t>(prefix));
    if (settled || prefix == size) return result;
    // Read whole into huge pages: several times faster to walk than a mapping of the file.
    HugeVector<std::uint8_t> bytes;
    bytes.resize(static_cast<std::size_t>(size));
    file.Seek(0);
    std::size_t got = 0;
    while (got < bytes.size()) {
        const std::size_t n = file.Read(bytes.data() + got, bytes.size() - got);
        if (n == 0) break;  // the file shrank: judge what is there
        got += n;
    }
    if (got == 0) return result;
    result.encoding = EncodingOfWholeText(bytes.data(), static_cast<std::int64_t>(got) - 1);
    return result;
}

TextEncoding EncodingFromDetection(DetectedEncoding d) {
    switch (d) {
        case DetectedEncoding::JIS: return TextEncoding::JIS;
        case DetectedEncoding::EUC: return TextEncoding::EUC;
        case DetectedEncoding::UTF8:
        case DetectedEncoding::UTF8BOM: return TextEncoding::UTF8;
        default: return TextEncoding::SJIS;
    }
}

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

// ---- streams ----

FileByteStream::FileByteStream(const std::string& path) : path_(path), file_(path) {}

std::int64_t FileByteStream::Size() { return static_cast<std::int64_t>(file_.size()); }

void FileByteStream::Seek(std::int64_t position) { position_ = position; }

std::size_t FileByteStream::Read(std::uint8_t* dst, std::size_t count) {
    const std::size_t n = file_.readAt(static_cast<std::uint64_t>(position_), {dst, count});
    position_ += static_cast<std::int64_t>(n);
    return n;
}

void FileByteStream::ThrowReadError() {
    // A file that shrank under us ends early without an errno of its own; any other failure
    // of the read raised the open error already.
    ThrowOpenError(path_, EIO);
}

MemoryByteStream::MemoryByteStream(const std::uint8_t* data, std::size_t size)
    : MemoryByteStream(data, size, static_cast<std::int64_t>(size)) {}

MemoryByteStream::MemoryByteStream(const std::uint8_t* data, std::size_t size, std::int64_t claimedSize)
    : data_(data), size_(size), claimedSize_(claimedSize) {}

std::size_t MemoryByteStream::Read(std::uint8_t* dst, std::size_t count) {
    if (position_ < 0 || static_cast<std::uint64_t>(position_) >= size_) return 0;
    const std::size_t at = static_cast<std::size_t>(position_);
    const std::size_t n = count < size_ - at ? count : size_ - at;
    std::memcpy(dst, data_ + at, n);
    position_ += static_cast<std::int64_t>(n);
    return n;
}

void MemoryByteStream::ThrowReadError() { throw KivError(kMsgStreamRead); }

}  // namespace kiv
