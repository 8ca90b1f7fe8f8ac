// The one exception type of the core. It carries the exact user-facing message (UTF-8),
// which the window shows as it stands; the core itself never shows anything. A failure of
// the system on a file also keeps what its message is made of, so that kiv can say it in
// English (error_text.h).
#pragma once

#include <stdexcept>
#include <string>

namespace kiv {

// The failures of the system on a file that a message reports, each with the file's full
// path and the system's reason.
enum class FileFailure {
    None,    // not a file failure: the message says it all
    Open,    // "ファイル %s は開けません。 %s " (the blank at the end is the message's own)
    Create,  // "ファイル "%s" を作成できません。%s", the reason without its final blanks and stops
    Write,   // "ストリームへの書き込みエラー: ファイル "%s": %s"
};

class KivError : public std::runtime_error {
public:
    explicit KivError(const std::string& message) : std::runtime_error(message) {}
    // The message of `failure` on `path` (a full path), with the system's text for errno `err`
    // and, when given, why the program itself refused (a message of this file) in parentheses.
    KivError(FileFailure failure, const std::string& path, int err, const std::string& detail = {});

    FileFailure failure() const { return failure_; }
    const std::string& path() const { return path_; }
    int systemError() const { return systemError_; }
    const std::string& detail() const { return detail_; }

private:
    FileFailure failure_ = FileFailure::None;
    std::string path_;
    int systemError_ = 0;
    std::string detail_;
};

// Messages that several parts of the core raise.
inline constexpr const char* kMsgGridIndexOutOfRange = "グリッドインデックス が範囲を超えています";
inline constexpr const char* kMsgFixedRowsTooMany = "固定行の数は行数より小さくなければなりません";
// Reading a file, this is followed by where it failed:
// (ファイル "/home/u/a.csv", 行 12, 位置 3,456: 0x82) with the byte's offset from the file's start.
inline constexpr const char* kMsgNoMapping =
    "Unicode 文字のマッピングがターゲットのマルチバイト コード ページに存在しません";
inline constexpr const char* kMsgStreamWrite = "ストリームへの書き込みエラー";
inline constexpr const char* kMsgStreamRead = "ストリームの読み込みエラー";
// The library's tables for a code page, for Unicode data or for collation are missing.
inline constexpr const char* kMsgCodePageInvalid = "コード ページが無効です";
inline constexpr const char* kMsgUnicodeDataMissing = "Unicode データを読み込めません";
inline constexpr const char* kMsgCollationDataMissing = "照合順序のデータを読み込めません";
// A conversion library failure other than an unmappable character; the library's error name follows.
inline constexpr const char* kMsgCodecFailure = "文字コードの変換に失敗しました";
inline constexpr const char* kMsgOutOfMemory = "メモリが不足しています";
// Limits of the grid that memory alone does not set: refused before the document changes.
inline constexpr const char* kMsgRowTooLong = "1 行が長すぎるか列が多すぎるため読み込めません";
inline constexpr const char* kMsgTooManyRows = "行数が多すぎるため読み込めません";
// A search pattern that is not a regular expression; ICU's reason and the place follow.
inline constexpr const char* kMsgBadRegex = "正規表現が正しくありません";
// Why a save refuses a symbolic link that another user put in a sticky world-writable folder
// such as /tmp: it could point the save at any file the writer may write.
inline constexpr const char* kMsgForeignLinkInSharedFolder = "共有フォルダーにある他のユーザーのシンボリックリンクはたどりません";
// Why a save that may not wait refuses a FIFO: nobody has it open to read.
inline constexpr const char* kMsgFifoWithoutReader = "読み出す相手のいない FIFO です";

}  // namespace kiv
