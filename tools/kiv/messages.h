// What kiv says on standard error, and in which language. Every line starts with "kiv: " and
// ends without a blank. One language for the whole run: Japanese when the first of LC_ALL,
// LC_MESSAGES and LANG that is set (and not empty) starts with "ja", English otherwise. The
// core's messages and the system's reasons come in the same language (common/error_text.h).
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "common/error_text.h"
#include "csv/unencodable.h"
#include "encoding/codec.h"

namespace kiv::tool {

// A text of kiv's own in both languages; each "{}" takes the next argument of Say.
struct Text {
    const char* english;
    const char* japanese;
};

Language MessageLanguage();
std::string Say(const Text& text, std::initializer_list<std::string_view> args = {});

// A core error in the run's language.
std::string Describe(const KivError& e);
// The warning after a write that could not keep every character, and the error of --strict.
std::string UnencodableWarning(const UnencodableCount& lost, TextEncoding encoding);
std::string UnencodableError(const UnencodableCount& lost, TextEncoding encoding);
// A failed read of standard input or write of standard output, with the system's reason.
std::string StandardStreamError(bool output, int err);

// Writes each line of `message` to standard error as "kiv: LINE", blanks at its end removed.
void Tell(std::string_view message);

// The warning after a read that met bytes its encoding does not define: the count and the
// encoding change places between the languages.
inline constexpr Text kSubstituted{
    "warning: {} bytes that {} does not define were read as U+FFFD (the first at line {}, byte {})",
    "警告: {} で読めないバイトが {} か所あり、U+FFFD に置き換えました (最初は 行 {}, バイト位置 {})"};
inline constexpr Text kUtf32NotWritten{"warning: UTF-32 cannot be written: the output is UTF-8 with a byte-order mark",
                                       "警告: UTF-32 では書けないため、BOM 付きの UTF-8 で書きました"};
inline constexpr Text kSubstitutedOnce{
    "warning: {} byte that {} does not define was read as U+FFFD (at line {}, byte {})",
    "警告: {} で読めないバイトが {} か所あり、U+FFFD に置き換えました (最初は 行 {}, バイト位置 {})"};

// Usage errors (exit 2). Most say that a name is unknown, that something is required or
// what was expected, each in one wording built by the functions below.
inline constexpr Text kNothing{"", ""};

// A kind of name kiv takes, and, where they are few, the names there are (beginning with a
// blank).
struct NameKind {
    Text what;
    Text choices = kNothing;
};
inline constexpr NameKind kCommandName{{"command", "コマンド"}};
inline constexpr NameKind kOptionName{{"option", "オプション"}};
inline constexpr NameKind kEncodingName{{"encoding", "エンコーディング"},
                                        {" (SJIS, JIS, EUC, UTF8, UTF16LE or UTF16BE)",
                                         " (SJIS、JIS、EUC、UTF8、UTF16LE、UTF16BE のどれか)"}};
inline constexpr NameKind kSeparatorName{{"separator", "区切り文字"}, {" (comma or tab)", " (comma か tab)"}};
inline constexpr NameKind kLineEndName{{"line end", "改行"}, {" (crlf, lf or cr)", " (crlf・lf・cr のいずれか)"}};
// "unknown KIND NAME", then the kind's choices.
std::string SayUnknown(const NameKind& kind, std::string_view name);

// "OPTION is required", then `note`, which begins with a blank.
std::string SayRequired(std::string_view option, const Text& note = kNothing);
// "expected WHAT"; the Japanese WHAT ends in its particle.
std::string SayExpected(const Text& what);
inline constexpr Text kInAndOut{"IN and OUT", "IN と OUT を"};
inline constexpr Text kOneFile{"one FILE", "FILE を 1 つ"};
inline constexpr Text kFiles{"FILE", "FILE を"};

inline constexpr Text kMissingCommand{"missing command ({})", "コマンドがありません ({})"};
inline constexpr Text kExpectedOneCommand{"expected at most one COMMAND", "COMMAND は 1 つだけ指定してください"};
inline constexpr Text kTryHelp{"Try '{}'.", "使い方は '{}' で表示されます"};
inline constexpr Text kOptionNeedsValue{"option {} needs a value", "オプション {} には値が必要です"};
inline constexpr Text kOptionTakesNoValue{"option {} takes no value", "オプション {} は値をとりません"};
// Followed by kEncodingName's choices.
inline constexpr Text kOtherJisTable{"{} uses the JIS X 0213 tables, which differ from code page 932's",
                                     "{} は JIS X 0213 の表を使うため、コード ページ 932 の表とは異なります"};
inline constexpr Text kToBomNeedsUnicode{"--to-bom needs UTF8, UTF16LE or UTF16BE",
                                         "--to-bom は UTF8、UTF16LE、UTF16BE でだけ使えます"};
inline constexpr Text kNoDetection{"encoding detection is not available", "エンコーディングの判定は使えません"};
inline constexpr Text kTextEmpty{"--text needs something to find", "--text には探す文字列を指定してください"};
inline constexpr Text kStartFormat{"--start expects COL,ROW", "--start には COL,ROW を指定してください"};
inline constexpr Text kStartOutside{"--start {} is not a data cell (columns 1..{}, rows 1..{})",
                                    "--start {} はデータのセルではありません (列 1..{}, 行 1..{})"};
inline constexpr Text kColumnNumber{"--column needs a number", "--column には数を指定してください"};
inline constexpr Text kColumnOutside{"column {} is outside the data (1 to {})", "列 {} はデータの外です (1 から {})"};

}  // namespace kiv::tool
