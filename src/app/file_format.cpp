#include "app/file_format.h"

#include "format_dialog.h"

FileFormat FormatOf(const kiv::FileForm& form, char16_t separator, const char* markName) {
    // A UTF-32 mark reads as UTF8 with a mark, which is how a save writes it: the mark's own
    // name is shown only for the encodings a save cannot write.
    const bool utf32 = markName != nullptr && QByteArray(markName).startsWith("UTF32");
    return FileFormat{form.encoding, utf32 ? markName : nullptr, separator, form.byteOrderMark, form.lineEnd};
}

QString FormatText(const FileFormat& format) {
    static constexpr const char* kNames[] = {"Shift_JIS (932)", "ISO-2022-JP (50220)", "EUC-JP (20932)",
                                             "UTF-8 (65001)",   "UTF-16LE",            "UTF-16BE"};
    static_assert(std::size(kNames) == kiv::kTextEncodingCount);
    const char* name = kNames[static_cast<int>(kiv::TextEncodingFromIndex(format.encodingIndex()))];
    if (format.markName != nullptr)
        name = format.markName;
    else if (format.encoding == kiv::TextEncoding::UTF8 && format.byteOrderMark)
        name = "UTF-8 BOM付き (65001)";
    return QString::fromUtf8(name) + QStringLiteral("・") + SeparatorItems()[format.separator == u'\t' ? 1 : 0] +
           QStringLiteral("・") + (format.lineEnd == kiv::LineEnd::LF ? QStringLiteral("LF") : QStringLiteral("CRLF"));
}
