// UTF8 reads and writes exactly as ICU's UTF-8 converter does, on any input:
//  - any bytes, handed over in pieces cut anywhere (inside a sequence too), read as ICU's
//    strict converter reads them whole: the same text, or the mapping error wherever ICU
//    stops; a UTF-8 mark at the start is skipped first, and input that gives no character
//    at all fails, as the reader always did;
//  - any UTF-16 units, in pieces cut anywhere (between the two halves of a pair too), write
//    as ICU's converter writes them whole, an unpaired surrogate as its substitute.
//
// Input: byte 0 seeds the piece sizes; the rest = bytes to read, and the same bytes as
// UTF-16LE units to write.
#include <unicode/ucnv.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/error.h"
#include "encoding/codec.h"
#include "fuzz_check.h"

namespace {

using namespace kiv;
using fuzz::check;

struct Closer {
    void operator()(UConverter* c) const { ucnv_close(c); }
};

std::unique_ptr<UConverter, Closer> icuUtf8(bool stopOnErrors) {
    UErrorCode err = U_ZERO_ERROR;
    std::unique_ptr<UConverter, Closer> cnv(ucnv_open("UTF-8", &err));
    check(U_SUCCESS(err), "ICU has no UTF-8 converter");
    if (stopOnErrors) ucnv_setToUCallBack(cnv.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    check(U_SUCCESS(err), "ICU refused the stopping callback");
    return cnv;
}

// What the reader gave before: the mark skipped, then one strict ICU call over the rest.
std::optional<std::u16string> icuRead(std::string_view bytes) {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    auto cnv = icuUtf8(true);
    std::u16string out(bytes.size() + 16, u'\0');
    char16_t* target = out.data();
    const char* src = bytes.data();
    UErrorCode err = U_ZERO_ERROR;
    ucnv_toUnicode(cnv.get(), &target, out.data() + out.size(), &src, bytes.data() + bytes.size(), nullptr, true, &err);
    if (U_FAILURE(err)) return std::nullopt;
    out.resize(static_cast<std::size_t>(target - out.data()));
    if (!bytes.empty() && out.empty()) return std::nullopt;
    return out;
}

std::string icuWrite(std::u16string_view text) {
    auto cnv = icuUtf8(false);
    std::string out(3 * text.size() + 16, '\0');
    char* target = out.data();
    const char16_t* src = text.data();
    UErrorCode err = U_ZERO_ERROR;
    ucnv_fromUnicode(cnv.get(), &target, out.data() + out.size(), &src, text.data() + text.size(), nullptr, true, &err);
    check(U_SUCCESS(err), "ICU failed to write UTF-8");
    out.resize(static_cast<std::size_t>(target - out.data()));
    return out;
}

// Piece sizes from a seed: mostly a few units, at times none, now and then a long one, so
// cuts fall inside sequences and pairs and the sixteen-byte steps still run.
class Cuts {
public:
    explicit Cuts(std::uint8_t seed) : state_(seed * 2654435761u + 1) {}
    std::size_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_ % 8 == 0 ? state_ >> 3 & 63 : state_ % 5;
    }

private:
    std::uint32_t state_;
};

std::optional<std::u16string> readInPieces(std::string_view bytes, Cuts cuts) {
    TextDecoder decoder(TextEncoding::UTF8);
    HugeVector<char16_t> out;
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    try {
        std::size_t at = 0;
        while (at < bytes.size()) {
            const std::size_t n = std::min(cuts.next(), bytes.size() - at);
            decoder.decode({p + at, n}, out, false);
            at += n;
        }
        decoder.decode({}, out, true);
    } catch (const KivError& e) {
        check(std::string(e.what()) == kMsgNoMapping, "a UTF8 read failed with another message");
        return std::nullopt;
    }
    return std::u16string(out.data(), out.size());
}

std::optional<std::u16string> readWhole(std::string_view bytes) {
    try {
        return CodecFor(TextEncoding::UTF8).decode(bytes);
    } catch (const KivError& e) {
        check(std::string(e.what()) == kMsgNoMapping, "a UTF8 read failed with another message");
        return std::nullopt;
    }
}

std::string writeInPieces(std::u16string_view text, Cuts cuts) {
    TextEncoder encoder(TextEncoding::UTF8);
    HugeVector<char> out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t n = std::min(cuts.next(), text.size() - at);
        encoder.encode(text.substr(at, n), out, false);
        at += n;
    }
    encoder.encode({}, out, true);
    return std::string(out.data(), out.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const Cuts cuts(data[0]);
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    // A UTF-16 or UTF-32 mark hands the file to another decoder, the same one as before.
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    if (!MarkOfBytes({p, std::min<std::size_t>(bytes.size(), 4)})) {
        const std::optional<std::u16string> expected = icuRead(bytes);
        check(readWhole(bytes) == expected, "UTF8 reads other than ICU's strict converter");
        check(readInPieces(bytes, cuts) == expected, "UTF8 read in pieces differs from ICU's whole read");
    }

    std::u16string units;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        units += static_cast<char16_t>(static_cast<std::uint8_t>(bytes[i]) | static_cast<std::uint8_t>(bytes[i + 1]) << 8);
    const std::string expected = icuWrite(units);
    check(CodecFor(TextEncoding::UTF8).encodeWithSubstitution(units) == expected, "UTF8 writes other than ICU");
    check(writeInPieces(units, cuts) == expected, "UTF8 written in pieces differs from ICU's whole write");
    return 0;
}
