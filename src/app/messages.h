// What the window says to the user besides its captions: questions, status-bar messages, the
// note shown while a long command runs, and the names of undo steps. The core's own messages
// are in common/error.h; captions stay beside the widget they name.
#pragma once

#include <QLocale>
#include <QString>

namespace msg {

// Questions before a command acts.
inline const QString kDiscardAndOpen = QStringLiteral("保存されていませんが、変更を破棄してファイルを読み込みますか？");
inline const QString kDiscardAndQuit = QStringLiteral("編集を破棄して終了します。");
inline const QString kRemoveColumns = QStringLiteral("選択列を削除します。よろしいですか。");
inline const QString kRemoveRows = QStringLiteral("選択行を削除します。よろしいですか。");
// Follows the core's count of the characters a save cannot write.
inline const QString kSaveUnencodable = QStringLiteral("\n書けない文字は「?」か近い文字に置き換わります。保存しますか？");
inline QString ChangedOutside(const QString& shownPath) {
    return QStringLiteral("\"%1\" はこのプログラムの外で変更されています。上書きしますか?").arg(shownPath);
}

// While a long command runs.
inline const QString kReading = QStringLiteral("読み込み中…");
inline const QString kSaving = QStringLiteral("保存中…");
inline const QString kSorting = QStringLiteral("並べ替え中…");
inline const QString kSearching = QStringLiteral("検索中…");
inline const QString kReplacing = QStringLiteral("置換中…");

// Numbers in messages are grouped as Japanese readers expect.
inline QString Grouped(qulonglong n) { return QLocale(QLocale::Japanese, QLocale::Japan).toString(n); }

// The status bar.
inline QString NotFound(const QString& text) { return QStringLiteral("\"%1\" は見つかりません").arg(text); }
inline QString ReplacedCells(qulonglong cells) {
    return QStringLiteral("%1 個のセルで置換しました").arg(Grouped(cells));
}
inline QString CellShownInPart(qulonglong units) {
    return QStringLiteral("このセルは長すぎるため、先頭 %1 文字だけを表示しています (ここでは編集できません)")
        .arg(Grouped(units));
}
inline QString Substituted(qulonglong bytes) {
    return QStringLiteral("読めないバイトが %1 個あり、\uFFFD に置き換えました").arg(Grouped(bytes));
}
// Asked before a save over the file read writes those U+FFFD where its own bytes stood.
inline QString SubstitutesOverwritten(const QString& shownPath, qulonglong bytes) {
    return QStringLiteral("\"%1\" の読めなかったバイト %2 個は \uFFFD に置き換えてあり、上書きすると元に戻せません。保存しますか?")
        .arg(shownPath, Grouped(bytes));
}
inline QString FirstSubstitutedAt(qulonglong line, qulonglong offset) {
    return QStringLiteral(" (最初は 行 %1, 位置 %2)").arg(Grouped(line), Grouped(offset));
}
inline QString DocumentSize(qulonglong rows, qulonglong cols) {
    return QStringLiteral("%1 行 × %2 列").arg(Grouped(rows), Grouped(cols));
}
inline QString CurrentCell(int col, int row) { return QStringLiteral("列 %1, 行 %2").arg(col).arg(row); }
inline const QString kModified = QStringLiteral("変更あり");

// The error box for an exception that is not the core's.
inline const QString kUnknownError = QStringLiteral("不明なエラーが発生しました");

// The names of the steps, as the edit menu shows them after 元に戻す and やり直し.
inline const QString kUndo = QStringLiteral("元に戻す");
inline const QString kRedo = QStringLiteral("やり直し");
inline const QString kStepTyping = QStringLiteral("入力");
inline const QString kStepPaste = QStringLiteral("貼り付け");
inline const QString kStepClear = QStringLiteral("削除");
inline const QString kStepCut = QStringLiteral("切り取り");
inline const QString kStepInsertColumn = QStringLiteral("列挿入");
inline const QString kStepRemoveColumn = QStringLiteral("列削除");
inline const QString kStepInsertRow = QStringLiteral("行挿入");
inline const QString kStepRemoveRow = QStringLiteral("行削除");
inline const QString kStepMoveRow = QStringLiteral("行の移動");
inline const QString kStepMoveColumn = QStringLiteral("列の移動");
inline const QString kStepSortAscending = QStringLiteral("昇順並び替え");
inline const QString kStepSortDescending = QStringLiteral("降順並び替え");
inline const QString kStepReplace = QStringLiteral("置換");
inline const QString kStepReplaceAll = QStringLiteral("すべて置換");
// Said when the undo history had to let its oldest steps go to make room for a large one.
inline const QString kOldStepsForgotten = QStringLiteral("記録が大きすぎるため、古い操作は元に戻せなくなりました");

}  // namespace msg
