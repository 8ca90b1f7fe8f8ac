#include "app/start_rules.h"

#include <QFile>
#include <QFileInfo>

#include "csv/csv_file.h"
#include "encoding/codec.h"

std::string LocalPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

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
    const QFileInfo info(path);
    return info.exists() && info.isFile();
}

int PreselectedEncoding(const kiv::FileEncoding& f) {
    if (kiv::MarkedEncodingName(f.sample) != nullptr) return static_cast<int>(kiv::TextEncoding::UTF8);
    return static_cast<int>(f.encoding);
}

FileFormat DetectedFormat(const kiv::FileEncoding& judged) {
    return FileFormat{kiv::TextEncodingFromIndex(PreselectedEncoding(judged)), kiv::MarkedEncodingName(judged.sample),
                      u','};
}

void ReadInFormat(const std::string& localPath, const FileFormat& format, kiv::Document& into,
                  const kiv::Progress& progress) {
    kiv::ReadCsv(into, localPath, format.separator, kiv::CodecFor(format.encoding), progress);
}
