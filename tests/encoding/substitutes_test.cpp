// The U+FFFD that Shift_JIS, EUC-JP, ISO-2022-JP and UTF-16 write for undefined or cut-off bytes are
// counted, and the first is placed at the offset of its bytes, whatever pieces the input
// comes in.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "encoding/codec.h"
#include "support/encoding_names.h"
#include "support/hex_text.h"

using kiv::TextEncoding;

namespace {

using kiv::test::FromHex;
using kiv::test::Hex;

using namespace kiv::test::encodings;

struct Decoded {
    std::u16string text;
    kiv::Substitutions substitutions;
};

// `bytes` handed over `piece` bytes at a time (all at once for 0); `last` ends the input.
Decoded decode(TextEncoding e, const std::string& bytes, std::size_t piece = 0, bool last = true) {
    kiv::TextDecoder decoder(e);
    kiv::HugeVector<char16_t> out;
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const std::size_t step = piece == 0 ? std::max<std::size_t>(bytes.size(), 1) : piece;
    for (std::size_t at = 0; at < bytes.size(); at += step)
        decoder.decode({p + at, std::min(step, bytes.size() - at)}, out, false);
    if (last) decoder.decode({}, out, true);
    return {std::u16string(out.data(), out.size()), decoder.substitutions()};
}

struct Case {
    const char* name;
    TextEncoding encoding;
    const char* bytes;  // hex
    std::uint64_t count, firstOffset;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Substitutes : public ::testing::TestWithParam<Case> {};

TEST_P(Substitutes, AreCountedAndTheFirstIsPlaced) {
    const Case& c = GetParam();
    const std::string bytes = FromHex(c.bytes);
    for (std::size_t piece : {0, 1, 2, 3}) {
        const Decoded d = decode(c.encoding, bytes, piece);
        EXPECT_EQ(d.substitutions.count, c.count) << "pieces of " << piece;
        EXPECT_EQ(d.substitutions.firstOffset, c.count == 0 ? 0 : c.firstOffset) << "pieces of " << piece;
        EXPECT_EQ(d.substitutions.firstLine, 0u);  // the readers count lines
        EXPECT_EQ(static_cast<std::uint64_t>(std::count(d.text.begin(), d.text.end(), u'\uFFFD')), c.count);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Substitutes,
    ::testing::Values(
        // Shift_JIS: the fast tables hand anything undefined to ICU with the rest of its line.
        Case{"sjis_clean_text", S, "82 A0 2C 61 0D 0A 93 FA", 0, 0},
        Case{"sjis_undefined_pair_after_a_line", S, "61 0D 0A 85 40 62", 1, 3},
        Case{"sjis_undefined_pairs", S, "41 85 40 EB 40", 2, 1},
        Case{"sjis_windows_single_bytes_are_characters", S, "41 80 A0 FD", 0, 0},
        Case{"sjis_lead_before_a_line_end", S, "82 A0 81 0A 81 41", 1, 2},
        Case{"sjis_lead_then_a_byte_no_trail", S, "61 EE FD", 1, 1},
        Case{"sjis_lead_cut_by_the_end", S, "61 62 81", 1, 2},
        Case{"sjis_second_line_counts_too", S, "85 40 0A 85 40", 2, 0},
        // EUC-JP: undefined JIS rows, katakana and JIS X 0212 cells, stray bytes.
        Case{"euc_clean_text", E, "A4 A2 8E B1 8F B0 A1 0A", 0, 0},
        Case{"euc_undefined_row", E, "61 A9 A1 62", 1, 1},
        Case{"euc_katakana_with_a_bad_trail", E, "61 8E 20", 1, 1},
        Case{"euc_undefined_jis_x_0212_cell", E, "0A 8F A1 A1 7A", 1, 1},
        Case{"euc_stray_bytes", E, "80 FF A4 A2 FD A1", 3, 0},
        Case{"euc_pair_cut_by_the_end", E, "61 62 A4", 1, 2},
        // ISO-2022-JP: undefined rows, unknown escapes, 8-bit bytes, a pair cut by the end.
        Case{"jis_clean_text", J, "1B 24 42 30 21 1B 28 42 61", 0, 0},
        Case{"jis_undefined_row", J, "78 0D 0A 1B 24 42 29 21 1B 28 42", 1, 6},
        Case{"jis_unknown_escape", J, "61 1B 28 5A 62", 1, 1},
        Case{"jis_eight_bit_byte", J, "61 62 80", 1, 2},
        Case{"jis_row_beyond_92", J, "1B 24 42 7D 21", 1, 3},
        Case{"jis_pair_cut_by_the_end", J, "1B 24 42 30", 1, 3},
        // Strict UTF-8 fails instead of substituting.
        Case{"utf8_counts_none", U, "E3 81 82", 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Behind a UTF-16 or UTF-32 mark, or read as UTF-16: an unpaired surrogate or a unit cut off by
// the end is counted and placed at its bytes (the mark's included); a U+FFFD the file holds is
// text. Its line is counted by units, whose bytes may be those of a line end (上 is 0A 4E).
TEST(Substitutes, OfUtf16AndUtf32AreCountedAndPlacedByTheirUnits) {
    struct UnitCase {
        TextEncoding chosen;
        const char* bytes;
        std::uint64_t count, firstOffset, firstLine;
    };
    const TextEncoding LE = TextEncoding::UTF16LE;
    for (const UnitCase& c : {UnitCase{S, "FF FE 00 D8 61 00", 1, 2, 1}, UnitCase{S, "FF FE FD FF 0A 00", 0, 0, 0},
                              UnitCase{S, "FF FE 0A 4E 0D 00 0A 00 3D D8 00 DE 00 DC 00 DC", 2, 12, 2},
                              UnitCase{S, "FF FE 61 00 0D 00 62", 1, 6, 2}, UnitCase{S, "FE FF D8 00 00 61", 1, 2, 1},
                              UnitCase{LE, "0A 4E 0A 00 00 DC", 1, 4, 2},
                              UnitCase{S, "FF FE 00 00 00 F6 01 00 0A 00 00 00 00 00 11 00", 1, 12, 2}}) {
        for (std::size_t piece : {0, 1, 2, 3}) {
            const Decoded d = decode(c.chosen, FromHex(c.bytes), piece);
            EXPECT_EQ(d.substitutions.count, c.count) << c.bytes << " in pieces of " << piece;
            EXPECT_EQ(d.substitutions.firstOffset, c.firstOffset) << c.bytes << " in pieces of " << piece;
        }
        if (c.count == 0) continue;
        const std::string bytes = FromHex(c.bytes);
        kiv::LineCounter lines(c.chosen, {reinterpret_cast<const std::uint8_t*>(bytes.data()), 4});
        lines.add({reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<std::size_t>(c.firstOffset)});
        EXPECT_EQ(lines.line(), c.firstLine) << c.bytes;
    }
}

// On any bytes: every U+FFFD in the text is counted (none of these code pages has a code for
// it), whatever the pieces; the bytes before the first decode without one, and the first
// cannot be read past by adding three more.
TEST(SubstitutesOnAnyBytes, MatchTheTextAndTheFirstIsWhereItStarts) {
    std::mt19937 rng(22);
    const std::vector<std::string> likely = {
        "\x1B$B", "\x1B(B", "\x1B(I", "\x1B$(D", "\x1B", "\x0E", "\x0F", "\x30\x21", "\x29\x21", "\x7D\x21",
        "\r\n", "\n", "\r", "A", "\xB1", "\x8E\xB1", "\x8E", "\x8F\xB0\xA1", "\x8F\xA1\xA1", "\xA4\xA2", "\xA9\xA1",
        "\x82\xA0", "\x85\x40", "\x81", "\xEE\xFD", "\xFA\x40", "\x80", "\xA0", "\xFD", "\xFF", "\x21"};
    for (auto e : {S, J, E}) {
        for (int round = 0; round < 400; ++round) {
            std::string bytes = "a";  // never a mark
            const std::size_t tokens = rng() % 40;
            for (std::size_t i = 0; i < tokens; ++i) bytes += likely[rng() % likely.size()];
            const Decoded whole = decode(e, bytes);
            const auto marks = static_cast<std::uint64_t>(std::count(whole.text.begin(), whole.text.end(), u'\uFFFD'));
            ASSERT_EQ(whole.substitutions.count, marks) << Hex(bytes);
            const Decoded pieces = decode(e, bytes, 1 + rng() % 5);
            ASSERT_EQ(pieces.substitutions.count, marks) << Hex(bytes);
            ASSERT_EQ(pieces.substitutions.firstOffset, whole.substitutions.firstOffset) << Hex(bytes);
            if (marks == 0) continue;
            const std::size_t first = static_cast<std::size_t>(whole.substitutions.firstOffset);
            ASSERT_LT(first, bytes.size()) << Hex(bytes);
            ASSERT_EQ(decode(e, bytes.substr(0, first)).substitutions.count, 0u) << Hex(bytes);
            ASSERT_GT(decode(e, bytes.substr(0, first + 3)).substitutions.count, 0u) << Hex(bytes);
        }
    }
}

// Line ends counted sixteen bytes at a time must be the ones a byte at a time counts: a CR
// LF cut between pieces or between steps ends one line.
TEST(LineCounter, CountsCrLfCrAndLfInAnyPieces) {
    std::mt19937 rng(23);
    const char likely[] = {'\r', '\n', 'a', '\r', '\n'};
    for (int round = 0; round < 300; ++round) {
        std::string bytes(rng() % (round < 100 ? 40 : 9000), 'a');
        for (char& c : bytes) c = likely[rng() % sizeof likely];
        std::uint64_t want = 1;
        for (std::size_t i = 0; i < bytes.size(); ++i) want += bytes[i] == '\r' || (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r'));
        kiv::LineCounter lines;
        for (std::size_t at = 0; at < bytes.size();) {
            const std::size_t piece = std::min<std::size_t>(bytes.size() - at, 1 + rng() % 40 + (rng() % 2) * (rng() % 6000));
            lines.add({reinterpret_cast<const std::uint8_t*>(bytes.data()) + at, piece});
            at += piece;
        }
        ASSERT_EQ(lines.line(), want) << round;
    }
}

}  // namespace
