// The core's messages in English and Japanese: every message of error.h has its English text,
// a file failure is said again with the system's reason in either language, and the window's
// own text (what()) stays exactly the Japanese message with the C library's reason.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "common/error.h"
#include "common/error_text.h"

namespace {

using kiv::ErrorMessage;
using kiv::FileFailure;
using kiv::KivError;
using kiv::Language;

TEST(ErrorText, EveryMessageHasItsEnglishText) {
    const struct {
        const char* japanese;
        const char* english;
    } messages[] = {
        {kiv::kMsgGridIndexOutOfRange, "Grid index out of range"},
        {kiv::kMsgFixedRowsTooMany, "Fixed row count must be less than row count"},
        {kiv::kMsgNoMapping, "No mapping for the Unicode character exists in the target multi-byte code page"},
        {kiv::kMsgStreamWrite, "Stream write error"},
        {kiv::kMsgStreamRead, "Stream read error"},
        {kiv::kMsgCodePageInvalid, "Invalid code page"},
        {kiv::kMsgUnicodeDataMissing, "Cannot load the Unicode data"},
        {kiv::kMsgCollationDataMissing, "Cannot load the collation data"},
        {kiv::kMsgCodecFailure, "Character conversion failed"},
        {kiv::kMsgOutOfMemory, "Out of memory"},
        {kiv::kMsgRowTooLong, "A line is too long or has too many columns to be read"},
        {kiv::kMsgTooManyRows, "Too many rows to be read"},
    };
    for (const auto& m : messages) {
        EXPECT_EQ(ErrorMessage(KivError(m.japanese), Language::English), m.english);
        EXPECT_EQ(ErrorMessage(KivError(m.japanese), Language::Japanese), m.japanese);
    }
    // A detail after the message is kept; a message of no table stays as it is.
    EXPECT_EQ(ErrorMessage(KivError(std::string(kiv::kMsgCodecFailure) + " (U_INVALID_CHAR_FOUND)"), Language::English),
              "Character conversion failed (U_INVALID_CHAR_FOUND)");
    EXPECT_EQ(ErrorMessage(KivError("ほかのメッセージ"), Language::English), "ほかのメッセージ");
    // A decoding error's place, whatever the file's name says.
    const std::string noMapping = kiv::kMsgNoMapping;
    EXPECT_EQ(ErrorMessage(KivError(noMapping + " (ファイル \"/t/行 1, 位置 2.csv\", 行 1,234, 位置 56,789: 0x82)"),
                           Language::English),
              "No mapping for the Unicode character exists in the target multi-byte code page (file \"/t/行 1, 位置 "
              "2.csv\", line 1,234, byte 56,789: 0x82)");
    EXPECT_EQ(ErrorMessage(KivError(noMapping + " (行 3, 位置 7: 0xED)"), Language::English),
              "No mapping for the Unicode character exists in the target multi-byte code page (line 3, byte 7: 0xED)");
}

TEST(ErrorText, FileFailuresInEitherLanguage) {
    const std::string reason = std::strerror(ENOENT);
    const struct {
        FileFailure failure;
        int err;
        std::string window, english, japanese;
    } cases[] = {
        // The open message ends in a blank of its own, so the error box adds no full stop.
        {FileFailure::Open, ENOENT, "ファイル /d/a.csv は開けません。 " + reason + " ",
         "Cannot open file /d/a.csv. No such file or directory",
         "ファイル /d/a.csv は開けません。 指定されたファイルまたはフォルダーが見つかりません "},
        {FileFailure::Create, EACCES, "ファイル \"/d/a.csv\" を作成できません。" + std::string(std::strerror(EACCES)),
         "Cannot create file \"/d/a.csv\". Permission denied", "ファイル \"/d/a.csv\" を作成できません。アクセスが拒否されました"},
        {FileFailure::Write, ENOSPC, "ストリームへの書き込みエラー: ファイル \"/d/a.csv\": " + std::string(std::strerror(ENOSPC)),
         "Stream write error: file \"/d/a.csv\": No space left on device",
         "ストリームへの書き込みエラー: ファイル \"/d/a.csv\": ディスクに十分な空き領域がありません"},
    };
    for (const auto& c : cases) {
        const KivError e(c.failure, "/d/a.csv", c.err);
        EXPECT_EQ(e.what(), c.window);
        EXPECT_EQ(e.failure(), c.failure);
        EXPECT_EQ(e.systemError(), c.err);
        EXPECT_EQ(ErrorMessage(e, Language::English), c.english);
        EXPECT_EQ(ErrorMessage(e, Language::Japanese), c.japanese);
    }
}

TEST(ErrorText, SystemReasonsInEitherLanguage) {
    EXPECT_EQ(kiv::SystemErrorText(ENOSPC, Language::English), "No space left on device");
    EXPECT_EQ(kiv::SystemErrorText(ENOSPC, Language::Japanese), "ディスクに十分な空き領域がありません");
    EXPECT_EQ(kiv::SystemErrorText(EISDIR, Language::Japanese), "ファイルではなくフォルダーです");
    // An error without a text of our own is named by its number, still in Japanese.
    EXPECT_EQ(kiv::SystemErrorText(EHWPOISON, Language::Japanese), "システム エラー " + std::to_string(EHWPOISON));
    EXPECT_EQ(kiv::SystemErrorText(9999, Language::English), "Unknown error 9999");
}

}  // namespace
