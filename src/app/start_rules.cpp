/*
 * Decides which paths are opened without asking and reads them in a format judged from their
 * content. InputToOpen is built from a local path; when stat reports something that is neither a
 * regular file nor a folder, the constructor reads all of its bytes into held_. After that,
 * judgeEncoding, judgeSeparator and read work on those bytes, and otherwise on the path itself.
 * judgeSeparator takes judgeEncoding's result, and DetectedFormat combines both into the format
 * read is given.
 */
#include "app/start_rules.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/file_io.h"
#include "csv/csv_file.h"
#include "csv/file_encoding.h"
#include "encoding/codec.h"

bool HasCsvExtension(const QString& path) {
    // The extension runs from the last full stop to the end when no slash follows it.
    const qsizetype dot = path.lastIndexOf(u'.');
    // No full stop means no extension. For "a.tar.CSV" the tail is ".CSV", which lowers to ".csv"
    // and passes; for "x.csv/y" a slash follows the dot, so the path fails.
    if (dot < 0) return false;
    QString ext = path.mid(dot);
    for (QChar& ch : ext) {
        if (ch == u'/') return false;
        // Only ASCII capitals are lowered, so other letters never match.
        if (ch >= u'A' && ch <= u'Z') ch = QChar(ch.unicode() + 32);
    }
    return ext == QStringLiteral(".csv");
}

bool IsCsvFileToOpen(const QString& path) {
    if (!HasCsvExtension(path)) return false;
    struct stat st {};
    // stat follows links, so a link to a regular file passes, while folders, FIFOs and devices
    // fail S_ISREG.
    return ::stat(LocalPath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int PreselectedEncoding(const kiv::FileEncoding& f) {
    // Any recognised mark in the sample gives the UTF8 index, whatever encoding was judged.
    if (kiv::MarkedEncodingName(f.sample) != nullptr) return static_cast<int>(kiv::TextEncoding::UTF8);
    return static_cast<int>(f.encoding);
}

FileFormat DetectedFormat(const kiv::FileEncoding& judged, char16_t separator) {
    return FileFormat{kiv::TextEncodingFromIndex(PreselectedEncoding(judged)), kiv::MarkedEncodingName(judged.sample),
                      separator};
}

namespace {
// All a stream gives. Opened without waiting for a writer, then read as usual.
kiv::HugeVector<std::uint8_t> readStream(const std::string& path) {
    kiv::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) kiv::ThrowOpenError(path, errno);
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) kiv::ThrowOpenError(path, errno);
    std::uint64_t total = 0;
    return kiv::ReadToEnd([&](std::span<std::uint8_t> room) -> std::size_t {
        for (;;) {
            const ssize_t n = ::read(fd.get(), room.data(), room.size());
            // A read cut short by a signal is retried, not reported.
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) kiv::ThrowOpenError(path, errno);
            total += static_cast<std::uint64_t>(n);
            // The total counts every chunk read so far, so the limit applies to the whole stream,
            // not to one read.
            if (total > InputToOpen::kMostHeldBytes) kiv::ThrowOpenError(path, EFBIG);
            return static_cast<std::size_t>(n);
        }
    });
}
}  // namespace

InputToOpen::InputToOpen(std::string localPath) : path_(std::move(localPath)) {
    struct stat st {};
    // What cannot be looked at is left to the reader, which gives the open error.
    if (::stat(path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) held_ = readStream(path_);
}

kiv::FileEncoding InputToOpen::judgeEncoding() const {
    return held_ ? kiv::JudgeEncoding({held_->data(), held_->size()}) : kiv::JudgeFileEncoding(path_);
}

char16_t InputToOpen::judgeSeparator(const kiv::FileEncoding& judged) const {
    const kiv::TextEncoding encoding = kiv::TextEncodingFromIndex(PreselectedEncoding(judged));
    // path_ is still passed with held bytes, since the separator judgment also takes the name.
    return held_ ? kiv::JudgeSeparator({held_->data(), held_->size()}, path_, encoding)
                 : kiv::JudgeFileSeparator(path_, encoding);
}

kiv::ReadReport InputToOpen::read(const FileFormat& format, kiv::Document& into, const kiv::Progress& progress) const {
    const kiv::TextCodec& codec = kiv::CodecFor(format.encoding);
    if (held_) return kiv::ReadCsvBytes(into, {held_->data(), held_->size()}, format.separator, codec, path_);
    // Only the path read reports progress; held bytes are parsed at once.
    return kiv::ReadCsv(into, path_, format.separator, codec, progress);
}
