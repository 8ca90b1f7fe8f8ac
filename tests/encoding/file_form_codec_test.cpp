// What the codecs keep of a file's form: UTF-16 in both byte orders with its mark, the UTF-8
// mark, where a strict decode failed, and which of code page 932's twin codes a file used.
#include <gtest/gtest.h>

#include "encoding/codec.h"
#include "support/byte_span.h"
#include "support/encoding_names.h"
#include "support/hex_text.h"

using kiv::CodecFor;
using kiv::Cp932Codes;
using kiv::HugeVector;
using kiv::TextEncoding;
using kiv::test::BytesOf;
using kiv::test::FromHex;
using kiv::test::Hex;
using kiv::test::Units;

namespace {

using namespace kiv::test::encodings;

// Decoded a few bytes at a time, as a read hands a file over.
std::u16string decodeInPieces(kiv::TextDecoder& d, const std::string& bytes, std::size_t piece) {
    // Every piece goes in with the last flag false, so the decoder must carry a character split
    // between pieces; the final piece may be short, as "abc\xF0\x9F\x98" in pieces of 2 goes in as
    // "ab", "c\xF0", "\x9F\x98".
    HugeVector<char16_t> out;
    for (std::size_t at = 0; at < bytes.size(); at += piece)
        d.decode(BytesOf(bytes.substr(at, piece)), out, false);
    // This empty closing call settles any bytes still held, which is where a sequence cut by the
    // end of the input is reported.
    d.decode({}, out, true);
    return {out.data(), out.size()};
}

// One call with the last flag set, so nothing stays held; codes, when given, carry the code page
// 932 choices a decoder recorded.
std::string encode(TextEncoding e, std::u16string_view text, bool utf8Mark = false, const Cp932Codes* codes = nullptr) {
    kiv::TextEncoder encoder(e, utf8Mark, codes);
    HugeVector<char> out;
    encoder.encode(text, out, true);
    return {out.data(), out.size()};
}

// The encoder writes the mark even for empty text, so byte strings lacking the chosen order's mark
// can only be decode cases.
struct Utf16Case {
    const char* name;
    TextEncoding encoding;
    const char* bytes;
    std::u16string text;
    bool decodes;
    bool encodes;
};

std::ostream& operator<<(std::ostream& os, const Utf16Case& c) { return os << c.name; }

class Utf16 : public ::testing::TestWithParam<Utf16Case> {};

TEST_P(Utf16, MapsBothWays) {
    const Utf16Case& c = GetParam();
    if (c.decodes) {
        EXPECT_EQ(Units(CodecFor(c.encoding).decode(FromHex(c.bytes))), Units(c.text));
    }
    if (c.encodes) {
        // Unpaired surrogates go out as U+FFFD, FF FD in big-endian order.
        EXPECT_EQ(Hex(CodecFor(c.encoding).encodeWithSubstitution(c.text)), c.bytes);
    }
}

// U+1F600 is the pair D83D DE00, stored low byte first as 3D D8 00 DE. A mark of the other order
// overrides the chosen one, and an odd trailing byte, the 30 after 00 41, decodes to U+FFFD.
INSTANTIATE_TEST_SUITE_P(
    Vectors, Utf16,
    ::testing::Values(Utf16Case{"little_endian_with_its_mark", LE, "FF FE 41 00 42 30", u"Aあ", true, true},
                      Utf16Case{"big_endian_with_its_mark", BE, "FE FF 00 41 30 42", u"Aあ", true, true},
                      Utf16Case{"empty_text_is_the_mark_alone", LE, "FF FE", u"", true, true},
                      Utf16Case{"surrogate_pair", LE, "FF FE 3D D8 00 DE", u"\U0001F600", true, true},
                      Utf16Case{"unpaired_surrogates_are_written_as_replacement", BE, "FE FF FF FD 00 41 FF FD",
                                u"\xD800" u"A\xDC00", false, true},
                      Utf16Case{"chosen_without_a_mark", LE, "41 00 0A 00", u"A\n", true, false},
                      Utf16Case{"the_other_mark_wins", LE, "FE FF 00 41", u"A", true, false},
                      Utf16Case{"cut_off_unit_is_replacement", BE, "00 41 30", u"A\uFFFD", true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The high surrogate ending the first call is held until the second supplies its low half, so the
// pair goes out whole as D8 3D DE 00; the last D83D has no partner when the last flag comes and
// becomes FF FD.
TEST(Utf16, SurrogatePairCutBetweenPiecesGoesOutWhole) {
    kiv::TextEncoder encoder(BE);
    HugeVector<char> out;
    encoder.encode(u"a\xD83D", out, false);
    encoder.encode(u"\xDE00", out, false);
    encoder.encode(u"\xD83D", out, true);
    EXPECT_EQ(Hex(std::string(out.data(), out.size())), "FE FF 00 61 D8 3D DE 00 FF FD");
}

// Only UTF-8 writes EF BB BF when asked. A decoder set to UTF-8 still recognizes a UTF-16 mark and
// reports it through mark(), not utf8Mark().
TEST(Utf8Mark, WrittenOnlyWhenAskedAndNotedWhenRead) {
    EXPECT_EQ(Hex(encode(U, u"a", true)), "EF BB BF 61");
    EXPECT_EQ(Hex(encode(U, u"a")), "61");
    EXPECT_EQ(Hex(encode(S, u"a", true)), "61");  // only UTF-8 has this mark
    kiv::TextDecoder marked(U);
    EXPECT_EQ(decodeInPieces(marked, "\xEF\xBB\xBF" "a", 1), u"a");
    EXPECT_TRUE(marked.utf8Mark());
    kiv::TextDecoder utf16(U);
    decodeInPieces(utf16, "\xFF\xFE" "a\0", 1);
    EXPECT_FALSE(utf16.utf8Mark());
    EXPECT_TRUE(utf16.mark().has_value());
}

struct FailCase {
    const char* name;
    std::string bytes;
    std::size_t piece;
    std::uint64_t offset;
    std::uint8_t byte;
};

std::ostream& operator<<(std::ostream& os, const FailCase& c) { return os << c.name; }

class StrictDecode : public ::testing::TestWithParam<FailCase> {};

// Ending the loop without DecodeError fails the case; the offset is counted from the start of the
// whole input, across pieces, and the mark's bytes count toward it.
TEST_P(StrictDecode, FailsAtTheFirstByteWithoutACharacter) {
    const FailCase& c = GetParam();
    kiv::TextDecoder d(U);
    try {
        decodeInPieces(d, c.bytes, c.piece);
        FAIL() << "decoded";
    } catch (const kiv::DecodeError& e) {
        EXPECT_STREQ(e.what(), kiv::kMsgNoMapping);
        EXPECT_EQ(e.offset(), c.offset);
        EXPECT_EQ(e.byte(), c.byte);
    }
}

// The error names the lead of a broken sequence, not the byte that broke it: fed one byte at a
// time, E3 at offset 1 is held until 41 arrives, and the report is offset 1, byte E3. The cut F0
// at offset 3 is reported only by the closing call; twelve three-byte characters put ED at offset
// 36.
INSTANTIATE_TEST_SUITE_P(
    Utf8, StrictDecode,
    ::testing::Values(FailCase{"stray_continuation", "ab\x82", 64, 2, 0x82},
                      FailCase{"held_lead_with_a_wrong_follower", "a\xE3\x81\x41", 1, 1, 0xE3},
                      FailCase{"cut_by_the_end_of_the_input", "abc\xF0\x9F\x98", 2, 3, 0xF0},
                      FailCase{"after_many_pieces", std::string(100, 'x') + "\xC1\x81", 7, 100, 0xC1},
                      FailCase{"inside_the_sixteen_byte_steps",
                               "\xE3\x81\x82\xE3\x81\x82\xE3\x81\x82\xE3\x81\x82\xE3\x81\x82\xE3\x81\x82\xE3\x81\x82"
                               "\xE3\x81\x82\xE3\x81\x82\xE3\x81\x82\xE3\x81\x82\xE3\x81\x82\xED\xA0\x80" "abc",
                               4096, 36, 0xED},
                      FailCase{"the_mark_counts", "\xEF\xBB\xBF\x80", 2, 3, 0x80}),
    [](const auto& info) { return std::string(info.param.name); });

struct TwinCase {
    const char* name;
    TextEncoding read;
    const char* bytes;
    TextEncoding written;
    std::u16string text;  // written with the codes of the read
    const char* writtenBytes;
};

std::ostream& operator<<(std::ostream& os, const TwinCase& c) { return os << c.name; }

class TwinCodes : public ::testing::TestWithParam<TwinCase> {};

// With one byte per piece, each two-byte code is split across calls, and its choice is still
// expected to be recorded and then used by the encoder.
TEST_P(TwinCodes, WrittenAsTheFileHadThem) {
    const TwinCase& c = GetParam();
    kiv::TextDecoder d(c.read);
    decodeInPieces(d, FromHex(c.bytes), 1);
    EXPECT_EQ(Hex(encode(c.written, c.text, false, &d.cp932Codes())), c.writtenBytes);
}

// Only the first code met for a character is kept, so 81 E0 before 87 90 leaves Windows' own code,
// and characters without a choice take Windows' codes. EUC F9 A1 records nothing, so 纊 goes to
// Shift_JIS as FA 5C; an IBM choice cannot reach EUC, where Ⅰ is written AD B5, while the row 13
// choice for ≒ still gives AD F0.
INSTANTIATE_TEST_SUITE_P(
    Cp932, TwinCodes,
    ::testing::Values(
        // NEC row 13 against JIS X 0208, where Windows writes the JIS X 0208 form.
        TwinCase{"nec_row_13_kept", S, "87 90", S, u"≒", "87 90"},
        TwinCase{"windows_own_code_stays", S, "81 E0", S, u"≒", "81 E0"},
        TwinCase{"the_first_code_met_wins", S, "81 E0 87 90", S, u"≒", "81 E0"},
        // NEC-selected IBM rows against the IBM rows, where Windows writes the IBM form.
        TwinCase{"nec_selected_kanji_kept", S, "ED 40", S, u"纊", "ED 40"},
        TwinCase{"nec_selected_symbol_of_three_codes_kept", S, "EE F9", S, u"￢", "EE F9"},
        TwinCase{"ibm_symbol_of_three_codes_kept", S, "FA 54", S, u"￢", "FA 54"},
        TwinCase{"ibm_roman_numeral_kept", S, "FA 4A", S, u"Ⅰ", "FA 4A"},
        TwinCase{"other_characters_take_windows_codes", S, "ED 40", S, u"≒纊\u2170", "81 E0 ED 40 FA 40"},
        // EUC and JIS hold the JIS rows only: a choice there is kept, an IBM one cannot be.
        TwinCase{"euc_row_13_kept", E, "AD F0", E, u"≒", "AD F0"},
        TwinCase{"jis_row_13_kept", J, "1B 24 42 2D 70 1B 28 42", J, u"≒", "1B 24 42 2D 70 1B 28 42"},
        TwinCase{"euc_nec_selected_kanji_is_no_choice", E, "F9 A1", S, u"纊", "FA 5C"},
        TwinCase{"shift_jis_ibm_choice_cannot_go_to_euc", S, "FA 4A 87 90", E, u"Ⅰ≒", "AD B5 AD F0"},
        TwinCase{"shift_jis_row_13_choice_goes_to_jis", S, "87 9A", J, u"∵", "1B 24 42 2D 7A 1B 28 42"}),
    [](const auto& info) { return std::string(info.param.name); });

// choose refuses a code of another character and a character with one code, and accepts Windows'
// own code without recording it; codeOf gives 0 where nothing is recorded.
TEST(TwinCodes, ChosenByHandOnlyAmongTheCharactersOwnCodes) {
    Cp932Codes codes;
    EXPECT_TRUE(codes.empty());
    EXPECT_FALSE(codes.choose(u'≒', 0xED40));  // 纊's code
    EXPECT_FALSE(codes.choose(u'あ', 0x82A0));  // one code only
    EXPECT_TRUE(codes.choose(u'≒', 0x81E0));
    EXPECT_TRUE(codes.empty());  // Windows' own code is no choice
    EXPECT_TRUE(codes.choose(u'≒', 0x8790));
    EXPECT_FALSE(codes.empty());
    EXPECT_EQ(codes.codeOf(u'≒'), 0x8790);
    EXPECT_EQ(codes.codeOf(u'纊'), 0);
    EXPECT_EQ(Hex(encode(S, u"≒", false, &codes)), "87 90");
}

}  // namespace
