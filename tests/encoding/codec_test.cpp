// Test vectors of the four encodings: bytes -> text and text -> bytes, grouped by what they show.
#include <gtest/gtest.h>

#include "common/error.h"
#include "encoding/codec.h"
#include "support/encoding_names.h"
#include "support/hex_text.h"
#include "encoding/cp932_reference.h"

#include <optional>
#include <random>
#include <vector>

using kiv::CodecFor;
using kiv::TextEncoding;

namespace {

using kiv::test::FromHex;
using kiv::test::Hex;
using kiv::test::Units;

// One mapping case. Only the directions whose flag is set are checked, so lossy cases can be
// tested one way. A replacement character, an escape the encoder never writes, or a byte pair
// another pair also decodes to can be read but not written back. A "?" written for an unmappable
// character can be written but not read back as the same character.
struct Vector {
    const char* name;
    TextEncoding encoding;
    const char* bytes;  // hex, "" for none
    std::u16string text;
    bool decodes;       // bytes -> text holds
    bool encodes;       // text -> bytes holds
};

// Lets gtest print a failing parameter as its case name rather than as the struct's raw contents.
std::ostream& operator<<(std::ostream& os, const Vector& v) { return os << v.name; }

class CodecVectors : public ::testing::TestWithParam<Vector> {};

// Decoding is compared as code units and encoding as hex text, so a mismatch shows exactly which
// units or bytes differ.
TEST_P(CodecVectors, MapsBothWays) {
    const Vector& v = GetParam();
    const auto& codec = CodecFor(v.encoding);
    // The first character of the hex field is tested, so an empty field gives an empty byte string
    // without going through FromHex.
    std::string bytes = *v.bytes ? FromHex(v.bytes) : std::string();
    if (v.decodes) {
        EXPECT_EQ(Units(codec.decode(bytes)), Units(v.text));
    }
    if (v.encodes) {
        // encodeWithSubstitution writes "?" for what the encoding has no code for, as the vectors
        // with U+1F600 expecting 3F show.
        EXPECT_EQ(Hex(codec.encodeWithSubstitution(v.text)), Hex(bytes));
    }
}

using namespace kiv::test::encodings;

// S is code page 932. The cases whose decodes flag is set but whose encodes flag is not hold bytes
// the encoder never writes. ED 40 reads as U+7E8A, yet the encoder writes IBM codes, as "FA 40"
// for U+2170 shows. In "85 40 FE 80" the unassigned pair 85 40 gives one U+FFFD, and FE and 80 are
// then read as Windows single bytes. A lead byte followed by CR or DEL yields U+FFFD, and the next
// byte stays its own character.
INSTANTIATE_TEST_SUITE_P(
    Cp932, CodecVectors,
    ::testing::Values(
        // ASCII stays ASCII: backslash and tilde are not yen and overline.
        Vector{"ascii_backslash_is_backslash", S, "5C 7E 41", u"\\~A", true, true},
        // ICU's table swaps these three; here they are ASCII like the rest.
        Vector{"sub_fs_and_del_are_themselves", S, "1A 1C 7F", u"\x1A\x1C\x7F", true, true},
        // The Microsoft variants of the JIS symbols, not plain Shift_JIS's.
        Vector{"wave_dash_is_fullwidth_tilde", S, "81 60", u"\uFF5E", true, true},
        Vector{"minus_is_fullwidth_hyphen_minus", S, "81 7C", u"\uFF0D", true, true},
        Vector{"backslash_is_fullwidth_reverse_solidus", S, "81 5F", u"\uFF3C", true, true},
        // NEC row 13.
        Vector{"circled_one", S, "87 40", u"\u2460", true, true},
        Vector{"numero_sign", S, "87 82", u"\u2116", true, true},
        // IBM extensions, and the NEC-selected copies that decode to the same characters.
        Vector{"small_roman_one_goes_out_as_ibm", S, "FA 40", u"\u2170", true, true},
        Vector{"nec_selected_ibm_kanji_decodes", S, "ED 40", u"\u7E8A", true, false},
        Vector{"taka_with_ladder_roundtrips", S, "FB FC", u"\u9AD9", true, true},
        // Half-width katakana.
        Vector{"halfwidth_a", S, "B1", u"\uFF71", true, true},
        // Undefined on the way in and out: substitution, never failure.
        Vector{"character_outside_932_is_question_mark", S, "3F", u"\U0001F600", false, true},
        // Not written as nothing, as ICU's own substitution does with a default-ignorable one.
        Vector{"zero_width_space_is_question_mark", S, "61 3F 62", u"a\u200Bb", false, true},
        Vector{"inner_byte_order_mark_is_question_mark", S, "61 3F", u"a\uFEFF", false, true},
        Vector{"windows_single_bytes_both_ways", S, "80 A0 FD FE FF", u"\u0080\uF8F0\uF8F1\uF8F2\uF8F3", true, true},
        Vector{"windows_single_bytes_in_a_line_icu_reads", S, "85 40 FE 80", u"\uFFFD\uF8F2\u0080", true, false},
        Vector{"undefined_single_byte_is_replacement", S, "85", u"\uFFFD", true, false},
        Vector{"lead_byte_cut_by_the_end", S, "61 81", u"a\uFFFD", true, false},
        Vector{"lead_byte_cut_by_a_line_end", S, "81 0D 0A", u"\uFFFD\r\n", true, false},
        Vector{"lead_byte_before_del", S, "81 7F", u"\uFFFD\x7F", true, false},
        Vector{"unassigned_pair_is_one_replacement", S, "85 40 41", u"\uFFFDA", true, false},
        Vector{"zero_byte_is_a_character", S, "61 00 62", std::u16string(u"a\0b", 3), true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// J is ISO-2022-JP. Decoding accepts more than the encoder writes: ESC ( J, ESC $ @, ESC ( I,
// shift-out and shift-in, eight-bit katakana and JIS X 0212 are read-only. The encoder writes ESC
// $ B ... ESC ( B and turns half-width katakana into full-width JIS X 0208: U+FF76 U+FF9E becomes
// the two codes 25 2B and 21 2B. A CR LF inside kanji mode does not end the mode: the 30 21 after
// it is still kanji. In "61 1B 24" the cut escape gives U+FFFD and the "$" stays ASCII.
INSTANTIATE_TEST_SUITE_P(
    Iso2022Jp, CodecVectors,
    ::testing::Values(
        Vector{"kanji_between_ascii", J, "61 1B 24 42 34 41 3B 7A 1B 28 42 62", u"a漢字b", true, true},
        Vector{"roman_set_reads_as_ascii", J, "1B 28 4A 61 5C 1B 28 42", u"a\\", true, false},
        Vector{"old_kanji_set_reads", J, "1B 24 40 30 21 1B 28 42", u"亜", true, false},
        Vector{"katakana_set_escape", J, "1B 28 49 31 1B 28 42", u"\uFF71", true, false},
        Vector{"katakana_by_shift_out", J, "0E 31 0F 41", u"\uFF71A", true, false},
        Vector{"eight_bit_katakana", J, "B1", u"\uFF71", true, false},
        Vector{"halfwidth_katakana_goes_out_fullwidth", J, "1B 24 42 25 22 1B 28 42", u"\uFF71", false, true},
        Vector{"voiced_mark_goes_out_spacing", J, "1B 24 42 25 2B 21 2B 1B 28 42", u"\uFF76\uFF9E", false, true},
        Vector{"circled_one_in_row_13", J, "1B 24 42 2D 21 1B 28 42", u"\u2460", true, true},
        Vector{"ibm_extension_in_nec_selected_row", J, "1B 24 42 7C 71 1B 28 42", u"\u2170", true, true},
        Vector{"jis_x_0212_reads", J, "1B 24 28 44 30 21 1B 28 42", u"\u4E02", true, false},
        Vector{"line_break_inside_kanji_mode", J, "1B 24 42 30 21 0D 0A 30 21 1B 28 42", u"亜\r\n亜", true, false},
        Vector{"unknown_character_is_question_mark", J, "3F", u"\U0001F600", false, true},
        Vector{"sub_fs_and_del_are_themselves", J, "1A 1C 7F", u"\x1A\x1C\x7F", true, true},
        Vector{"del_inside_kanji_mode", J, "1B 24 42 30 21 7F 1B 28 42", u"亜\x7F", true, false},
        Vector{"kanji_cut_by_the_end", J, "1B 24 42 30 21 30", u"亜\uFFFD", true, false},
        Vector{"escape_cut_by_the_end", J, "61 1B 24", u"a\uFFFD$", true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// E is EUC-JP: 8E prefixes a half-width katakana and 8F prefixes a three-byte JIS X 0212 code. A
// cut pair "A4" gives one U+FFFD, while the cut three-byte "8F B0" gives two.
INSTANTIATE_TEST_SUITE_P(
    EucJp, CodecVectors,
    ::testing::Values(
        Vector{"hiragana_a", E, "A4 A2", u"あ", true, true},
        Vector{"halfwidth_katakana_via_8e", E, "8E B1", u"\uFF71", true, true},
        Vector{"jis_x_0212_via_8f", E, "8F B0 A1", u"\u4E02", true, true},
        Vector{"circled_one", E, "AD A1", u"\u2460", true, true},
        Vector{"truncated_pair_is_substituted", E, "61 A4", u"a\uFFFD", true, false},
        Vector{"stray_high_byte_is_substituted", E, "80 61", u"\uFFFDa", true, false},
        Vector{"sub_fs_and_del_are_themselves", E, "1A 1C 7F", u"\x1A\x1C\x7F", true, true},
        Vector{"katakana_prefix_cut_by_the_end", E, "61 8E", u"a\uFFFD", true, false},
        Vector{"jis_x_0212_cut_by_the_end", E, "8F B0", u"\uFFFD\uFFFD", true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// U is UTF-8. A leading BOM is dropped on reading and never written. An unpaired surrogate is
// written as EF BF BD, the encoding of U+FFFD. Ill-formed UTF-8 input throws rather than decoding,
// so it is tested in Utf8Strict instead of here.
INSTANTIATE_TEST_SUITE_P(
    Utf8, CodecVectors,
    ::testing::Values(
        Vector{"bom_is_skipped", U, "EF BB BF 61", u"a", true, false},
        Vector{"bom_never_written", U, "61", u"a", false, true},
        Vector{"only_a_bom_is_empty", U, "EF BB BF", u"", true, false},
        Vector{"astral_becomes_surrogate_pair", U, "F0 9F 98 80", u"\U0001F600", true, true},
        Vector{"unpaired_surrogate_goes_out_as_replacement", U, "EF BF BD 61", u"\xD800" u"a", false, true},
        Vector{"sub_fs_and_del_are_themselves", U, "1A 1C 7F", u"\x1A\x1C\x7F", true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A UTF-16 or UTF-32 mark decides the encoding, whichever was chosen; ill-formed units become
// U+FFFD, as in the code pages, since the mark and not the user chose the encoding.
INSTANTIATE_TEST_SUITE_P(
    UnicodeMarks, CodecVectors,
    ::testing::Values(
        Vector{"utf16le_over_sjis", S, "FF FE 41 00 42 30", u"Aあ", true, false},
        Vector{"utf16le_over_utf8", U, "FF FE 41 00", u"A", true, false},
        Vector{"utf16be_over_euc", E, "FE FF 00 41 30 42", u"Aあ", true, false},
        Vector{"utf16be_over_jis", J, "FE FF 00 1B 00 41", u"\x1B" u"A", true, false},
        Vector{"utf32le_before_utf16le", J, "FF FE 00 00 41 00 00 00 00 F6 01 00", u"A\U0001F600", true, false},
        Vector{"utf32be", U, "00 00 FE FF 00 00 00 41", u"A", true, false},
        Vector{"utf16_surrogate_pair", S, "FF FE 3D D8 00 DE", u"\U0001F600", true, false},
        Vector{"utf16_lone_surrogate_is_replacement", S, "FF FE 00 D8 41 00", u"\uFFFDA", true, false},
        Vector{"utf16_odd_byte_at_the_end_is_replacement", S, "FF FE 41 00 42", u"A\uFFFD", true, false},
        Vector{"utf32_beyond_unicode_is_replacement", S, "FF FE 00 00 00 00 11 00 41 00 00 00", u"\uFFFDA", true, false},
        Vector{"utf32_cut_unit_is_replacement", E, "00 00 FE FF 00 00", u"\uFFFD", true, false},
        Vector{"mark_alone_is_empty", S, "FF FE", u"", true, false},
        Vector{"second_mark_is_a_character", S, "FF FE FF FE 41 00", u"\uFEFFA", true, false},
        Vector{"mark_counts_only_at_the_start", S, "41 FF FE", u"A\uF8F3\uF8F2", true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// MarkOfBytes looks only at the first bytes. "FF FE 00" is still UTF-16LE because three bytes
// cannot hold a UTF-32 mark, while "FF FE 00 00" is UTF-32LE. "00 00 FE" is too short to be a
// mark. The UTF-8 BOM is not reported here, and a mark after the first byte counts for nothing.
TEST(UnicodeMarks, MarkOfFirstBytes) {
    struct Case {
        const char* bytes;
        // nullopt means the bytes carry no UTF-16 or UTF-32 mark.
        std::optional<kiv::UnicodeMark> mark;
    };
    const Case cases[] = {
        {"FF FE", kiv::UnicodeMark::UTF16LE},        {"FF FE 41 00", kiv::UnicodeMark::UTF16LE},
        {"FF FE 00", kiv::UnicodeMark::UTF16LE},     {"FF FE 00 00", kiv::UnicodeMark::UTF32LE},
        {"FE FF 00 00", kiv::UnicodeMark::UTF16BE},  {"00 00 FE FF", kiv::UnicodeMark::UTF32BE},
        {"00 00 FE", std::nullopt},                  {"FF", std::nullopt},
        {"EF BB BF 41", std::nullopt},               {"41 FF FE 00", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::string b = FromHex(c.bytes);
        // The string's bytes are viewed as uint8_t without copying; the hex of the case is
        // streamed to name a failure.
        EXPECT_EQ(kiv::MarkOfBytes({reinterpret_cast<const std::uint8_t*>(b.data()), b.size()}), c.mark) << c.bytes;
    }
}

// The first four bytes may come in any pieces: the mark is still told, and UTF-32LE's mark
// is never taken for UTF-16LE's.
TEST(UnicodeMarks, ToldWhateverThePieces) {
    // A UTF-32LE mark, then U+3042 and "A", each as four little-endian bytes.
    const std::string utf32 = FromHex("FF FE 00 00 42 30 00 00 41 00 00 00");
    // Every pair of cut points with cut1 <= cut2, empty pieces included, is tried: 13 positions
    // give 91 splits. A cut at 2 hands the decoder "FF FE" alone, which it must hold rather than
    // settle as UTF-16LE.
    for (std::size_t cut1 = 0; cut1 <= utf32.size(); ++cut1) {
        for (std::size_t cut2 = cut1; cut2 <= utf32.size(); ++cut2) {
            // Built for Shift_JIS, but the mark must override that choice.
            kiv::TextDecoder decoder(S);
            kiv::HugeVector<char16_t> out;
            const auto* p = reinterpret_cast<const std::uint8_t*>(utf32.data());
            // False says more input follows; only the last call passes true, so a partial mark or
            // unit can wait for later pieces.
            decoder.decode({p, cut1}, out, false);
            decoder.decode({p + cut1, cut2 - cut1}, out, false);
            decoder.decode({p + cut2, utf32.size() - cut2}, out, true);
            ASSERT_EQ(Units(std::u16string(out.data(), out.size())), Units(u"あA")) << cut1 << " " << cut2;
            // The decoder also reports which mark it found, not only the text.
            ASSERT_EQ(decoder.mark(), kiv::UnicodeMark::UTF32LE);
        }
    }
    // Empty input that ends at once finds no mark.
    kiv::TextDecoder plain(S);
    kiv::HugeVector<char16_t> out;
    plain.decode({}, out, true);
    EXPECT_EQ(plain.mark(), std::nullopt);
}

// UTF-8 is strict: each ill-formed case must throw KivError with the no-mapping message, while the
// code pages substitute U+FFFD. B1 shows that a Shift_JIS byte is not silently accepted.
TEST(Utf8Strict, IllFormedInputFailsWithTheMappingMessage) {
    const char* cases[] = {
        "80",              // stray continuation
        "61 C3",           // truncated at the end
        "E3 81 41",        // truncated inside
        "C0 80",           // overlong
        "E0 80 80",        // overlong
        "ED A0 80",        // surrogate
        "F4 90 80 80",     // above U+10FFFF
        "F8 88 80 80 80",  // five-byte form
        "B1",              // a half-width katakana byte of Shift_JIS
    };
    for (const char* c : cases) {
        try {
            CodecFor(U).decode(FromHex(c));
            // Reached only when decode returned without throwing.
            ADD_FAILURE() << c << " decoded";
        } catch (const kiv::KivError& e) {
            EXPECT_STREQ(e.what(), kiv::kMsgNoMapping) << c;
        }
    }
}

// All 256 byte values twice, 512 bytes, escapes and lead bytes included. Each code page must
// decode them without throwing and yield some text.
TEST(CodePages, NeverFailOnUndefinedBytes) {
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    for (auto e : {S, J, E}) EXPECT_FALSE(CodecFor(e).decode(all + all).empty());
}

// A non-empty input that yields no character throws: "ESC ( B" only switches to ASCII. Empty input
// is not such a failure, and every codec returns empty text for it.
TEST(CodePages, BytesThatYieldNoCharacterFail) {
    EXPECT_THROW(CodecFor(J).decode(FromHex("1B 28 42")), kiv::KivError);
    for (auto e : {S, J, E, U}) EXPECT_EQ(CodecFor(e).decode(std::string()), u"");
}

TEST(CodePages, ForeignBomsAreOrdinaryBytes) {
    // Code page 932 reads the UTF-8 BOM as ordinary characters rather than skipping it.
    EXPECT_EQ(CodecFor(S).decode(FromHex("EF BB BF 61")).size(), 3u);  // three characters, not skipped
    EXPECT_EQ(CodecFor(U).decode(FromHex("61")), u"a");
}

TEST(CodePages, EveryCp932CharacterRoundTripsThroughJisAndEuc) {
    // Every double-byte code of the JIS rows that 932 defines must survive JIS and EUC.
    std::u16string text;
    for (unsigned lead = 0x81; lead <= 0xEE; ++lead) {
        // A0 to DF are single-byte codes in 932, never lead bytes.
        if (lead > 0x9F && lead < 0xE0) continue;
        for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
            // 7F is never a trail byte (compare lead_byte_before_del).
            if (trail == 0x7F) continue;
            std::string b = {static_cast<char>(lead), static_cast<char>(trail)};
            std::u16string u = CodecFor(S).decode(b);
            // Only single-unit results are kept. Replacements and private-use units are left out,
            // so only characters with a JIS row go into the round trip.
            if (u.size() == 1 && u[0] != 0xFFFD && (u[0] < 0xE000 || u[0] > 0xF8FF)) text += u;
        }
    }
    // Guards against a decoder that yields mostly U+FFFD, which would make the round trip pass
    // with almost nothing tested.
    ASSERT_GT(text.size(), 7000u);
    // Encoding then decoding through JIS and EUC must give back every character unchanged; UTF-8
    // is checked the same way below.
    for (auto e : {J, E}) EXPECT_EQ(CodecFor(e).decode(CodecFor(e).encodeWithSubstitution(text)), text);
    EXPECT_EQ(CodecFor(U).decode(CodecFor(U).encodeWithSubstitution(text)), text);
}

// No JIS X 0212 character EUC reads is written back as another one, though code page 932 has
// look-alikes for many: 鷗 is not written as 鴎. (U+00A6, which ICU's table reads but does not
// write, goes out as "?", which the save's question names.)
TEST(CodePages, EveryJisX0212CharacterRoundTripsThroughEuc) {
    // Every 8F-prefixed pair A1..FE by A1..FE, 94 x 94 = 8836 codes, is read; the single
    // characters that are not replacements are kept.
    std::u16string text;
    for (unsigned b1 = 0xA1; b1 <= 0xFE; ++b1)
        for (unsigned b2 = 0xA1; b2 <= 0xFE; ++b2) {
            const std::u16string u = CodecFor(E).decode(std::string{'\x8F', static_cast<char>(b1), static_cast<char>(b2)});
            if (u.size() == 1 && u[0] != 0xFFFD) text += u;
        }
    ASSERT_GT(text.size(), 5000u);
    const std::u16string back = CodecFor(E).decode(CodecFor(E).encodeWithSubstitution(text));
    std::size_t lost = 0;
    // The sizes must match first, so comparing position by position is meaningful.
    ASSERT_EQ(back.size(), text.size());
    // A position counts as lost only if it came back as a character other than "?"; "?" is
    // allowed, as for U+00A6.
    for (std::size_t i = 0; i < text.size(); ++i) lost += back[i] != text[i] && back[i] != u'?';
    EXPECT_EQ(lost, 0u);
    // 鷗 goes out as the JIS X 0212 code 8F EC BF rather than as 932's 鴎, and 外 as the JIS X 0208
    // pair B3 B0.
    EXPECT_EQ(Hex(CodecFor(E).encodeWithSubstitution(u"鷗外")), "8F EC BF B3 B0");
}

// The Shift_JIS tables are a shortcut through ICU's converter: on any bytes, cut into any
// pieces, they must give exactly what one call of the (corrected) converter gives.
TEST(Cp932Tables, DecodeExactlyAsOneIcuCallOnAnyBytes) {
    // A fixed seed makes every failing sample reproducible.
    std::mt19937 rng(11);
    // Two draws in three come from these bytes: lead and trail candidates, the Windows single
    // bytes, the three swapped controls, line ends and the backslash and tilde bytes.
    const unsigned char likely[] = {0x0A, 0x0D, 0x2C, 0x22, 0x41, 0x5C, 0x7E, 0x80, 0x81, 0x82, 0x85, 0x87, 0x9F, 0xA0,
                                    0xB1, 0xDF, 0xE0, 0xEA, 0xED, 0xEF, 0xF0, 0xFA, 0xFC, 0xFD, 0xFF, 0x40, 0x7F, 0x1A, 0x1C};
    for (int round = 0; round < 300; ++round) {
        std::string bytes;
        std::size_t len = rng() % 400;
        for (std::size_t i = 0; i < len; ++i)
            bytes.push_back(static_cast<char>(rng() % 3 ? likely[rng() % sizeof likely] : rng() % 256));
        // A mark at the start would decide another encoding.
        if (kiv::MarkOfBytes({reinterpret_cast<const std::uint8_t*>(bytes.data()), std::min<std::size_t>(bytes.size(), 4)}))
            continue;
        const std::u16string want = kiv::test::IcuCp932Decode(bytes);
        kiv::TextDecoder decoder(S);
        kiv::HugeVector<char16_t> got;
        std::size_t at = 0;
        while (at < bytes.size()) {
            // Pieces of 1 to 7 bytes, so that lead and trail bytes are often split across calls.
            std::size_t piece = std::min<std::size_t>(bytes.size() - at, 1 + rng() % 7);
            decoder.decode({reinterpret_cast<const std::uint8_t*>(bytes.data()) + at, piece}, got, false);
            at += piece;
        }
        // A final empty call flushes a lead byte still held from the last piece.
        decoder.decode({}, got, true);
        ASSERT_EQ(Units(std::u16string(got.data(), got.size())), Units(want)) << "bytes " << Hex(bytes);
    }
}

TEST(Cp932Tables, EncodeExactlyAsIcuOnAnyText) {
    std::mt19937 rng(12);
    // Besides plain characters, these include the yen sign and overline, lone and paired surrogate
    // halves, U+FFFD, private use, U+00A0, U+0080 and the swapped controls. Random units uniform
    // over 16 bits may be surrogates too.
    const char16_t likely[] = {u'a', u'\\', u'~', 0xA5, 0x203E, u'あ', u'①', 0x2170, 0x9AD9, 0xFF71, 0x00E9, 0x4E02,
                               0xD83D, 0xDE00, 0xDC00, 0xFFFD, 0xE000, 0x00A0, 0x0080, 0x1A, 0x1C, 0x7F};
    for (int round = 0; round < 300; ++round) {
        std::u16string text;
        std::size_t len = rng() % 200;
        for (std::size_t i = 0; i < len; ++i)
            text.push_back(rng() % 3 ? likely[rng() % std::size(likely)] : static_cast<char16_t>(rng() % 0x10000));
        // The encoder's bytes must equal what the corrected ICU reference writes.
        ASSERT_EQ(Hex(CodecFor(S).encodeWithSubstitution(text)), Hex(kiv::test::IcuCp932Encode(text)))
            << "text " << Units(text);
    }
}

// JIS and EUC decode piece by piece: whatever the cuts, the text is the whole file's.
TEST(CodePages, JisAndEucDecodeTheSameInAnyPieces) {
    // Tokens are whole and partial escapes, shift codes, kanji pairs, EUC prefixes with and
    // without their trail bytes, and stray bytes. They are concatenated at random, so they combine
    // in unplanned ways.
    std::mt19937 rng(13);
    const std::vector<std::string> likely = {
        "\x1B$B", "\x1B(B", "\x1B(J", "\x1B(I", "\x1B$(D", "\x1B$@", "\x1B&@", "\x1B", "\x0E", "\x0F", "\x30\x21",
        "\x2D\x21", "\x7F", "\x1A", "\n", "A", "\xB1", "\x8E\xB1", "\x8F\xB0\xA1", "\xA4\xA2", "\xAD\xA1",
        "\x8E", "\x8F", "\xA4", "\xFF", "\x80", "\x21"};
    for (auto e : {J, E}) {
        for (int round = 0; round < 300; ++round) {
            // The leading "a" also gives at least one character, so the whole-input decode below
            // does not throw for yielding nothing.
            std::string bytes = "a";  // never a mark
            const std::size_t tokens = rng() % 60;
            for (std::size_t i = 0; i < tokens; ++i) bytes += likely[rng() % likely.size()];
            // One call over the whole input is the reference the piecewise decode must match.
            const std::u16string want = CodecFor(e).decode(bytes);
            kiv::TextDecoder decoder(e);
            kiv::HugeVector<char16_t> got;
            for (std::size_t at = 0; at < bytes.size();) {
                // Pieces of 1 to 5 bytes split escapes and three-byte EUC codes across calls.
                const std::size_t piece = std::min<std::size_t>(bytes.size() - at, 1 + rng() % 5);
                decoder.decode({reinterpret_cast<const std::uint8_t*>(bytes.data()) + at, piece}, got, false);
                at += piece;
            }
            decoder.decode({}, got, true);
            ASSERT_EQ(Units(std::u16string(got.data(), got.size())), Units(want)) << Hex(bytes);
        }
    }
}

}  // namespace
