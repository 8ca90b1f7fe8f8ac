// Whole-file reading and atomic whole-file writing. Failures throw KivError carrying the
// Japanese message the error box shows, built as below.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "common/huge_buffer.h"

namespace kiv {

// "ファイル <absolute path> は開けません。 <system text> "
[[noreturn]] void ThrowOpenError(const std::string& path, int err);
// "ファイル "<absolute path>" を作成できません。<system text without trailing blanks and full stops>"
[[noreturn]] void ThrowCreateError(const std::string& path, int err);
// The same followed by " (<reason>)".
[[noreturn]] void ThrowCreateError(const std::string& path, int err, const std::string& reason);
// "ストリームへの書き込みエラー: ファイル "<absolute path>": <system text>"
[[noreturn]] void ThrowWriteError(const std::string& path, int err);

// What a file on disk was when it was read or saved: another program's save gives it another
// inode, and a rewrite where it stands another size or modification time.
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    bool operator==(const FileStamp&) const = default;
};

// The file at `path` now, links followed; nothing when there is none (or it cannot be seen).
std::optional<FileStamp> StampOfFile(const std::string& path);

enum class FileOnDisk {
    Unchanged,  // as `stamp` says, or no regular file that another program could have rewritten
    Changed,    // another inode, size or modification time: someone else wrote it
    Vanished,   // nothing by that name any more (a save then simply writes it)
};
// Whether the file at `path` is still what `stamp` describes. A file that cannot be looked at
// (a folder on the way refuses) counts as unchanged: the save itself then says what is wrong.
FileOnDisk CheckFileOnDisk(const std::string& path, const FileStamp& stamp);

// A descriptor owned: closed when it goes.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd();
    int get() const { return fd_; }
    int release() {
        const int f = fd_;
        fd_ = -1;
        return f;
    }

private:
    int fd_;
};

// Reads a file front to back in pieces; failures give the open error.
class FileReader {
public:
    explicit FileReader(const std::string& path);
    std::uint64_t size() const { return size_; }
    // For a look at the file through the system (a mapping of it); the reader keeps it.
    int descriptor() const { return fd_.get(); }
    // The file as it was opened.
    const FileStamp& stamp() const { return stamp_; }
    // Fills `buffer` as far as the file goes; 0 at the end.
    std::size_t read(std::span<std::uint8_t> buffer);
    // The same from `offset`, leaving the place of read() where it is; 0 also where the file
    // cannot be read twice (a FIFO).
    std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> buffer);

private:
    std::string path_;
    Fd fd_;
    std::uint64_t size_ = 0;
    FileStamp stamp_;
};

// Everything `readSome` gives until it gives 0, in a buffer that grows as it fills; `sizeHint`
// is the size expected. `readSome` fills what it can of its argument and throws on a failure.
template <class ReadSome>
HugeVector<std::uint8_t> ReadToEnd(ReadSome&& readSome, std::size_t sizeHint = 0) {
    HugeVector<std::uint8_t> bytes;
    bytes.reserve(sizeHint + 1);  // one more, so that the end shows without a second growth
    for (;;) {
        if (bytes.size() == bytes.capacity()) bytes.grow_for(bytes.size() + (1u << 16));
        const std::size_t n = readSome(std::span<std::uint8_t>(bytes.data() + bytes.size(), bytes.capacity() - bytes.size()));
        if (n == 0) return bytes;
        bytes.resize(bytes.size() + n);
    }
}

// Reads all bytes of a file. A failure to open or to read gives the open error.
HugeVector<std::uint8_t> ReadWholeFile(const std::string& path);

// Replaces the file at `path` with `bytes` so that it is either wholly old or wholly new:
// the bytes go to a new file in the same folder, are flushed to disk and renamed over the
// target. The new file has no name until that rename where the file system allows it
// (O_TMPFILE), so nothing, not even SIGKILL, leaves it behind; elsewhere it is a hidden
// ".<name>.XXXXXX" that every signal ending the process and left at its default removes
// first. The new file gets everything of the old one but its content: owner, group,
// permission bits, extended attributes and ACL; where one of them cannot be given (another
// user's file saved by a member of its group) or the rename is refused (a file mounted over
// another), the file is rewritten in place instead.
// A symbolic link stays a link and the file it names (made if missing) is written, except a
// link that another user put in a sticky world-writable folder (/tmp): the kernel would not
// follow that one either, and it gives the create error. A device, FIFO or socket is written
// as it stands, and so is this process's own descriptor reached as /dev/stdout, /dev/stderr,
// /dev/fd/N or /proc/self/fd/N: at its place, appending when it appends, as "-" writes.
// A file with several hard links, or one in a folder that refuses the new file, is rewritten
// in place too. In place always means: only after the space for the whole new content is
// reserved, so a full disk still leaves the old content whole.
// Errors: the create error (nothing touched), or the write error: a replaced file keeps its
// old content; one rewritten in place may be part new if the device fails after the space
// was reserved; a device, FIFO, socket or descriptor has taken what was written before the
// error.
void WriteFileAtomically(const std::string& path, std::span<const char> bytes);

// The same with the bytes handed over in pieces: `produce` calls its argument once per piece.
using ByteSink = std::function<void(std::span<const char>)>;
void WriteFileAtomically(const std::string& path, const std::function<void(const ByteSink&)>& produce);
// The same, asking `confirm` once the new content is complete but before anything of the old
// file is touched; when it says no, nothing is written and false is returned. `written`,
// when given, gets the stamp of the file as saved (of what stands there for a device, FIFO,
// socket or descriptor).
bool WriteFileAtomically(const std::string& path, const std::function<void(const ByteSink&)>& produce,
                         const std::function<bool()>& confirm, FileStamp* written = nullptr);

// Saves make their new file unnamed where the file system allows it; off, always named. For
// tests of the named way, which file systems without O_TMPFILE take.
void UseUnnamedNewFiles(bool on);
// A save to a FIFO waits for a reader, as a command line tool's does; off (a window, which must
// not freeze), a FIFO nobody reads gives the create error at once.
void WaitForFifoReaders(bool on);

std::string AbsolutePath(const std::string& path);

}  // namespace kiv
