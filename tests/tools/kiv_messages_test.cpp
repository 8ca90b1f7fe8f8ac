// What kiv says on standard error, in both of its languages: every line starts with "kiv: ",
// none ends in a blank, and one language is spoken throughout, the system's reason included.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_kiv.h"
#include "support/temp_folder.h"

namespace {

// A case pairs the expected exit code with the complete stderr text in each language, compared
// exactly.
struct MessageCase {
    const char* name;
    std::vector<std::string> args;  // "@" stands for the test's folder
    int exitCode;
    std::string english, japanese;  // "@" stands for the test's folder
};

// Lets gtest print a case by its name when an assertion fails.
std::ostream& operator<<(std::ostream& os, const MessageCase& c) { return os << c.name; }

// A malformed command line of `command` (empty: of kiv itself): exit 2, what is wrong, then
// where help is.
MessageCase UsageCase(const char* name, std::vector<std::string> args, const std::string& command,
                      const std::string& english, const std::string& japanese) {
    // Worked example: command "json" gives the prefix "kiv: json: " and help "kiv json --help"; an
    // empty command gives "kiv: " and "kiv --help".
    const std::string said = command.empty() ? "kiv: " : "kiv: " + command + ": ";
    const std::string help = command.empty() ? "kiv --help" : "kiv " + command + " --help";
    // Both languages put the help line second, and it too starts with "kiv: ".
    return {name, std::move(args), 2, said + english + "\nkiv: Try '" + help + "'.\n",
            said + japanese + "\nkiv: 使い方は '" + help + "' で表示されます\n"};
}

// Each case runs in its own TempFolder, and atFolder puts that folder's path wherever "@" appears.
class KivMessages : public ::testing::TestWithParam<MessageCase>, protected kiv::test::TempFolder {
protected:
    std::string atFolder(std::string s) const {
        // After each replacement the search resumes past the inserted path, so an "@" inside the
        // folder path is never replaced again.
        for (std::size_t at = s.find('@'); at != std::string::npos; at = s.find('@', at + dir().string().size()))
            s.replace(at, 1, dir().string());
        return s;
    }
};

TEST_P(KivMessages, SaysItInTheLanguageOfTheLocale) {
    const MessageCase& c = GetParam();
    // All four files are written before every case, whichever one the case uses.
    write("a.csv", "b,1\r\na,2\r\n");
    write("odd.csv", "\xE2\x84\xA2\xC2\xA5,x\r\n");  // ™¥: one "?", one look-alike in SJIS
    write("bad.csv", "\xED\xA0\x80");                // an encoded surrogate is not UTF-8
    write("late.csv", "ok\r\n\xED\xA0\x80");
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(atFolder(a));
    // Each case runs twice, once per message environment, with the same arguments. The second
    // entry of the environment is printed on failure to show which run broke.
    for (const auto& [environment, expected] : {std::pair{kiv::test::kEnglishMessages, c.english},
                                                std::pair{kiv::test::kJapaneseMessages, c.japanese}}) {
        const kiv::test::KivRun r = kiv::test::RunKiv(args, environment);
        EXPECT_EQ(r.exitCode, c.exitCode) << environment[1];
        // Expected text goes through atFolder too, since messages quote the folder path.
        EXPECT_EQ(r.err, atFolder(expected)) << environment[1];
    }
}

// Covers the core's error messages with the system's reason, warnings and --strict, and malformed
// command lines built by UsageCase.
INSTANTIATE_TEST_SUITE_P(
    Cases, KivMessages,
    ::testing::Values(
        // The core's messages, with the system's reason in the same language.
        MessageCase{"open_error", {"json", "@/none.csv"}, 1,
                    "kiv: Cannot open file @/none.csv. No such file or directory\n",
                    "kiv: ファイル @/none.csv は開けません。 指定されたファイルまたはフォルダーが見つかりません\n"},
        MessageCase{"folder_for_a_file", {"json", "@", "--encoding", "SJIS"}, 1,
                    "kiv: Cannot open file @. Is a directory\n",
                    "kiv: ファイル @ は開けません。 ファイルではなくフォルダーです\n"},
        MessageCase{"create_error", {"convert", "@/a.csv", "@/no/such/out.csv"}, 1,
                    "kiv: Cannot create file \"@/no/such/out.csv\". No such file or directory\n",
                    "kiv: ファイル \"@/no/such/out.csv\" を作成できません。指定されたファイルまたはフォルダーが見つかりません\n"},
        MessageCase{"write_error", {"convert", "@/a.csv", "/dev/full"}, 1,
                    "kiv: Stream write error: file \"/dev/full\": No space left on device\n",
                    "kiv: ストリームへの書き込みエラー: ファイル \"/dev/full\": ディスクに十分な空き領域がありません\n"},
        MessageCase{"mapping_error", {"json", "@/bad.csv", "--encoding", "UTF8"}, 1,
                    "kiv: No mapping for the Unicode character exists in the target multi-byte code page "
                    "(file \"@/bad.csv\", line 1, byte 0: 0xED)\n",
                    "kiv: Unicode 文字のマッピングがターゲットのマルチバイト コード ページに存在しません "
                    "(ファイル \"@/bad.csv\", 行 1, 位置 0: 0xED)\n"},
        MessageCase{"mapping_error_of_rows_streamed", {"json", "--lines", "@/late.csv", "--encoding", "UTF8"}, 1,
                    "kiv: No mapping for the Unicode character exists in the target multi-byte code page "
                    "(file \"@/late.csv\", line 2, byte 4: 0xED)\n",
                    "kiv: Unicode 文字のマッピングがターゲットのマルチバイト コード ページに存在しません "
                    "(ファイル \"@/late.csv\", 行 2, 位置 4: 0xED)\n"},
        MessageCase{"detect_goes_on_after_a_failure", {"detect", "@/a.csv", "@/none.csv"}, 1,
                    "kiv: Cannot open file @/none.csv. No such file or directory\n",
                    "kiv: ファイル @/none.csv は開けません。 指定されたファイルまたはフォルダーが見つかりません\n"},
        // What a write could not keep, and --strict.
        MessageCase{"unencodable_warning", {"convert", "@/odd.csv", "@/out.csv", "--encoding", "UTF8", "--to-encoding", "SJIS"}, 0,
                    "kiv: warning: 2 characters cannot be written in SJIS. The first is \"™\" (U+2122) in column 1, "
                    "row 1. 1 became \"?\" and 1 a similar character.\n",
                    "kiv: 警告: SJIS で書けない文字が 2 文字あります。最初は 列 1, 行 1 の「™」(U+2122) です。"
                    "1 文字は \"?\" に、1 文字は近い文字に置き換えました。\n"},
        MessageCase{"strict", {"sort", "@/odd.csv", "-", "--column", "1", "--encoding", "UTF8", "--to-encoding", "JIS", "--strict"}, 1,
                    "kiv: 2 characters cannot be written in JIS. The first is \"™\" (U+2122) in column 1, row 1. "
                    "Nothing was written.\n",
                    "kiv: JIS で書けない文字が 2 文字あります。最初は 列 1, 行 1 の「™」(U+2122) です。何も書き込んでいません。\n"},
        // A malformed command line.
        UsageCase("no_command", {}, "", "missing command (convert, detect, find, help, json, replace, sort)",
                  "コマンドがありません (convert, detect, find, help, json, replace, sort)"),
        UsageCase("unknown_command", {"frob"}, "", "unknown command frob", "frob というコマンドはありません"),
        UsageCase("unknown_option", {"json", "@/a.csv", "--frob"}, "json", "unknown option --frob",
                  "--frob というオプションはありません"),
        UsageCase("option_needs_a_value", {"json", "@/a.csv", "--encoding"}, "json", "option --encoding needs a value",
                  "オプション --encoding には値が必要です"),
        UsageCase("unknown_encoding", {"json", "@/a.csv", "--encoding", "latin1"}, "json",
                  "unknown encoding latin1 (SJIS, JIS, EUC, UTF8, UTF16LE or UTF16BE)",
                  "latin1 というエンコーディングはありません (SJIS、JIS、EUC、UTF8、UTF16LE、UTF16BE のどれか)"),
        UsageCase("other_jis_table", {"json", "@/a.csv", "--encoding", "shift_jis_2004"}, "json",
                  "shift_jis_2004 uses the JIS X 0213 tables, which differ from code page 932's "
                  "(SJIS, JIS, EUC, UTF8, UTF16LE or UTF16BE)",
                  "shift_jis_2004 は JIS X 0213 の表を使うため、コード ページ 932 の表とは異なります "
                  "(SJIS、JIS、EUC、UTF8、UTF16LE、UTF16BE のどれか)"),
        UsageCase("column_outside", {"sort", "@/a.csv", "-", "--column", "5"}, "sort",
                  "column 5 is outside the data (1 to 2)", "列 5 はデータの外です (1 から 2)"),
        UsageCase("help_of_no_command", {"help", "frob"}, "help", "unknown command frob",
                  "frob というコマンドはありません")),
    [](const auto& info) { return std::string(info.param.name); });

// The first of LC_ALL, LC_MESSAGES and LANG that is set and not empty decides; "ja" in front
// means Japanese.
TEST(KivMessageLanguage, FirstLocaleVariableSetDecides) {
    // Every case sets all three variables, some to empty, so the caller's own locale cannot leak
    // in. For example, LC_ALL=C.UTF-8 gives English despite Japanese in the others, and
    // LC_MESSAGES=C outranks LANG=ja_JP.UTF-8.
    const struct {
        std::vector<std::string> environment;
        bool japanese;
    } cases[] = {
        {{"LC_ALL=", "LC_MESSAGES=", "LANG="}, false},
        {{"LC_ALL=", "LC_MESSAGES=", "LANG=ja_JP.UTF-8"}, true},
        {{"LC_ALL=", "LC_MESSAGES=", "LANG=ja"}, true},
        {{"LC_ALL=", "LC_MESSAGES=", "LANG=en_US.UTF-8"}, false},
        {{"LC_ALL=", "LC_MESSAGES=C", "LANG=ja_JP.UTF-8"}, false},
        {{"LC_ALL=", "LC_MESSAGES=ja_JP.eucJP", "LANG=C"}, true},
        {{"LC_ALL=C.UTF-8", "LC_MESSAGES=ja_JP.UTF-8", "LANG=ja_JP.UTF-8"}, false},
        {{"LC_ALL=ja_JP.UTF-8", "LC_MESSAGES=C", "LANG=C"}, true},
    };
    for (const auto& c : cases) {
        // An unknown command exits quickly with a usage message. Only whether stderr starts with
        // the English line is checked; any other text counts as Japanese.
        const kiv::test::KivRun r = kiv::test::RunKiv({"frob"}, c.environment);
        EXPECT_EQ(r.err.find("kiv: unknown command frob\n") == 0, !c.japanese)
            << c.environment[0] << " " << c.environment[1] << " " << c.environment[2] << ": " << r.err;
    }
}

}  // namespace
