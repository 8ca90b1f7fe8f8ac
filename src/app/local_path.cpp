/*
 * Turns file-system path bytes into QStrings and back, escaping each byte outside valid UTF-8 as
 * U+DC80 to U+DCFF. PathFromLocal scans with sequenceAt, and LocalPath undoes it with escapedByte;
 * the comparing, showing and dialog-resolving helpers all go through LocalPath.
 */
#include "app/local_path.h"

#include <dirent.h>

#include <filesystem>

#include <QFile>

#include "common/error.h"

namespace {

// Only bytes 0x80 to 0xFF are ever escaped, because sequenceAt accepts every byte below 0x80, so
// escapes lie in U+DC80 to U+DCFF.
constexpr char16_t kEscapeBase = 0xDC00;

// The length of the well-formed UTF-8 sequence at `p` (of `n` bytes left), 0 when there is none.
int sequenceAt(const unsigned char* p, qsizetype n) {
    const unsigned char b = p[0];
    if (b < 0x80) return 1;
    int len = 0;
    // Narrowed second-byte ranges reject overlong forms and code points above U+10FFFF: E0 80 80
    // fails because lo becomes 0xA0.
    unsigned char lo = 0x80, hi = 0xBF;  // the second byte's range
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F;  // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    // The length check comes before p[1] is read, so a sequence cut off at the end yields 0 and
    // each of its bytes is escaped alone.
    if (n < len || p[1] < lo || p[1] > hi) return 0;
    for (int i = 2; i < len; ++i)
        if (p[i] < 0x80 || p[i] > 0xBF) return 0;
    return len;
}

// The byte path[i] holds for one that is not UTF-8, or -1 for a character of its own. A low
// surrogate after a high one is half of a character, not a byte.
int escapedByte(const QString& path, qsizetype i) {
    const char16_t u = path[i].unicode();
    if (u < kEscapeBase + 0x80 || u > kEscapeBase + 0xFF) return -1;
    // A real pair such as D800 DC80 has its low half inside the escape range, so the character
    // before it decides.
    if (i > 0 && QChar::isHighSurrogate(path[i - 1].unicode())) return -1;
    return u - kEscapeBase;
}

}  // namespace

QString PathFromLocal(const QByteArray& bytes) {
    QString path;
    path.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    for (qsizetype i = 0; i < bytes.size();) {
        const int len = sequenceAt(p + i, bytes.size() - i);
        if (len == 0) {
            // Byte 0x93, for example, becomes U+DC93.
            path.append(QChar(char16_t(kEscapeBase + p[i])));
            ++i;
        } else {
            path.append(QString::fromUtf8(bytes.constData() + i, len));
            i += len;
        }
    }
    return path;
}

std::string LocalPath(const QString& path) {
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(path.size()));
    qsizetype from = 0;
    // Appends the ordinary characters from `from` up to `to` as UTF-8 in one run.
    auto flush = [&](qsizetype to) {
        if (to > from) bytes += path.mid(from, to - from).toUtf8().toStdString();
    };
    for (qsizetype i = 0; i < path.size(); ++i) {
        const int byte = escapedByte(path, i);
        if (byte < 0) continue;
        flush(i);
        bytes += static_cast<char>(byte);
        from = i + 1;
    }
    flush(path.size());
    return bytes;
}

bool SamePath(const QString& a, const QString& b) {
    if (a == b) return true;
    std::error_code error;
    // The comparison is lexical, so "a/./b" matches "a/b", but links are not followed.
    const auto place = [&error](const QString& p) {
        return std::filesystem::absolute(LocalPath(p), error).lexically_normal();
    };
    return place(a) == place(b);
}

QString ShownPath(const QString& path) {
    QString shown;
    shown.reserve(path.size());
    for (qsizetype i = 0; i < path.size(); ++i) {
        const int byte = escapedByte(path, i);
        if (byte >= 0)
            shown += QStringLiteral("\\x") + QString::number(byte, 16).toUpper();
        else
            shown += path[i];
    }
    return shown;
}

QString ResolveDialogPath(const QString& chosen) {
    // Only a name holding U+FFFD needs the folder searched.
    if (!chosen.contains(QChar(0xFFFD))) return chosen;
    const qsizetype cut = chosen.lastIndexOf(u'/');
    const QString folder = chosen.left(cut + 1), name = chosen.mid(cut + 1);
    DIR* dir = opendir(LocalPath(folder.isEmpty() ? QStringLiteral(".") : folder).c_str());
    if (dir == nullptr) return chosen;
    QStringList found;
    while (const dirent* entry = readdir(dir)) {
        const QByteArray bytes(entry->d_name);
        // Each entry is decoded as the dialog decodes it; matches keep their exact bytes through
        // PathFromLocal.
        if (QFile::decodeName(bytes) == name) found << PathFromLocal(bytes);
    }
    closedir(dir);
    if (found.size() > 1)
        throw kiv::KivError("ファイル " + LocalPath(chosen) + " は開けません。 同じ名前に見えるファイルが " +
                            std::to_string(found.size()) + " 個あり、どれか決められません");
    return found.isEmpty() ? chosen : folder + found.first();
}
