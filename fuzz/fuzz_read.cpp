// Any file bytes, in any of the four encodings with either separator: decoding and splitting
// never crash; what is read writes back and reads again to the same cells.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <vector>

#include <unicode/ucnv.h>

#include "common/error.h"
#include "csv/codec.h"
#include "csv/csv_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    auto encoding = static_cast<kiv::TextEncoding>(data[0] & 3);
    char16_t sep = (data[0] & 4) ? u'\t' : u',';
    char16_t quote = (data[0] & 8) ? u'"' : 0;
    kiv::PackedRows rows;
    try {
        kiv::CodecFor(encoding).decode({data + 1, size - 1}, rows.text);
    } catch (const kiv::KivError&) {
        return 0;  // ill-formed UTF-8, or bytes that hold no character
    }
    std::u16string text(rows.text.data(), rows.text.size());
    kiv::SplitCsvInPlace(rows, sep);
    kiv::Document doc;
    doc.ReplaceContent(std::move(rows));
    doc.NumberHeaders();
    // Cells without line breaks (all of them: lines are split first) survive a write and a read.
    kiv::HugeVector<char16_t> joined;
    kiv::JoinCsv(doc, sep, quote, joined);
    auto back = kiv::SplitCsvText({joined.data(), joined.size()}, sep);
    if (static_cast<int>(back.size()) != doc.RowCount() - 1) std::abort();
    for (std::size_t r = 0; r < back.size(); ++r)
        for (int c = 1; c < doc.ColCount(); ++c) {
            std::u16string_view want = doc.DataCell(c, static_cast<int>(r) + 1);
            std::u16string_view got = static_cast<std::size_t>(c) <= back[r].size() ? std::u16string_view(back[r][c - 1]) : std::u16string_view();
            if (want != got) std::abort();
        }
    std::string bytes = kiv::CodecFor(encoding).encodeWithSubstitution(text);
    (void)bytes;

    // Shift_JIS read in pieces through the fast tables is exactly one call of ICU's converter.
    if (encoding == kiv::TextEncoding::SJIS) {
        UErrorCode err = U_ZERO_ERROR;
        UConverter* icu = ucnv_open("windows-932", &err);
        std::vector<UChar> want(size * 2 + 8);
        int32_t n = ucnv_toUChars(icu, want.data(), static_cast<int32_t>(want.size()),
                                  reinterpret_cast<const char*>(data + 1), static_cast<int32_t>(size - 1), &err);
        ucnv_close(icu);
        kiv::TextDecoder decoder(encoding);
        kiv::HugeVector<char16_t> got;
        std::size_t piece = 1 + (data[0] >> 4);
        for (std::size_t at = 1; at < size; at += piece)
            decoder.decode({data + at, std::min(piece, size - at)}, got, false);
        decoder.decode({}, got, true);
        if (got.size() != static_cast<std::size_t>(n) || !std::equal(got.begin(), got.end(), want.begin())) std::abort();
    }
    return 0;
}
