#include "common/file_io.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <random>
#include <system_error>
#include <thread>
#include <vector>

#include "common/error.h"

namespace kiv {

Fd::~Fd() {
    if (fd_ >= 0) ::close(fd_);
}

namespace {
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

namespace {
FileStamp stampOf(const struct stat& st) {
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
            st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0, static_cast<std::int64_t>(st.st_mtim.tv_sec),
            static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
}
}  // namespace

void ThrowCreateError(const std::string& path, int err) {
    throw KivError(FileFailure::Create, AbsolutePath(path), err);
}

void ThrowCreateError(const std::string& path, int err, const std::string& reason) {
    throw KivError(FileFailure::Create, AbsolutePath(path), err, reason);
}

std::optional<FileStamp> StampOfFile(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return stampOf(st);
}

FileOnDisk CheckFileOnDisk(const std::string& path, const FileStamp& stamp) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? FileOnDisk::Vanished : FileOnDisk::Unchanged;
    if (!S_ISREG(st.st_mode)) return FileOnDisk::Unchanged;
    return stampOf(st) == stamp ? FileOnDisk::Unchanged : FileOnDisk::Changed;
}

FileReader::FileReader(const std::string& path) : path_(path), fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (fd_.get() < 0) ThrowOpenError(path, errno);
    struct stat st {};
    if (::fstat(fd_.get(), &st) != 0) ThrowOpenError(path, errno);
    if (S_ISDIR(st.st_mode)) ThrowOpenError(path, EISDIR);
    size_ = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    stamp_ = stampOf(st);
}

std::size_t FileReader::readAt(std::uint64_t offset, std::span<std::uint8_t> buffer) {
    std::size_t done = 0;
    while (done < buffer.size()) {
        ssize_t n = ::pread(fd_.get(), buffer.data() + done, buffer.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == ESPIPE) return 0;
        if (n < 0) ThrowOpenError(path_, errno);
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

std::size_t FileReader::read(std::span<std::uint8_t> buffer) {
    std::size_t done = 0;
    while (done < buffer.size()) {
        ssize_t n = ::read(fd_.get(), buffer.data() + done, buffer.size() - done);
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
    FileReader file(path);
    return ReadToEnd([&](std::span<std::uint8_t> room) { return file.read(room); }, file.size());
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
    // The disk is given each few megabytes as soon as they are written, so that the fsync at the
    // end waits for the last of them only, not for all: the writing overlaps the making. Where
    // the file takes no such hint (a pipe) nothing comes of it.
    constexpr off_t kWriteBackEvery = 8 << 20;
    off_t written = 0, handed = 0;
    produce([&](std::span<const char> piece) {
        if (!writeAll(fd, piece)) throw WriteFailed{errno};
        written += static_cast<off_t>(piece.size());
        if (written - handed >= kWriteBackEvery) {
            (void)::sync_file_range(fd, handed, written - handed, SYNC_FILE_RANGE_WRITE);
            handed = written;
        }
    });
}

// --- Removing a named new file when a signal ends the process during a save ---
// Every signal whose default ends the process and that a handler can catch. The handler may
// only use async-signal-safe calls, so the paths live in fixed buffers and a slot is published
// by a lock-free flag once its path is complete.
constexpr int kTempSlots = 8;
char gTempPaths[kTempSlots][PATH_MAX];
std::atomic<bool> gTempActive[kTempSlots];
struct sigaction gPreviousAction[NSIG];
bool gHandlerInstalled[NSIG];
std::mutex gRegistryMutex;
int gOpenSaves = 0;
static_assert(std::atomic<bool>::is_always_lock_free);

// Faults of the program itself: handled, but never blocked, since a fault while blocked ends
// the process without its handler.
bool isFaultSignal(int sig) {
    return sig == SIGSEGV || sig == SIGBUS || sig == SIGILL || sig == SIGFPE || sig == SIGTRAP || sig == SIGSYS;
}

bool endsProcessByDefault(int sig) {
    switch (sig) {
        case SIGHUP: case SIGINT: case SIGQUIT: case SIGILL: case SIGTRAP: case SIGABRT: case SIGBUS:
        case SIGFPE: case SIGUSR1: case SIGSEGV: case SIGUSR2: case SIGPIPE: case SIGALRM: case SIGTERM:
        case SIGXCPU: case SIGXFSZ: case SIGVTALRM: case SIGPROF: case SIGPOLL: case SIGSYS:
#ifdef SIGSTKFLT
        case SIGSTKFLT:
#endif
#ifdef SIGPWR
        case SIGPWR:
#endif
            return true;
        default:
            return sig >= SIGRTMIN && sig <= SIGRTMAX;
    }
}

sigset_t blockedDuringSaves() {
    sigset_t set;
    ::sigemptyset(&set);
    for (int sig = 1; sig < NSIG; ++sig)
        if (endsProcessByDefault(sig) && !isFaultSignal(sig)) ::sigaddset(&set, sig);
    return set;
}

extern "C" void removeTempFilesAndReraise(int sig) {
    const int savedErrno = errno;
    for (int i = 0; i < kTempSlots; ++i)
        if (gTempActive[i].load()) ::unlink(gTempPaths[i]);
    if (sig > 0 && sig < NSIG) ::sigaction(sig, &gPreviousAction[sig], nullptr);
    errno = savedErrno;
    // Blocked while this handler runs: delivered, with the old disposition, as it returns. A
    // fault comes again as the faulting instruction runs again.
    ::raise(sig);
}

// Blocks the signals that end the process for its lifetime, so that creating, registering,
// renaming and forgetting a new file, and a rewrite in place, each happen wholly before or
// wholly after a signal.
class CleanupSignalsBlocked {
public:
    CleanupSignalsBlocked() {
        static const sigset_t set = blockedDuringSaves();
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
    static const sigset_t mask = blockedDuringSaves();
    for (int sig = 1; sig < NSIG; ++sig) {
        gHandlerInstalled[sig] = false;
        if (!endsProcessByDefault(sig)) continue;
        struct sigaction current {};
        if (::sigaction(sig, nullptr, &current) != 0) continue;
        if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) continue;
        gPreviousAction[sig] = current;
        struct sigaction ours {};
        ours.sa_handler = removeTempFilesAndReraise;
        ours.sa_mask = mask;
        gHandlerInstalled[sig] = ::sigaction(sig, &ours, nullptr) == 0;
    }
}

void restoreHandlers() {
    for (int sig = 1; sig < NSIG; ++sig) {
        if (!gHandlerInstalled[sig]) continue;
        struct sigaction current {};
        // Someone else may have installed a handler since; theirs stays.
        if (::sigaction(sig, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 &&
            current.sa_handler == removeTempFilesAndReraise)
            ::sigaction(sig, &gPreviousAction[sig], nullptr);
        gHandlerInstalled[sig] = false;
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

std::atomic<bool> gUnnamedNewFiles{true};
std::atomic<bool> gWaitForFifoReaders{true};

// `folder` + "/." + `name` + "." + six random characters: a hidden name beside the target
// that fits the folder's name limit however long `name` is. With `xs`, the six are "XXXXXX"
// for mkostemp to fill.
std::string hiddenNameBeside(const std::string& folder, const std::string& name, bool xs) {
    long nameMax = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    if (nameMax <= 0) nameMax = NAME_MAX;
    const std::size_t room = static_cast<std::size_t>(nameMax) - std::strlen("..XXXXXX");
    std::size_t keep = std::min(name.size(), room);
    // Cut between characters, so a listing of the folder shows the name legibly.
    while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    std::string suffix = "XXXXXX";
    if (!xs) {
        static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        std::random_device random;
        for (char& c : suffix) c = kChars[random() % (sizeof kChars - 1)];
    }
    return folder + "/." + name.substr(0, keep) + "." + suffix;
}

// The file the new content goes to, in the target's folder. Unnamed where the file system
// allows it, so that no way out, SIGKILL and a power cut included, leaves it behind; it gets
// the target's name only at the end (a link from /proc/self/fd, and a rename over the old
// file). Elsewhere it has a hidden name from the start, removed on every way out but a
// successful rename, signals that end the process included.
class NewFile {
public:
    NewFile(const std::string& folder, const std::string& name) : folder_(folder), name_(name) {
        if (gUnnamedNewFiles.load()) {
            fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
            // It must be linkable later: through /proc, which may be missing.
            if (fd_ >= 0 && ::access(procPath().c_str(), F_OK) == 0) return;
            if (fd_ >= 0) {
                ::close(fd_);
                fd_ = -1;
            } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) {
                // The folder refuses new files altogether; a named one would fare no better.
                err_ = errno;
                return;
            }
        }
        path_ = hiddenNameBeside(folder, name, true);
        CleanupSignalsBlocked blocked;
        fd_ = ::mkostemp(path_.data(), O_CLOEXEC);
        if (fd_ < 0) {
            err_ = errno;
            return;
        }
        named_ = true;
        slot_ = registerTempFile(path_);
    }
    ~NewFile() {
        if (fd_ >= 0) ::close(fd_);
        if (named_) {
            CleanupSignalsBlocked blocked;
            ::unlink(path_.c_str());
            forgetTempFile(slot_);
        }
    }
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    // Open for reading too: where the old file is rewritten in place, the content comes from here.
    int fd() const { return fd_; }
    int createError() const { return err_; }
    // A named one has mode 0600 from mkostemp; an unnamed one got the usual mode at its making.
    bool named() const { return named_; }

    // Gives the file the name `target`, over the old file when `replacing`. Returns 0 or the
    // error; after success the file is the target and no longer ours. It stays open either way.
    int publish(const std::string& target, bool replacing) {
        CleanupSignalsBlocked blocked;
        if (named_) {
            if (::rename(path_.c_str(), target.c_str()) != 0) return errno;
            forgetTempFile(slot_);
            named_ = false;
            return 0;
        }
        const std::string from = procPath();
        if (!replacing) {
            if (::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
            if (errno != EEXIST) return errno;
        }
        // No call links over an existing name: a hidden name first, at once renamed over it.
        std::string hidden;
        for (int tries = 0;; ++tries) {
            hidden = hiddenNameBeside(folder_, name_, false);
            if (::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, hidden.c_str(), AT_SYMLINK_FOLLOW) == 0) break;
            if (errno != EEXIST || tries == 100) return errno;
        }
        if (::rename(hidden.c_str(), target.c_str()) != 0) {
            const int err = errno;
            ::unlink(hidden.c_str());
            return err;
        }
        return 0;
    }

private:
    std::string procPath() const { return "/proc/self/fd/" + std::to_string(fd_); }

    std::string folder_, name_;
    std::string path_;  // a named file's
    int fd_ = -1;
    int err_ = 0;
    bool named_ = false;
    int slot_ = -1;
};

void stampFd(int fd, FileStamp* written) {
    struct stat st {};
    if (written != nullptr && ::fstat(fd, &st) == 0) *written = stampOf(st);
}

bool isNumber(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The folder a descriptor's own name stands in: /proc/<pid>/fd, or a thread's
// /proc/<pid>/task/<tid>/fd (what /dev/fd, /proc/self/fd and /proc/thread-self/fd lead to).
bool isOwnDescriptorFolder(const std::string& folder) {
    char* real = ::realpath(folder.c_str(), nullptr);
    if (real == nullptr) return false;
    const std::string r = real;
    std::free(real);
    const std::string proc = "/proc/" + std::to_string(::getpid());
    if (r == proc + "/fd") return true;
    const std::string task = proc + "/task/";
    if (r.size() <= task.size() + 3 || r.compare(0, task.size(), task) != 0 || !r.ends_with("/fd")) return false;
    return isNumber(r.substr(task.size(), r.size() - task.size() - 3));
}

// The descriptor number that `name` is in one of those folders, or -1.
int ownDescriptorNamed(const std::string& name) {
    const std::string file = std::filesystem::path(name).filename().string();
    if (file.size() > 9 || !isNumber(file)) return -1;
    return isOwnDescriptorFolder(folderOf(name)) ? std::stoi(file) : -1;
}

// What a save writes: the name finally written, or a descriptor of this process.
struct SaveTarget {
    std::string name;
    int descriptor = -1;
};

// A link in a sticky world-writable folder is followed only where the kernel would (its
// protected_symlinks rule): when the link belongs to the writer or to the folder's owner.
// Otherwise another user could point the save at any file the writer may write.
void refuseForeignLinkInSharedFolder(const std::string& path, const std::string& link, const struct stat& linkSt) {
    struct stat dir {};
    if (::stat(folderOf(link).c_str(), &dir) != 0) return;
    const bool shared = (dir.st_mode & S_ISVTX) != 0 && (dir.st_mode & S_IWOTH) != 0;
    if (shared && linkSt.st_uid != ::geteuid() && linkSt.st_uid != dir.st_uid)
        ThrowCreateError(path, EACCES, kMsgForeignLinkInSharedFolder);
}

// Follows a chain of symbolic links to the name finally written, even when the last link
// points at nothing yet; a relative link is read from the folder the link is in. A name of
// this process's own descriptor stops the chain there: the descriptor is the target, whatever
// file its link names.
SaveTarget resolveTarget(const std::string& path) {
    std::string name = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        const bool found = ::lstat(name.c_str(), &st) == 0;
        if (const int fd = ownDescriptorNamed(name); fd >= 0) {
            if (!found) ThrowCreateError(path, EBADF);
            return {name, fd};
        }
        if (!found || !S_ISLNK(st.st_mode)) return {name, -1};
        refuseForeignLinkInSharedFolder(path, name, st);
        std::string text(PATH_MAX, '\0');
        ssize_t n = ::readlink(name.c_str(), text.data(), text.size());
        if (n <= 0) return {name, -1};
        text.resize(static_cast<std::size_t>(n));
        name = text.front() == '/' ? text : folderOf(name) + "/" + text;
    }
    ThrowCreateError(path, ELOOP);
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

// Copies the first `size` bytes of `from` to the start of `to`; false with errno on failure.
bool copyContent(int from, int to, off_t size) {
    off_t in = 0, out = 0;
    while (in < size) {
        ssize_t n = ::copy_file_range(from, &in, to, &out, static_cast<std::size_t>(size - in), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n > 0) continue;
        if (n == 0) {
            errno = EIO;  // the spool file is shorter than what was written to it
            return false;
        }
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
        // A kernel or file system without it: through memory.
        HugeVector<char> buffer;
        buffer.resize(std::min<std::size_t>(static_cast<std::size_t>(size - in), 1u << 20));
        while (in < size) {
            const std::size_t want = std::min<std::size_t>(buffer.size(), static_cast<std::size_t>(size - in));
            ssize_t r = ::pread(from, buffer.data(), want, in);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) {
                if (r == 0) errno = EIO;
                return false;
            }
            for (ssize_t done = 0; done < r;) {
                ssize_t w = ::pwrite(to, buffer.data() + done, static_cast<std::size_t>(r - done), out);
                if (w < 0 && errno == EINTR) continue;
                if (w <= 0) {
                    if (w == 0) errno = ENOSPC;
                    return false;
                }
                done += w;
                out += w;
            }
            in += r;
        }
    }
    return true;
}

// Rewrites the file where it stands, so that it keeps its inode and with it its names, owner,
// group, ACL and attributes: `fill` writes `newSize` bytes from offset 0 (false, with errno,
// on failure), and only after the space for all of them is reserved.
void overwriteInPlace(const std::string& path, const std::string& target, off_t newSize,
                      const std::function<bool(int)>& fill, FileStamp* written) {
    Fd fd(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) ThrowCreateError(path, errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) ThrowWriteError(path, errno);
    const off_t oldSize = st.st_size;
    {
        // A signal waits until the file is whole again.
        CleanupSignalsBlocked blocked;
        if (int err = reserveSpace(fd.get(), oldSize, newSize); err != 0) {
            // A reservation that failed halfway may have moved the end; the old bytes are untouched.
            if (::fstat(fd.get(), &st) == 0 && st.st_size != oldSize) (void)!::ftruncate(fd.get(), oldSize);
            ThrowWriteError(path, err);
        }
        if (!fill(fd.get())) ThrowWriteError(path, errno);
        if (::ftruncate(fd.get(), newSize) != 0) ThrowWriteError(path, errno);
    }
    if (::fsync(fd.get()) != 0) ThrowWriteError(path, errno);
    stampFd(fd.get(), written);
    if (::close(fd.release()) != 0) ThrowWriteError(path, errno);
}

// For a folder that takes no new file, and for a file with more names than one (a rename
// would part them). The whole output is held in memory so that its size is known and its
// space reserved before the first old byte is overwritten.
bool rewriteInPlace(const std::string& path, const std::string& target,
                    const std::function<void(const ByteSink&)>& produce, const std::function<bool()>& confirm,
                    FileStamp* written) {
    HugeVector<char> bytes;
    produce([&](std::span<const char> piece) { bytes.append(piece.data(), piece.size()); });
    if (confirm && !confirm()) return false;
    overwriteInPlace(path, target, static_cast<off_t>(bytes.size()),
                     [&](int fd) { return pwriteAll(fd, {bytes.data(), bytes.size()}); }, written);
    return true;
}

// Writes to a device, FIFO, socket or descriptor as it is: replacing it by a regular file would
// break whatever it stands for. What must be confirmed first is held in memory until it is.
bool writeAsItStands(const std::string& path, int fd, const std::function<void(const ByteSink&)>& produce,
                     const std::function<bool()>& confirm) {
    HugeVector<char> held;
    if (confirm) {
        produce([&](std::span<const char> piece) { held.append(piece.data(), piece.size()); });
        if (!confirm()) return false;
    }
    try {
        if (confirm)
            produceInto(fd, [&](const ByteSink& sink) { sink({held.data(), held.size()}); });
        else
            produceInto(fd, produce);
    } catch (const WriteFailed& e) {
        ThrowWriteError(path, e.err);
    }
    // Most of them have nothing to flush and say so.
    if (::fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP && errno != EOPNOTSUPP && errno != EROFS)
        ThrowWriteError(path, errno);
    return true;
}

bool writeToSpecialFile(const std::string& path, const std::string& target,
                        const std::function<void(const ByteSink&)>& produce, const std::function<bool()>& confirm,
                        FileStamp* written) {
    // Opened only once confirmed: a FIFO's reader sees nothing of a save that was called off.
    std::optional<Fd> fd;
    auto open = [&] {
        const bool wait = gWaitForFifoReaders.load();
        fd.emplace(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | (wait ? 0 : O_NONBLOCK)));
        if (fd->get() < 0 && errno == ENXIO && !wait) ThrowCreateError(path, ENXIO, kMsgFifoWithoutReader);
        if (fd->get() < 0) ThrowCreateError(path, errno);
        // Opened, it is written as any other: the writes wait for the reader.
        const int flags = ::fcntl(fd->get(), F_GETFL);
        if (!wait && (flags < 0 || ::fcntl(fd->get(), F_SETFL, flags & ~O_NONBLOCK) != 0)) ThrowCreateError(path, errno);
        return fd->get();
    };
    if (confirm) {
        HugeVector<char> held;
        produce([&](std::span<const char> piece) { held.append(piece.data(), piece.size()); });
        if (!confirm()) return false;
        writeAsItStands(path, open(), [&](const ByteSink& sink) { sink({held.data(), held.size()}); }, {});
    } else {
        writeAsItStands(path, open(), produce, {});
    }
    stampFd(fd->get(), written);
    if (::close(fd->release()) != 0) ThrowWriteError(path, errno);
    return true;
}

// A descriptor of this process named by a path: written where it stands, as "-" writes
// standard output. It stays open, and an append-mode one appends by itself.
bool writeToDescriptor(const std::string& path, int fd, const std::function<void(const ByteSink&)>& produce,
                       const std::function<bool()>& confirm, FileStamp* written) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) ThrowCreateError(path, errno);
    if ((flags & O_ACCMODE) == O_RDONLY) ThrowCreateError(path, EBADF);
    if (!writeAsItStands(path, fd, produce, confirm)) return false;
    stampFd(fd, written);
    return true;
}

// The xattrs of the file at `path`, or false when they cannot be read. A file system without
// them has none.
bool listAttributes(const std::string& path, std::vector<std::string>& names) {
    std::string list;
    for (;;) {
        const ssize_t size = ::listxattr(path.c_str(), nullptr, 0);
        if (size < 0) return errno == ENOTSUP || errno == ENOSYS;
        list.resize(static_cast<std::size_t>(size));
        const ssize_t got = size == 0 ? 0 : ::listxattr(path.c_str(), list.data(), list.size());
        if (got < 0 && errno == ERANGE) continue;  // it grew meanwhile
        if (got < 0) return false;
        list.resize(static_cast<std::size_t>(got));
        break;
    }
    for (std::size_t at = 0; at < list.size();) {
        const std::size_t end = list.find('\0', at);
        names.push_back(list.substr(at, end - at));
        at = end == std::string::npos ? list.size() : end + 1;
    }
    return true;
}

bool readAttribute(const std::function<ssize_t(void*, std::size_t)>& get, std::string& value) {
    for (;;) {
        const ssize_t size = get(nullptr, 0);
        if (size < 0) return false;
        value.resize(static_cast<std::size_t>(size));
        const ssize_t got = size == 0 ? 0 : get(value.data(), value.size());
        if (got < 0 && errno == ERANGE) continue;
        if (got < 0) return false;
        value.resize(static_cast<std::size_t>(got));
        return true;
    }
}

constexpr const char* kAccessAcl = "system.posix_acl_access";

// Gives the new file everything the old one has but its content: owner, group, permission
// bits, extended attributes and ACL. False when one of them cannot be given (another user's
// file, an attribute the writer may not set or read): the old file is then rewritten in place.
bool carryOver(int fd, const std::string& target, const struct stat& old) {
    struct stat now {};
    if (::fstat(fd, &now) != 0) return false;
    // The owner first: a change of owner drops set-user-ID bits, which the mode then gives back.
    if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) && ::fchown(fd, old.st_uid, old.st_gid) != 0)
        return false;
    std::vector<std::string> names;
    if (!listAttributes(target, names)) return false;
    // A default ACL of the folder gave the new file an ACL the old one may not have.
    if (std::find(names.begin(), names.end(), kAccessAcl) == names.end() && ::fremovexattr(fd, kAccessAcl) != 0 &&
        errno != ENODATA && errno != ENOTSUP)
        return false;
    if (::fchmod(fd, old.st_mode & 07777) != 0) return false;
    for (const std::string& name : names) {
        // File capabilities: any write drops them, as the kernel does for a file written in place.
        if (name == "security.capability") continue;
        std::string value, present;
        auto fromOld = [&](void* v, std::size_t n) { return ::getxattr(target.c_str(), name.c_str(), v, n); };
        if (!readAttribute(fromOld, value)) return false;
        // One the new file has already (a security label given by the folder) is left as it is.
        if (readAttribute([&](void* v, std::size_t n) { return ::fgetxattr(fd, name.c_str(), v, n); }, present) &&
            present == value)
            continue;
        if (::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0) return false;
    }
    return true;
}
}  // namespace

void ThrowWriteError(const std::string& path, int err) {
    throw KivError(FileFailure::Write, AbsolutePath(path), err);
}

void UseUnnamedNewFiles(bool on) { gUnnamedNewFiles.store(on); }

void WaitForFifoReaders(bool on) { gWaitForFifoReaders.store(on); }

void WriteFileAtomically(const std::string& path, const std::function<void(const ByteSink&)>& produce) {
    WriteFileAtomically(path, produce, {});
}

bool WriteFileAtomically(const std::string& path, const std::function<void(const ByteSink&)>& produce,
                         const std::function<bool()>& confirm, FileStamp* written) {
    replacedFiles().wait();
    const SaveTarget resolved = resolveTarget(path);
    if (resolved.descriptor >= 0) return writeToDescriptor(path, resolved.descriptor, produce, confirm, written);
    // Write through a symbolic link to the file it names, so the link stays a link.
    const std::string& target = resolved.name;
    struct stat st {};
    bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) ThrowCreateError(path, EISDIR);
    if (exists && ::access(target.c_str(), W_OK) != 0) ThrowCreateError(path, errno);
    // A file without any write bit is read-only for everyone, the superuser included.
    if (exists && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) ThrowCreateError(path, EACCES);
    if (exists && !S_ISREG(st.st_mode)) return writeToSpecialFile(path, target, produce, confirm, written);
    if (exists && st.st_nlink > 1) return rewriteInPlace(path, target, produce, confirm, written);

    const std::string folder = folderOf(target);
    NewFile file(folder, std::filesystem::path(target).filename().string());
    if (file.fd() < 0) {
        if (!exists) ThrowCreateError(path, file.createError());
        // The folder takes no new file, but the file itself may be rewritten.
        return rewriteInPlace(path, target, produce, confirm, written);
    }
    // Where the old file's owner, group, ACL or attributes cannot be given to the new one, the
    // new file only holds the content until the old one is rewritten in place.
    bool replace = true;
    if (exists) {
        replace = carryOver(file.fd(), target, st);
    } else if (file.named()) {
        mode_t mask = ::umask(0);
        ::umask(mask);
        if (::fchmod(file.fd(), 0666 & ~mask) != 0) ThrowWriteError(path, errno);
    }
    try {
        produceInto(file.fd(), produce);
    } catch (const WriteFailed& e) {
        ThrowWriteError(path, e.err);
    }
    if (replace && ::fsync(file.fd()) != 0) ThrowWriteError(path, errno);
    struct stat made {};
    if (::fstat(file.fd(), &made) != 0) ThrowWriteError(path, errno);
    if (confirm && !confirm()) return false;  // the new file goes with `file`
    if (replace) {
        Fd replaced(exists && st.st_size >= kReleaseAsideFrom ? ::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY)
                                                               : -1);
        const int err = file.publish(target, exists);
        if (err == 0) {
            if (replaced.get() >= 0) replacedFiles().release(replaced.release());
            Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (dir.get() >= 0) ::fsync(dir.get());
            if (written != nullptr) *written = stampOf(made);
            return true;
        }
        // A file mounted over another (EBUSY), a sticky folder's file of another user: the
        // rename is refused, but the file itself may still be written.
        if (!exists) ThrowCreateError(path, err);
    }
    overwriteInPlace(path, target, made.st_size, [&](int fd) { return copyContent(file.fd(), fd, made.st_size); },
                     written);
    return true;
}

}  // namespace kiv
