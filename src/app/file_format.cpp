/*
 * Builds the text that the format dialogs and the status bar show. It makes the lists of
 * encodings, separators and line ends, and the one-line description of a file's form. It also
 * makes the note on bytes a read replaced.
 */
#include "app/file_format.h"

#include "messages.h"

QStringList EncodingItems() {
    QStringList items;
    // This order gives each item the index of its TextEncoding. SaveEncodingItems adds UTF-16
    // after these four, so the first four indexes match in both lists.
    for (kiv::TextEncoding e : {kiv::TextEncoding::SJIS, kiv::TextEncoding::JIS, kiv::TextEncoding::EUC,
                                kiv::TextEncoding::UTF8})
        items << QString::fromLatin1(kiv::TextEncodingName(e));
    return items;
}

QStringList SaveEncodingItems() {
    return EncodingItems() << QStringLiteral("UTF-16LE") << QStringLiteral("UTF-16BE");
}

QStringList SeparatorItems() { return {QStringLiteral("カンマ"), QStringLiteral("タブ")}; }

QStringList LineEndItems() { return {QStringLiteral("CRLF"), QStringLiteral("LF"), QStringLiteral("CR")}; }

QString FormatText(const kiv::FileForm& form, char16_t separator, const char* markName) {
    // The list is indexed by the encoding's number, and the static_assert keeps its length in step
    // with the enum.
    static constexpr const char* kNames[] = {"Shift_JIS (932)", "ISO-2022-JP (50220)", "EUC-JP (20932)",
                                             "UTF-8 (65001)",   "UTF-16LE",            "UTF-16BE"};
    static_assert(std::size(kNames) == kiv::kTextEncodingCount);
    const char* name = kNames[static_cast<int>(form.encoding)];
    // A UTF-32 mark's name comes first. Only after that does a UTF-8 file with a mark get its own
    // name. EUC, tab and CR give "EUC-JP (20932)・タブ・CR".
    if (markName != nullptr && QByteArray(markName).startsWith("UTF32"))
        name = markName;
    else if (form.encoding == kiv::TextEncoding::UTF8 && form.byteOrderMark)
        name = "UTF-8 BOM付き (65001)";
    // Any separator other than tab is named as a comma.
    return QString::fromUtf8(name) + QStringLiteral("・") + SeparatorItems()[separator == u'\t' ? 1 : 0] +
           QStringLiteral("・") + LineEndItems()[static_cast<int>(form.lineEnd)];
}

QString SubstitutionsText(const kiv::Substitutions& s) {
    if (s.count == 0) return {};
    QString text = msg::Substituted(s.count);
    // A file that cannot be read twice (a FIFO) has no line for it.
    if (s.firstLine != 0) text += msg::FirstSubstitutedAt(s.firstLine, s.firstOffset);
    return text;
}
