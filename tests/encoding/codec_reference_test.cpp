// Every single byte and every lead byte with every trail byte, in the three code pages, read
// against two references: ICU's windows-932 as this program corrects it (bytes 1A, 1C, 7F as
// themselves, U+FFFD for anything undefined or cut off), and glibc's iconv, which knows
// nothing of ICU. Where the code pages deliberately differ from glibc, the difference is
// listed here, once.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cerrno>
#include <optional>
#include <string>

#include "common/error.h"
#include "encoding/codec.h"
#include "support/hex_text.h"
#include "encoding/codec_detail.h"
#include "encoding/cp932_reference.h"

using kiv::CodecFor;
using kiv::TextEncoding;

namespace {

using kiv::test::Hex;
using kiv::test::Units;

// Our decode; nothing when it fails.
std::optional<std::u16string> ours(TextEncoding e, const std::string& bytes) {
    try {
        return CodecFor(e).decode(bytes);
    } catch (const kiv::KivError&) {
        return std::nullopt;
    }
}

std::u16string icuCp932(const std::string& bytes) { return kiv::test::IcuCp932Decode(bytes); }

// glibc's decoder of one encoding.
class Iconv {
public:
    explicit Iconv(const char* from) : cd_(iconv_open("UTF-16LE", from)) {}
    ~Iconv() {
        if (ok()) iconv_close(cd_);
    }
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    // The text of `bytes`; nothing when glibc calls them invalid or cut off.
    std::optional<std::u16string> decode(const std::string& bytes) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char* in = const_cast<char*>(bytes.data());
        std::size_t inLeft = bytes.size();
        char buf[256];
        char* out = buf;
        std::size_t outLeft = sizeof buf;
        if (iconv(cd_, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1)) return std::nullopt;
        if (iconv(cd_, nullptr, nullptr, &out, &outLeft) == static_cast<std::size_t>(-1)) return std::nullopt;
        std::u16string text;
        for (char* p = buf; p + 1 < out; p += 2)
            text += static_cast<char16_t>(static_cast<unsigned char>(p[0]) | static_cast<unsigned char>(p[1]) << 8);
        return text;
    }

private:
    iconv_t cd_;
};

// glibc's EUC-JP reads the C1 bytes 80-8D and 90-9F as U+0080-U+009F; code page 20932 has
// no characters there, so they are undefined bytes here.
std::u16string withoutC1(std::u16string glibcEuc) {
    for (char16_t& c : glibcEuc)
        if (c >= 0x80 && c <= 0x9F) c = 0xFFFD;
    return glibcEuc;
}

struct CodePage {
    const char* name;
    TextEncoding encoding;
    const char* glibc;
};

std::ostream& operator<<(std::ostream& os, const CodePage& c) { return os << c.name; }

class EveryByte : public ::testing::TestWithParam<CodePage> {};

// The character of one of the single bytes Windows' code page 932 adds to ICU's table, else 0.
char16_t windowsSingle(unsigned b) {
    for (const auto& w : kiv::test::kWindowsSingles)
        if (static_cast<std::uint8_t>(w.byte) == b) return w.unit;
    return 0;
}

// Alone at the end of the file and cut off by a line end: glibc's character, or U+FFFD where
// glibc finds the byte invalid or incomplete; ICU's (corrected) too for Shift_JIS.
TEST_P(EveryByte, IsGlibcsCharacterOrTheReplacementCharacter) {
    const CodePage& cp = GetParam();
    Iconv glibc(cp.glibc);
    if (!glibc.ok()) GTEST_SKIP() << "glibc has no " << cp.glibc;
    for (unsigned b = 0; b < 256; ++b) {
        for (const std::string tail : {"", "\n"}) {
            const std::string in = std::string(1, static_cast<char>(b)) + tail;
            const std::u16string t(tail.begin(), tail.end());
            std::optional<std::u16string> want;
            if (cp.encoding == TextEncoding::JIS && (b == 0x0E || b == 0x0F)) {
                // Katakana shifts, which ISO-2022-JP lacks: they only change the state.
                if (!tail.empty()) want = t;
            } else if (cp.encoding == TextEncoding::JIS && b >= 0xA1 && b <= 0xDF) {
                want = static_cast<char16_t>(0xFF61 + (b - 0xA1)) + t;  // 8-bit katakana, as 50220 reads them
            } else if (cp.encoding == TextEncoding::SJIS && windowsSingle(b)) {
                want = windowsSingle(b) + t;  // in Windows' table, not in glibc's
            } else if (auto g = glibc.decode(in)) {
                want = cp.encoding == TextEncoding::EUC ? withoutC1(*g) : *g;
            } else {
                want = u"\uFFFD" + t;
            }
            const auto got = ours(cp.encoding, in);
            ASSERT_EQ(got.has_value(), want.has_value()) << cp.name << " " << Hex(in);
            if (!got) continue;
            EXPECT_EQ(Units(*got), Units(*want)) << cp.name << " " << Hex(in);
            if (cp.encoding == TextEncoding::SJIS) {
                EXPECT_EQ(Units(*got), Units(icuCp932(in))) << Hex(in);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(CodePages, EveryByte,
                         ::testing::Values(CodePage{"SJIS", TextEncoding::SJIS, "CP932"},
                                           CodePage{"EUC", TextEncoding::EUC, "EUC-JP"},
                                           CodePage{"JIS", TextEncoding::JIS, "ISO-2022-JP"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EveryByte, AsciiIsItselfBothWaysInAllFour) {
    for (auto e : {TextEncoding::SJIS, TextEncoding::JIS, TextEncoding::EUC, TextEncoding::UTF8}) {
        std::u16string all;
        std::string bytes;
        for (unsigned c = 0; c < 0x80; ++c) {
            if (e == TextEncoding::JIS && (c == 0x0E || c == 0x0F || c == 0x1B)) continue;  // shifts and escapes
            all += static_cast<char16_t>(c);
            bytes += static_cast<char>(c);
            EXPECT_EQ(Hex(CodecFor(e).encodeWithSubstitution(all.substr(all.size() - 1))), Hex(bytes.substr(bytes.size() - 1)))
                << kiv::TextEncodingName(e);
            EXPECT_EQ(Units(CodecFor(e).decode(bytes.substr(bytes.size() - 1))), Units(all.substr(all.size() - 1)))
                << kiv::TextEncodingName(e);
        }
        // A load and save leaves them as they were.
        EXPECT_EQ(Hex(CodecFor(e).encodeWithSubstitution(CodecFor(e).decode(bytes))), Hex(bytes))
            << kiv::TextEncodingName(e);
    }
}

// Shift_JIS: every lead byte with every trail byte reads exactly as the corrected ICU table and
// exactly as glibc's CP932, the undefined ones included.
TEST(EveryPair, ShiftJisLeadWithEveryTrail) {
    Iconv glibc("CP932");
    if (!glibc.ok()) GTEST_SKIP() << "glibc has no CP932";
    for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
        if (lead > 0x9F && lead < 0xE0) continue;
        for (unsigned trail = 0; trail < 256; ++trail) {
            const std::string in = {static_cast<char>(lead), static_cast<char>(trail)};
            const std::u16string got = CodecFor(TextEncoding::SJIS).decode(in);
            ASSERT_EQ(Units(got), Units(icuCp932(in))) << Hex(in);
            if (auto g = glibc.decode(in)) {
                ASSERT_EQ(Units(got), Units(*g)) << Hex(in);
            } else {
                ASSERT_EQ(got[0], u'\uFFFD') << Hex(in);
            }
        }
    }
}

// The JIS X 0208 rows of EUC-JP and ISO-2022-JP are code page 932's: glibc's plain tables
// plus NEC row 13 and the NEC-selected IBM rows 89-92, with the Microsoft forms of six symbols.
bool isCp932Extension(unsigned row) { return row == 13 || (row >= 89 && row <= 92); }

char16_t microsoftForm(unsigned row, unsigned cell) {
    switch (row << 8 | cell) {
        case 1 << 8 | 33: return 0xFF5E;  // WAVE DASH
        case 1 << 8 | 34: return 0x2225;  // DOUBLE VERTICAL LINE
        case 1 << 8 | 61: return 0xFF0D;  // MINUS SIGN
        case 1 << 8 | 81: return 0xFFE0;  // CENT SIGN
        case 1 << 8 | 82: return 0xFFE1;  // POUND SIGN
        case 2 << 8 | 44: return 0xFFE2;  // NOT SIGN
        default: return 0;
    }
}

struct PairCheck {
    const char* glibcName;
    TextEncoding encoding;
    std::string (*bytesOf)(unsigned, unsigned);  // row/cell bytes 0x21-0x7E -> the encoding's bytes
};

std::string eucPair(unsigned j1, unsigned j2) { return {static_cast<char>(j1 | 0x80), static_cast<char>(j2 | 0x80)}; }
std::string jisPair(unsigned j1, unsigned j2) {
    return std::string("\x1B$B") + static_cast<char>(j1) + static_cast<char>(j2) + "\x1B(B";
}

TEST(EveryPair, JisRowsOfEucAndIso2022AreCp932s) {
    for (const PairCheck& check : {PairCheck{"EUC-JP", TextEncoding::EUC, eucPair},
                                   PairCheck{"ISO-2022-JP", TextEncoding::JIS, jisPair}}) {
        Iconv glibc(check.glibcName);
        if (!glibc.ok()) GTEST_SKIP() << "glibc has no " << check.glibcName;
        for (unsigned j1 = 0x21; j1 <= 0x7E; ++j1) {
            for (unsigned j2 = 0x21; j2 <= 0x7E; ++j2) {
                const unsigned row = j1 - 0x20, cell = j2 - 0x20;
                const std::string in = check.bytesOf(j1, j2);
                const std::u16string got = CodecFor(check.encoding).decode(in);
                // Rows beyond 92 have no Shift_JIS code.
                const std::u16string want = row <= 92 ? icuCp932({static_cast<char>(kiv::detail::jisToSjis(j1, j2) >> 8),
                                                                  static_cast<char>(kiv::detail::jisToSjis(j1, j2))})
                                                      : u"\uFFFD";
                ASSERT_EQ(Units(got), Units(want)) << check.glibcName << " " << Hex(in);
                const auto g = glibc.decode(in);
                if (const char16_t ms = microsoftForm(row, cell)) {
                    ASSERT_EQ(Units(got), Units(std::u16string(1, ms))) << Hex(in);
                } else if (g) {
                    ASSERT_EQ(Units(got), Units(*g)) << Hex(in);
                } else if (!isCp932Extension(row)) {
                    ASSERT_EQ(Units(got), "FFFD") << Hex(in);
                }
            }
        }
    }
}

// EUC-JP outside the double-byte rows: a lead byte with every byte after it, 8E katakana and
// 8F JIS X 0212, against glibc. ICU's JIS X 0212 table has 21 IBM symbols in row 83 that
// glibc's lacks.
TEST(EveryPair, EucLeadsWithAnyByteAndThreeByteCodes) {
    Iconv glibc("EUC-JP");
    if (!glibc.ok()) GTEST_SKIP() << "glibc has no EUC-JP";
    auto check = [&](const std::string& in) {
        const std::u16string got = CodecFor(TextEncoding::EUC).decode(in);
        if (auto g = glibc.decode(in)) {
            EXPECT_EQ(Units(got), Units(withoutC1(*g))) << Hex(in);
        } else if (!(in.size() == 3 && static_cast<unsigned char>(in[1]) == 0xF3)) {
            EXPECT_EQ(got[0], u'\uFFFD') << Hex(in);
            if (in.find('\x1A') == std::string::npos) {
                EXPECT_EQ(got.find(u'\x1A'), std::u16string::npos) << Hex(in);
            }
        }
    };
    for (unsigned lead = 0x80; lead < 0x100; ++lead) {
        for (unsigned b = 0; b < 0x100; ++b) {
            if (lead >= 0xA1 && lead != 0xFF && b >= 0xA1 && b != 0xFF) continue;  // the rows, above
            if ((lead == 0xFE && b == 0xFF) || (lead == 0xFF && b == 0xFE)) continue;  // UTF-16 marks
            check({static_cast<char>(lead), static_cast<char>(b)});
        }
    }
    for (unsigned b1 = 0xA0; b1 < 0x100; ++b1)
        for (unsigned b2 = 0xA0; b2 < 0x100; ++b2) check({'\x8F', static_cast<char>(b1), static_cast<char>(b2)});
}

}  // namespace
