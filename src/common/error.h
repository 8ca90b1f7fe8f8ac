// The one exception type of the core. It carries the exact user-facing message (UTF-8),
// which the window shows as it stands; the core itself never shows anything.
#pragma once

#include <stdexcept>
#include <string>

namespace kiv {

class KivError : public std::runtime_error {
public:
    explicit KivError(const std::string& message) : std::runtime_error(message) {}
};

// Messages that several parts of the core raise.
inline constexpr const char* kMsgGridIndexOutOfRange = "グリッドインデックス が範囲を超えています";
inline constexpr const char* kMsgFixedRowsTooMany = "固定行の数は行数より小さくなければなりません";
inline constexpr const char* kMsgFixedColsTooMany = "固定列の数は列数より小さくなければなりません";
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

}  // namespace kiv
