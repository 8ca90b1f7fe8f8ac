#include "common/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "common/error.h"

namespace kiv {

namespace {
std::string systemText(int err) { return std::strerror(err); }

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

void ThrowOpenError(const std::string& path, int err) {
    throw KivError("ファイル " + AbsolutePath(path) + " は開けません。 " + systemText(err) + " ");
}

void ThrowCreateError(const std::string& path, int err) {
    std::string text = systemText(err);
    while (!text.empty() && (text.back() == ' ' || text.back() == '.')) text.pop_back();
    throw KivError("ファイル \"" + AbsolutePath(path) + "\" を作成できません。" + text);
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
struct WriteFailed {};

// Hands every piece to write(2); a failure stops the producer by an exception of its own.
void produceInto(int fd, const std::function<void(const ByteSink&)>& produce) {
    produce([fd](std::span<const char> piece) {
        if (!writeAll(fd, piece)) throw WriteFailed{};
    });
}
}  // namespace

void WriteFileAtomically(const std::string& path, const std::function<void(const ByteSink&)>& produce) {
    // Write through a symbolic link to the file it names, so the link stays a link.
    std::string target = path;
    struct stat lst {};
    if (::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
        char resolved[PATH_MAX];
        if (::realpath(path.c_str(), resolved) != nullptr) target = resolved;
    }
    struct stat st {};
    bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) ThrowCreateError(path, EISDIR);
    if (exists && ::access(target.c_str(), W_OK) != 0) ThrowCreateError(path, errno);
    // A file without any write bit is read-only for everyone, the superuser included.
    if (exists && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) ThrowCreateError(path, EACCES);

    std::string tmpl = folderOf(target) + "/." + std::filesystem::path(target).filename().string() + ".XXXXXX";
    int tmpFd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (tmpFd < 0) {
        int err = errno;
        if (!exists) ThrowCreateError(path, err);
        // The folder takes no new file, but the file itself may be rewritten.
        Fd fd(::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
        if (fd.get() < 0) ThrowCreateError(path, errno);
        try {
            produceInto(fd.get(), produce);
        } catch (const WriteFailed&) {
            throw KivError(kMsgStreamWrite);
        }
        if (::fsync(fd.get()) != 0) throw KivError(kMsgStreamWrite);
        if (::close(fd.release()) != 0) throw KivError(kMsgStreamWrite);
        return;
    }
    Fd fd(tmpFd);
    auto fail = [&](const char* message) {
        ::unlink(tmpl.c_str());
        throw KivError(message);
    };
    mode_t mode;
    if (exists) {
        mode = st.st_mode & 07777;
        if (::fchown(fd.get(), st.st_uid, st.st_gid) != 0) {
            // Only root can give a file away; the new file then belongs to the writer.
        }
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (::fchmod(fd.get(), mode) != 0) fail(kMsgStreamWrite);
    try {
        produceInto(fd.get(), produce);
    } catch (const WriteFailed&) {
        fail(kMsgStreamWrite);
    } catch (...) {
        ::unlink(tmpl.c_str());
        throw;
    }
    if (::fsync(fd.get()) != 0) fail(kMsgStreamWrite);
    if (::close(fd.release()) != 0) fail(kMsgStreamWrite);
    if (::rename(tmpl.c_str(), target.c_str()) != 0) {
        int err = errno;
        ::unlink(tmpl.c_str());
        ThrowCreateError(path, err);
    }
    Fd dir(::open(folderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
}

}  // namespace kiv
