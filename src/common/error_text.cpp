/*
 * Turns the core's KivError messages into Japanese or English text. A message of error.h is
 * recognised by its start in kEnglish and swapped for its English text, the remainder kept, with a
 * decoding error's place translated by englishPlace. File failures are rebuilt from the parts the
 * error keeps (kind, path, errno, detail) through FileFailureMessage and SystemErrorText, so the
 * system's reason too comes in the chosen language. The KivError constructor uses
 * FileFailureMessage with strerror to make its own stored Japanese message.
 */
#include "common/error_text.h"

#include <cerrno>
#include <cstring>
#include <string_view>

namespace kiv {

namespace {

// englishOf matches `japanese` against the start of a message, not the whole of it.
struct Translation {
    const char* japanese;
    const char* english;
};

// Every message of error.h. A message missing here would reach an English user in Japanese.
constexpr Translation kEnglish[] = {
    {kMsgGridIndexOutOfRange, "Grid index out of range"},
    {kMsgFixedRowsTooMany, "Fixed row count must be less than row count"},
    {kMsgNoMapping, "No mapping for the Unicode character exists in the target multi-byte code page"},
    {kMsgStreamWrite, "Stream write error"},
    {kMsgStreamRead, "Stream read error"},
    {kMsgCodePageInvalid, "Invalid code page"},
    {kMsgUnicodeDataMissing, "Cannot load the Unicode data"},
    {kMsgCollationDataMissing, "Cannot load the collation data"},
    {kMsgCodecFailure, "Character conversion failed"},
    {kMsgOutOfMemory, "Out of memory"},
    {kMsgRowTooLong, "A line is too long or has too many columns to be read"},
    {kMsgTooManyRows, "Too many rows to be read"},
    {kMsgBadRegex, "Not a valid regular expression"},
    {kMsgForeignLinkInSharedFolder, "another user's symbolic link in a shared folder is not followed"},
    {kMsgFifoWithoutReader, "a FIFO that nobody reads"},
};

// The errors that opening, creating and writing a file meet, in words a Japanese user knows
// from the file dialogs and the system's own messages.
struct SystemText {
    int err;
    const char* japanese;
};
// Searched by errno in order; an errno not listed becomes "システム エラー N" in SystemErrorText.
constexpr SystemText kJapaneseSystemTexts[] = {
    {ENOENT, "指定されたファイルまたはフォルダーが見つかりません"},
    {EACCES, "アクセスが拒否されました"},
    {EPERM, "この操作は許可されていません"},
    {EISDIR, "ファイルではなくフォルダーです"},
    {ENOTDIR, "パスの途中にフォルダーでないものがあります"},
    {ENOSPC, "ディスクに十分な空き領域がありません"},
    {EDQUOT, "ディスク クォータを超えました"},
    {EFBIG, "ファイルが大きすぎます"},
    {EROFS, "読み取り専用のファイル システムです"},
    {EEXIST, "ファイルが既に存在します"},
    {ENAMETOOLONG, "ファイル名が長すぎます"},
    {ELOOP, "シンボリック リンクのたどりが多すぎます"},
    {EMFILE, "開いているファイルが多すぎます"},
    {ENFILE, "システム全体で開いているファイルが多すぎます"},
    {ENOMEM, "メモリが不足しています"},
    {EIO, "入出力エラーが発生しました"},
    {EBUSY, "デバイスまたはリソースが使用中です"},
    {ETXTBSY, "実行中のプログラムのファイルです"},
    {EINVAL, "引数が無効です"},
    {EPIPE, "パイプの読み手がいません"},
    {EAGAIN, "リソースが一時的に使用できません"},
    {EBADF, "ファイル記述子が無効です"},
    {EXDEV, "別のファイル システムにまたがっています"},
    {ENXIO, "デバイスまたはアドレスがありません"},
    {ENODEV, "デバイスがありません"},
    {EINTR, "処理が割り込まれました"},
    {ESTALE, "ネットワーク上のファイルの参照が古くなっています"},
    {EOVERFLOW, "ファイルが大きすぎて扱えません"},
    {ENOTEMPTY, "フォルダーが空ではありません"},
    {EOPNOTSUPP, "この操作はサポートされていません"},
    {ETIMEDOUT, "接続がタイムアウトしました"},
};

// Returns the English of the first entry whose Japanese starts `message` and sets `matched` to
// that entry's length, so the caller keeps what follows; on no match returns nullptr and leaves
// `matched` as it was.
const char* englishOf(std::string_view message, std::size_t& matched) {
    for (const Translation& t : kEnglish) {
        const std::string_view japanese = t.japanese;
        // substr clamps to the message's length, so a message shorter than the entry just compares
        // unequal.
        if (message.substr(0, japanese.size()) == japanese) {
            matched = japanese.size();
            return t.english;
        }
    }
    return nullptr;
}

// A decoding error's place, " (ファイル "…", 行 12, 位置 3,456: 0x82)" or " (行 12, 位置 3,456: 0x82)",
// in English. The words are looked for after the file name, which may hold anything.
std::string englishPlace(std::string rest) {
    constexpr std::string_view kFile = " (ファイル \"", kLine = "行 ", kOffset = ", 位置 ";
    const std::size_t offset = rest.rfind(kOffset);
    // A remainder without a place, such as " (U_INVALID_CHAR_FOUND)", comes back unchanged.
    if (offset == std::string::npos) return rest;
    const std::size_t line = rest.rfind(kLine, offset);
    if (line == std::string::npos) return rest;
    // The later word is replaced first, so `line`, which lies before `offset`, still points at its
    // word.
    rest.replace(offset, kOffset.size(), ", byte ");
    rest.replace(line, kLine.size(), "line ");
    // Only the form with a file starts with the file marker; " (行 12, …" has just its line and
    // offset words changed.
    if (rest.compare(0, kFile.size(), kFile) == 0) rest.replace(0, kFile.size(), " (file \"");
    return rest;
}

}  // namespace

namespace {
std::string withDetail(std::string message, const std::string& detail) {
    // An empty detail adds nothing; otherwise " (detail)" is appended.
    return detail.empty() ? message : message + " (" + detail + ")";
}
}  // namespace

// The stored message is Japanese with strerror's wording of `err`; the parts are kept so
// ErrorMessage can remake it in either language.
KivError::KivError(FileFailure failure, const std::string& path, int err, const std::string& detail)
    : std::runtime_error(withDetail(FileFailureMessage(failure, path, std::strerror(err), Language::Japanese), detail)),
      failure_(failure),
      path_(path),
      systemError_(err),
      detail_(detail) {}

std::string FileFailureMessage(FileFailure failure, const std::string& path, std::string reason,
                               Language language) {
    const bool ja = language == Language::Japanese;
    switch (failure) {
        case FileFailure::Open:
            // The Japanese form ends with a blank of its own, the English one with nothing.
            return ja ? "ファイル " + path + " は開けません。 " + reason + " " : "Cannot open file " + path + ". " + reason;
        case FileFailure::Create:
            while (!reason.empty() && (reason.back() == ' ' || reason.back() == '.')) reason.pop_back();
            return ja ? "ファイル \"" + path + "\" を作成できません。" + reason
                      : "Cannot create file \"" + path + "\". " + reason;
        case FileFailure::Write:
            // In English, e.g. "Stream write error: file \"/home/u/a.csv\": No space left on
            // device".
            return std::string(ja ? kMsgStreamWrite : "Stream write error") + (ja ? ": ファイル \"" : ": file \"") + path +
                   "\": " + reason;
        case FileFailure::None: break;
    }
    // A failure of None yields the reason alone.
    return reason;
}

std::string SystemErrorText(int err, Language language) {
    if (language == Language::English) {
        // Never translated, whatever the process's locale, and safe from any thread.
        if (const char* text = strerrordesc_np(err)) return text;
        // Reached when the C library has no text for `err`.
        return "Unknown error " + std::to_string(err);
    }
    for (const SystemText& t : kJapaneseSystemTexts)
        if (t.err == err) return t.japanese;
    return "システム エラー " + std::to_string(err);
}

std::string UnencodableMessage(const std::string& encoding, const std::string& count, const std::string& col,
                               const std::string& row, const std::string& shown, const std::string& code,
                               Language language) {
    if (language == Language::English) {
        // "3 characters cannot be written in SJIS. The first is "𠮷" (U+20BB7) in column 2, row 5."
        return count + (count == "1" ? " character cannot" : " characters cannot") + " be written in " + encoding +
               ". The first is " + (shown.empty() ? "" : "\"" + shown + "\" ") + code + " in column " + col + ", row " +
               row + ".";
    }
    // "SJIS で書けない文字が 3 文字あります。最初は 列 2, 行 5 の「𠮷」(U+20BB7) です。"
    return encoding + " で書けない文字が " + count + " 文字あります。最初は 列 " + col + ", 行 " + row + " の" +
           (shown.empty() ? "" : "「" + shown + "」") + code + " です。";
}

std::string ErrorMessage(const KivError& e, Language language) {
    // A file failure is rebuilt rather than read from what(), so even in Japanese its reason is
    // this file's own text, not strerror's.
    if (e.failure() != FileFailure::None) {
        std::string detail = e.detail();
        std::size_t matched = 0;
        if (language == Language::English)
            if (const char* english = englishOf(detail, matched)) detail = english + detail.substr(matched);
        return withDetail(FileFailureMessage(e.failure(), e.path(), SystemErrorText(e.systemError(), language), language),
                          detail);
    }
    const std::string message = e.what();
    std::size_t matched = 0;
    // Any other message is translated only when it starts with a known one, its place rewritten by
    // englishPlace; in Japanese, what() is returned as it stands.
    if (language == Language::English)
        if (const char* english = englishOf(message, matched)) return english + englishPlace(message.substr(matched));
    return message;
}

}  // namespace kiv
