#include "common/file_io.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <system_error>
#include <thread>

#include "common/error.h"

namespace kiv {

namespace {
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    int release() {
        int f = fd_;
        fd_ = -1;
        return f;
    }

private:
    int fd_;
};

bool writeAll(int fd, std::span<const char> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string folderOf(const std::string& path) {
    std::filesystem::path p(path);
    auto parent = p.parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}
}  // namespace

std::string AbsolutePath(const std::string& path) {
    std::error_code ec;
    auto abs = std::filesystem::absolute(path, ec);
    return ec ? path : abs.lexically_normal().string();
}

void ThrowOpenError(const std::string& path, int err) { throw KivError(FileFailure::Open, AbsolutePath(path), err); }

void ThrowCreateError(const std::string& path, int err) {
    throw KivError(FileFailure::Create, AbsolutePath(path), err);
}

FileReader::FileReader(const std::string& path) : path_(path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) ThrowOpenError(path, errno);
    struct stat st {};
    int err = ::fstat(fd_, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
    if (err != 0) {
        ::close(fd_);
        ThrowOpenError(path, err);
    }
    size_ = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

FileReader::~FileReader() {
    if (fd_ >= 0) ::close(fd_);
}

std::size_t FileReader::read(std::span<std::uint8_t> buffer) {
    std::size_t done = 0;
    while (done < buffer.size()) {
        ssize_t n = ::read(fd_, buffer.data() + done, buffer.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            ThrowOpenError(path_, errno);
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

HugeVector<std::uint8_t> ReadWholeFile(const std::string& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) ThrowOpenError(path, errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) ThrowOpenError(path, errno);
    if (S_ISDIR(st.st_mode)) ThrowOpenError(path, EISDIR);
    HugeVector<std::uint8_t> bytes;
    std::size_t expected = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
    bytes.reserve(expected + 1);
    for (;;) {
        if (bytes.size() == bytes.capacity()) bytes.grow_for(bytes.size() + (1u << 16));
        std::size_t room = bytes.capacity() - bytes.size();
        ssize_t n = ::read(fd.get(), bytes.data() + bytes.size(), room);
        if (n < 0) {
            if (errno == EINTR) continue;
            ThrowOpenError(path, errno);
        }
        if (n == 0) break;
        bytes.resize(bytes.size() + static_cast<std::size_t>(n));
    }
    return bytes;
}

void WriteFileAtomically(const std::string& path, std::span<const char> bytes) {
    WriteFileAtomically(path, [&](const ByteSink& sink) { sink(bytes); });
}

namespace {
struct WriteFailed {
    int err;
};

// Hands every piece to write(2); a failure stops the producer by an exception of its own.
void produceInto(int fd, const std::function<void(const ByteSink&)>& produce) {
    produce([fd](std::span<const char> piece) {
        if (!writeAll(fd, piece)) throw WriteFailed{errno};
    });
}

// --- Removing the temporary file when a signal ends the process during a save ---
// The handler may only use async-signal-safe calls, so the paths live in fixed buffers and a
// slot is published by a lock-free flag once its path is complete.
constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kSignalCount = static_cast<int>(std::size(kCleanupSignals));
constexpr int kTempSlots = 8;
char gTempPaths[kTempSlots][PATH_MAX];
std::atomic<bool> gTempActive[kTempSlots];
struct sigaction gPreviousAction[kSignalCount];
bool gHandlerInstalled[kSignalCount];
std::mutex gRegistryMutex;
int gOpenSaves = 0;
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void removeTempFilesAndReraise(int sig) {
    const int savedErrno = errno;
    for (int i = 0; i < kTempSlots; ++i)
        if (gTempActive[i].load()) ::unlink(gTempPaths[i]);
    for (int k = 0; k < kSignalCount; ++k)
        if (kCleanupSignals[k] == sig) ::sigaction(sig, &gPreviousAction[k], nullptr);
    errno = savedErrno;
    // Blocked while this handler runs: delivered, with the old disposition, as it returns.
    ::raise(sig);
}

// Blocks the cleanup signals for its lifetime, so that creating, registering, renaming and
// forgetting a temporary file each happen wholly before or wholly after a signal.
class CleanupSignalsBlocked {
public:
    CleanupSignalsBlocked() {
        sigset_t set;
        ::sigemptyset(&set);
        for (int sig : kCleanupSignals) ::sigaddset(&set, sig);
        ::pthread_sigmask(SIG_BLOCK, &set, &previous_);
    }
    ~CleanupSignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    CleanupSignalsBlocked(const CleanupSignalsBlocked&) = delete;
    CleanupSignalsBlocked& operator=(const CleanupSignalsBlocked&) = delete;

private:
    sigset_t previous_;
};

// Only signals left at their default disposition, the one that ends the process, get the
// handler: an ignored signal stays ignored, and a program's own handler decides for itself.
void installHandlers() {
    for (int k = 0; k < kSignalCount; ++k) {
        struct sigaction current {};
        gHandlerInstalled[k] = false;
        if (::sigaction(kCleanupSignals[k], nullptr, &current) != 0) continue;
        if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) continue;
        gPreviousAction[k] = current;
        struct sigaction ours {};
        ours.sa_handler = removeTempFilesAndReraise;
        ::sigemptyset(&ours.sa_mask);
        for (int sig : kCleanupSignals) ::sigaddset(&ours.sa_mask, sig);
        gHandlerInstalled[k] = ::sigaction(kCleanupSignals[k], &ours, nullptr) == 0;
    }
}

void restoreHandlers() {
    for (int k = 0; k < kSignalCount; ++k) {
        if (!gHandlerInstalled[k]) continue;
        struct sigaction current {};
        // Someone else may have installed a handler since; theirs stays.
        if (::sigaction(kCleanupSignals[k], nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 &&
            current.sa_handler == removeTempFilesAndReraise)
            ::sigaction(kCleanupSignals[k], &gPreviousAction[k], nullptr);
        gHandlerInstalled[k] = false;
    }
}

// Returns the slot, or -1 when the path cannot be held (the save then goes on unprotected).
int registerTempFile(const std::string& tempPath) {
    std::lock_guard lock(gRegistryMutex);
    if (gOpenSaves++ == 0) installHandlers();
    if (tempPath.size() >= PATH_MAX) return -1;
    for (int i = 0; i < kTempSlots; ++i) {
        if (gTempActive[i].load()) continue;
        std::memcpy(gTempPaths[i], tempPath.c_str(), tempPath.size() + 1);
        gTempActive[i].store(true);
        return i;
    }
    return -1;
}

void forgetTempFile(int slot) {
    std::lock_guard lock(gRegistryMutex);
    if (slot >= 0) gTempActive[slot].store(false);
    if (--gOpenSaves == 0) restoreHandlers();
}

// The temporary file beside the target: removed on every way out except a successful rename.
class TempFile {
public:
    // `folder` + "/" + a name that fits the folder's name limit, however long `name` is.
    TempFile(const std::string& folder, const std::string& name) {
        long nameMax = ::pathconf(folder.c_str(), _PC_NAME_MAX);
        if (nameMax <= 0) nameMax = NAME_MAX;
        const std::size_t room = static_cast<std::size_t>(nameMax) - std::strlen("..XXXXXX");
        std::size_t keep = std::min(name.size(), room);
        // Cut between characters, so a listing of the folder shows the temporary file legibly.
        while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
        path_ = folder + "/." + name.substr(0, keep) + ".XXXXXX";
        CleanupSignalsBlocked blocked;
        fd_ = ::mkostemp(path_.data(), O_CLOEXEC);
        if (fd_ < 0) {
            err_ = errno;
            return;
        }
        owned_ = true;
        slot_ = registerTempFile(path_);
    }
    ~TempFile() {
        if (fd_ >= 0) ::close(fd_);
        if (owned_) {
            CleanupSignalsBlocked blocked;
            ::unlink(path_.c_str());
            forgetTempFile(slot_);
        }
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    int fd() const { return fd_; }
    int createError() const { return err_; }
    // Returns 0 or the close error.
    int close() {
        int rc = ::close(fd_);
        fd_ = -1;
        return rc == 0 ? 0 : errno;
    }
    // Returns 0 or the rename error; after success the file is the target and no longer ours.
    int renameTo(const std::string& target) {
        CleanupSignalsBlocked blocked;
        if (::rename(path_.c_str(), target.c_str()) != 0) return errno;
        forgetTempFile(slot_);
        owned_ = false;
        return 0;
    }

private:
    std::string path_;
    int fd_ = -1;
    int err_ = 0;
    bool owned_ = false;
    int slot_ = -1;
};

// Follows a chain of symbolic links to the name finally written, even when the last link
// points at nothing yet; a relative link is read from the folder the link is in. False when
// the chain never ends.
bool followLinks(const std::string& path, std::string& name) {
    name = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        std::string text(PATH_MAX, '\0');
        ssize_t n = ::readlink(name.c_str(), text.data(), text.size());
        if (n <= 0) return true;
        text.resize(static_cast<std::size_t>(n));
        name = text.front() == '/' ? text : folderOf(name) + "/" + text;
    }
    return false;
}

// Makes room for `newSize` bytes before anything is overwritten. Returns 0 or the error.
int reserveSpace(int fd, off_t oldSize, off_t newSize) {
    if (newSize == 0) return 0;
    int rc;
    do rc = ::fallocate(fd, 0, 0, newSize);
    while (rc != 0 && errno == EINTR);
    if (rc == 0) return 0;
    if (errno != EOPNOTSUPP && errno != ENOSYS) return errno;
    // Without fallocate the file grows by zeros up to the new end; flushing them makes a
    // file system that allocates late report a full disk now, while the old bytes are whole.
    if (newSize <= oldSize) return 0;
    static const char zeros[1 << 16] = {};
    for (off_t at = oldSize; at < newSize;) {
        std::size_t n = static_cast<std::size_t>(std::min<off_t>(newSize - at, sizeof zeros));
        ssize_t done = ::pwrite(fd, zeros, n, at);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return done < 0 ? errno : ENOSPC;
        at += done;
    }
    return ::fdatasync(fd) == 0 ? 0 : errno;
}

// ext4 frees a replaced file's blocks inside the rename that drops its last name, about 0.35 s
// for a 1 GB file. A descriptor held over the rename moves that into its close, which a thread
// does while the editor goes on. One at a time, and the next save waits for it, so the space
// is free again before more is written; so does a fork, whose child would otherwise wait for a
// thread it does not have.
class ReplacedFileRelease {
public:
    ReplacedFileRelease();
    ~ReplacedFileRelease() { wait(); }
    void wait() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closer_.joinable()) closer_.join();
    }
    void release(int fd) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closer_.joinable()) closer_.join();
        try {
            closer_ = std::thread([fd] { ::close(fd); });
        } catch (const std::system_error&) {
            ::close(fd);
        }
    }
    void lockForFork() {
        mutex_.lock();
        if (closer_.joinable()) closer_.join();
    }
    void unlockAfterFork() { mutex_.unlock(); }

private:
    std::mutex mutex_;
    std::thread closer_;
};

ReplacedFileRelease& replacedFiles() {
    static ReplacedFileRelease release;
    return release;
}

ReplacedFileRelease::ReplacedFileRelease() {
    ::pthread_atfork([] { replacedFiles().lockForFork(); }, [] { replacedFiles().unlockAfterFork(); },
                     [] { replacedFiles().unlockAfterFork(); });
}

constexpr off_t kReleaseAsideFrom = off_t{16} << 20;

bool pwriteAll(int fd, std::span<const char> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// For a folder that takes no new file, and for a file with more names than one (a rename
// would part them). The whole output is held in memory so that its size is known and its
// space reserved before the first old byte is overwritten.
bool rewriteInPlace(const std::string& path, const std::string& target,
                    const std::function<void(const ByteSink&)>& produce, const std::function<bool()>& confirm) {
    HugeVector<char> bytes;
    produce([&](std::span<const char> piece) { bytes.append(piece.data(), piece.size()); });
    if (confirm && !confirm()) return false;
    Fd fd(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) ThrowCreateError(path, errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) ThrowWriteError(path, errno);
    const off_t oldSize = st.st_size;
    const off_t newSize = static_cast<off_t>(bytes.size());
    {
        // A signal waits until the file is whole again.
        CleanupSignalsBlocked blocked;
        if (int err = reserveSpace(fd.get(), oldSize, newSize); err != 0) {
            // A reservation that failed halfway may have moved the end; the old bytes are untouched.
            if (::fstat(fd.get(), &st) == 0 && st.st_size != oldSize) (void)!::ftruncate(fd.get(), oldSize);
            ThrowWriteError(path, err);
        }
        if (!pwriteAll(fd.get(), {bytes.data(), bytes.size()})) ThrowWriteError(path, errno);
        if (::ftruncate(fd.get(), newSize) != 0) ThrowWriteError(path, errno);
    }
    if (::fsync(fd.get()) != 0) ThrowWriteError(path, errno);
    if (::close(fd.release()) != 0) ThrowWriteError(path, errno);
    return true;
}

// A device, FIFO or socket is written as it is: replacing it by a regular file would break
// whatever it stands for. What must be confirmed first is held in memory until it is.
bool writeToSpecialFile(const std::string& path, const std::string& target,
                        const std::function<void(const ByteSink&)>& produce, const std::function<bool()>& confirm) {
    HugeVector<char> held;
    if (confirm) {
        produce([&](std::span<const char> piece) { held.append(piece.data(), piece.size()); });
        if (!confirm()) return false;
    }
    Fd fd(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) ThrowCreateError(path, errno);
    try {
        if (confirm)
            produceInto(fd.get(), [&](const ByteSink& sink) { sink({held.data(), held.size()}); });
        else
            produceInto(fd.get(), produce);
    } catch (const WriteFailed& e) {
        ThrowWriteError(path, e.err);
    }
    // Most of them have nothing to flush and say so.
    if (::fsync(fd.get()) != 0 && errno != EINVAL && errno != ENOTSUP && errno != EOPNOTSUPP && errno != EROFS)
        ThrowWriteError(path, errno);
    if (::close(fd.release()) != 0) ThrowWriteError(path, errno);
    return true;
}
}  // namespace

void ThrowWriteError(const std::string& path, int err) {
    throw KivError(FileFailure::Write, AbsolutePath(path), err);
}

void WriteFileAtomically(const std::string& path, const std::function<void(const ByteSink&)>& produce) {
    WriteFileAtomically(path, produce, {});
}

bool WriteFileAtomically(const std::string& path, const std::function<void(const ByteSink&)>& produce,
                         const std::function<bool()>& confirm) {
    replacedFiles().wait();
    // Write through a symbolic link to the file it names, so the link stays a link.
    std::string target;
    if (!followLinks(path, target)) ThrowCreateError(path, ELOOP);
    struct stat st {};
    bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) ThrowCreateError(path, EISDIR);
    if (exists && ::access(target.c_str(), W_OK) != 0) ThrowCreateError(path, errno);
    // A file without any write bit is read-only for everyone, the superuser included.
    if (exists && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) ThrowCreateError(path, EACCES);
    if (exists && !S_ISREG(st.st_mode)) return writeToSpecialFile(path, target, produce, confirm);
    if (exists && st.st_nlink > 1) return rewriteInPlace(path, target, produce, confirm);

    const std::string folder = folderOf(target);
    TempFile temp(folder, std::filesystem::path(target).filename().string());
    if (temp.fd() < 0) {
        if (!exists) ThrowCreateError(path, temp.createError());
        // The folder takes no new file, but the file itself may be rewritten.
        return rewriteInPlace(path, target, produce, confirm);
    }
    mode_t mode;
    if (exists) {
        mode = st.st_mode & 07777;
        if (::fchown(temp.fd(), st.st_uid, st.st_gid) != 0) {
            // Only root can give a file away; the new file then belongs to the writer.
        }
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (::fchmod(temp.fd(), mode) != 0) ThrowWriteError(path, errno);
    try {
        produceInto(temp.fd(), produce);
    } catch (const WriteFailed& e) {
        ThrowWriteError(path, e.err);
    }
    if (::fsync(temp.fd()) != 0) ThrowWriteError(path, errno);
    if (int err = temp.close(); err != 0) ThrowWriteError(path, err);
    if (confirm && !confirm()) return false;  // the temporary file goes with `temp`
    Fd replaced(exists && st.st_size >= kReleaseAsideFrom ? ::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY) : -1);
    if (int err = temp.renameTo(target); err != 0) ThrowCreateError(path, err);
    if (replaced.get() >= 0) replacedFiles().release(replaced.release());
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
    return true;
}

}  // namespace kiv
