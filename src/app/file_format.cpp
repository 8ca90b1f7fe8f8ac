#include "app/file_format.h"

#include "format_dialog.h"

QString FormatText(const FileFormat& format) {
    static constexpr const char* kNames[] = {"Shift_JIS (932)", "ISO-2022-JP (50220)", "EUC-JP (20932)", "UTF-8 (65001)"};
    const QString encoding =
        QString::fromLatin1(format.markName != nullptr ? format.markName : kNames[format.encodingIndex()]);
    return encoding + QStringLiteral("・") + SeparatorItems()[format.separator == u'\t' ? 1 : 0];
}
