#include "app/start_rules.h"

#include <sys/stat.h>


#include "csv/csv_file.h"
#include "encoding/codec.h"

bool HasCsvExtension(const QString& path) {
    // The extension runs from the last full stop to the end when no slash follows it.
    const qsizetype dot = path.lastIndexOf(u'.');
    if (dot < 0) return false;
    QString ext = path.mid(dot);
    for (QChar& ch : ext) {
        if (ch == u'/') return false;
        if (ch >= u'A' && ch <= u'Z') ch = QChar(ch.unicode() + 32);
    }
    return ext == QStringLiteral(".csv");
}

bool IsCsvFileToOpen(const QString& path) {
    if (!HasCsvExtension(path)) return false;
    struct stat st {};
    return ::stat(LocalPath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int PreselectedEncoding(const kiv::FileEncoding& f) {
    if (kiv::MarkedEncodingName(f.sample) != nullptr) return static_cast<int>(kiv::TextEncoding::UTF8);
    return static_cast<int>(f.encoding);
}

FileFormat DetectedFormat(const kiv::FileEncoding& judged, char16_t separator) {
    return FileFormat{kiv::TextEncodingFromIndex(PreselectedEncoding(judged)), kiv::MarkedEncodingName(judged.sample),
                      separator};
}

char16_t JudgedSeparator(const std::string& localPath, const kiv::FileEncoding& judged) {
    return kiv::JudgeFileSeparator(localPath, kiv::TextEncodingFromIndex(PreselectedEncoding(judged)));
}

kiv::ReadReport ReadInFormat(const std::string& localPath, const FileFormat& format, kiv::Document& into,
                             const kiv::Progress& progress) {
    return kiv::ReadCsv(into, localPath, format.separator, kiv::CodecFor(format.encoding), progress);
}
