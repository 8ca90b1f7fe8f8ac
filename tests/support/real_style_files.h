// Files as spreadsheets and other programs write them. Read and written again in the form read,
// each comes back byte for byte: the proof, through the core and through kiv, that a save without
// edits gives the file back. Fields are quoted only where the writer quotes them too (a
// separator, a line end, a leading quote), since quoting style is the writer's own.
#pragma once

#include <string>
#include <vector>

#include "encoding/codec.h"
#include "support/hex_text.h"

namespace kiv::test {

struct RealStyleFile {
    const char* name;
    const char* fileName;  // .txt and .csv leave the separator to the judgment of the text
    TextEncoding encoding;  // what the file is opened with (a UTF-16 mark decides by itself)
    std::string bytes;
};

inline std::ostream& operator<<(std::ostream& os, const RealStyleFile& f) { return os << f.name; }

// UTF-16 units in either byte order, written here rather than by the codec under test.
inline std::string Utf16Bytes(std::u16string_view text, bool bigEndian) {
    std::string out;
    for (char16_t u : text) {
        const char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    }
    return out;
}

inline std::vector<RealStyleFile> RealStyleFiles() {
    const auto sjis = [](std::u16string_view t) { return CodecFor(TextEncoding::SJIS).encodeWithSubstitution(t); };
    const auto utf8 = [](std::u16string_view t) { return CodecFor(TextEncoding::UTF8).encodeWithSubstitution(t); };
    // A spreadsheet's table: a line break inside a cell is LF, rows end in CR LF.
    const std::u16string sheet =
        u"氏名,住所,メモ\r\n山田太郎,東京都千代田区,\"1行目\n2行目\"\r\n鈴木花子,\"大阪府,大阪市\",\r\n";
    const std::u16string sheetTab = u"品名\t数量\t単価\r\nりんご\t3\t120\r\nみかん\t\t80\r\n\"箱\t大\"\t1\t1,000\r\n";
    return {
        {"spreadsheet_csv_in_shift_jis", "顧客.csv", TextEncoding::SJIS, sjis(sheet)},
        {"spreadsheet_csv_utf8_with_mark", "customers.csv", TextEncoding::UTF8, "\xEF\xBB\xBF" + utf8(sheet)},
        {"spreadsheet_unicode_text_utf16le", "export.txt", TextEncoding::UTF8,
         "\xFF\xFE" + Utf16Bytes(sheetTab, false)},
        {"unicode_text_utf16be", "export.txt", TextEncoding::UTF8, "\xFE\xFF" + Utf16Bytes(sheetTab, true)},
        {"utf8_tab_separated_tsv", "items.tsv", TextEncoding::UTF8, utf8(u"a,b\tc\r\n1\t2,3\r\n")},
        {"lf_file_from_a_unix_tool", "log.csv", TextEncoding::UTF8, utf8(u"id,名前\n1,あ\n2,\"い\nう\"\n")},
        {"lf_file_in_euc_jp", "euc.csv", TextEncoding::EUC, FromHex("C6 FC CB DC 2C 41 0A B0 A1 2C 42 0A")},
        {"no_line_end_after_the_last_line", "last.csv", TextEncoding::SJIS, sjis(u"a,b\r\nあ,い")},
        {"no_line_end_and_lf", "last-lf.csv", TextEncoding::UTF8, utf8(u"x\ny,z")},
        // An older Macintosh spreadsheet's CSV: rows end in a lone CR, and so may a cell's line.
        {"lone_cr_file_from_an_old_mac", "mac.csv", TextEncoding::SJIS, sjis(u"品名,メモ\r梨,\"甘い\r大玉\"\r")},
        {"lone_cr_and_iso_2022_jp", "mac-jis.csv", TextEncoding::JIS,
         FromHex("1B 24 42 46 7C 4B 5C 1B 28 42 0D 41 2C 1B 24 42 30 21 1B 28 42 0D")},
        // 日本 ESC ( B , A CR LF, as a mail program writes it.
        {"iso_2022_jp", "jis.csv", TextEncoding::JIS,
         FromHex("1B 24 42 46 7C 4B 5C 1B 28 42 2C 41 0D 0A 1B 24 42 30 21 1B 28 42 2C 42 0D 0A")},
        {"ragged_rows", "ragged.csv", TextEncoding::SJIS, sjis(u"a,b,c\r\n\r\n1\r\n2,,\r\n3,4,5,6,\r\n")},
        {"one_wide_line_and_short_ones", "wide.csv", TextEncoding::UTF8,
         utf8(u"1,2,3,4,5,6,7,8,9,10,11,12\r\nx\r\ny\r\n")},
        {"one_column", "names.txt", TextEncoding::UTF8, utf8(u"あ\r\nい\r\n\"う,え\"\r\n")},
        {"empty_file", "empty.csv", TextEncoding::UTF8, ""},
        {"mark_only", "mark.csv", TextEncoding::UTF8, "\xEF\xBB\xBF"},
        // The single bytes of Windows' table: 80, A0, FD, FE, FF.
        {"cp932_single_bytes", "singles.csv", TextEncoding::SJIS, FromHex("41 80 2C A0 FD 2C FE FF 0D 0A")},
        // The codes a non-Windows system chose: NEC-selected 纊 (ED 40, Windows FA 5C), NEC row 13
        // ≒ (87 90, Windows 81 E0), ∵ and ￢ in the NEC-selected rows; Windows' own ① beside them.
        {"cp932_pair_codes", "pairs.csv", TextEncoding::SJIS,
         FromHex("ED 40 2C 87 90 2C 87 9A 0D 0A EE F9 2C 87 40 2C ED 40 87 90 0D 0A")},
        // The same choice inside the JIS rows: ≒ from row 13 (AD F0), not row 2 (A2 E2).
        {"euc_row_13_code", "pairs-euc.csv", TextEncoding::EUC, FromHex("AD F0 2C A2 E8 0D 0A")},
        // A Unix system's EUC-JP: ～ and 丨 in JIS X 0212, where the JIS rows hold them too; 鷗.
        {"euc_jis_x0212_codes", "x0212.csv", TextEncoding::EUC, FromHex("8F A2 B7 2C 8F B0 A9 2C 8F EC BF 0D 0A")},
    };
}

}  // namespace kiv::test
