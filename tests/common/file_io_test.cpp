// Saving never destroys the old file: in-place rewrites that reserve the new size first,
// names too long for the usual temporary name, links, special files, hard links, signals
// and full disks, each with the old bytes checked afterwards. Saving keeps the file as it
// was but for its content (owner, attributes, ACL, mounts), writes the process's own
// descriptors where they stand, and refuses links planted in shared folders; a stamp tells
// whether someone else changed the file since.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "support/child_error.h"
#include "support/file_bytes.h"
#include "common/error.h"
#include "common/file_io.h"

namespace fs = std::filesystem;

namespace {

using Producer = std::function<void(const kiv::ByteSink&)>;

// `size` bytes of `fill`, handed over in pieces of at most `piece` bytes.
Producer bytesOf(std::size_t size, char fill, std::size_t piece = 1000) {
    return [=](const kiv::ByteSink& sink) {
        const std::string chunk(piece, fill);
        for (std::size_t done = 0; done < size; done += piece) sink({chunk.data(), std::min(piece, size - done)});
    };
}

class FileIo : public ::testing::Test {
protected:
    void SetUp() override {
        std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(test.begin(), test.end(), '/', '-');  // parameterized names hold a slash
        base_ = fs::temp_directory_path() / ("kiv-fileio-" + std::to_string(::getpid()) + "-" + test);
        fs::remove_all(base_);
        dir_ = base_ / "files";
        fs::create_directories(dir_);
        fs::permissions(base_, fs::perms::all);
        fs::permissions(dir_, fs::perms::all);
        for (const char* var : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
            ::setenv(var, (base_ / "home").c_str(), 1);
    }
    void TearDown() override {
        std::error_code ec;
        fs::permissions(dir_, fs::perms::all, ec);
        fs::remove_all(base_, ec);
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    void write(const std::string& name, const std::string& bytes) const {
        kiv::test::WriteBytes(path(name), bytes);
        fs::permissions(path(name), fs::perms::all);  // writable by the unprivileged child too
    }
    std::string read(const std::string& name) const { return kiv::test::ReadBytes(path(name)); }
    // Everything in the folder: a temporary file left behind shows here.
    std::vector<std::string> names() const {
        std::vector<std::string> list;
        for (const auto& e : fs::directory_iterator(dir_)) list.push_back(e.path().filename().string());
        std::sort(list.begin(), list.end());
        return list;
    }
    std::string writeError(const std::string& name, const std::string& reason) const {
        return std::string(kiv::kMsgStreamWrite) + ": ファイル \"" + path(name) + "\": " + reason;
    }
    void lockFolder() const {
        fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                  fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    }
    fs::path base_, dir_;
};

// A folder that refuses the temporary file: the file is rewritten where it is, and only once
// the space for all of the new content is certain.
struct InPlaceCase {
    const char* name;
    std::size_t oldSize, newSize;
    rlim_t fileSizeLimit;
    bool producerFails;  // the producer raises its own error halfway
};

void PrintTo(const InPlaceCase& c, std::ostream* os) { *os << c.name; }

class FileIoInPlace : public FileIo, public ::testing::WithParamInterface<InPlaceCase> {};

TEST_P(FileIoInPlace, NewContentWholeOrOldContentUntouched) {
    const InPlaceCase& c = GetParam();
    const std::string old(c.oldSize, 'o');
    write("w.csv", old);
    lockFolder();
    kiv::test::ChildEnd end = kiv::test::RunInChild(
        [&] {
            kiv::WriteFileAtomically(path("w.csv"), [&](const kiv::ByteSink& sink) {
                bytesOf(c.newSize / 2, 'n')(sink);
                if (c.producerFails) throw kiv::KivError("producer failed");
                bytesOf(c.newSize - c.newSize / 2, 'n')(sink);
            });
        },
        c.fileSizeLimit, true);
    const bool fits = c.newSize <= c.fileSizeLimit && !c.producerFails;
    if (fits) {
        EXPECT_EQ(end.error, "(no error)");
        EXPECT_TRUE(read("w.csv") == std::string(c.newSize, 'n')) << "size " << read("w.csv").size();
    } else {
        EXPECT_EQ(end.error, c.producerFails ? "producer failed" : writeError("w.csv", "File too large"));
        EXPECT_TRUE(read("w.csv") == old) << "size " << read("w.csv").size();
    }
    EXPECT_EQ(names(), std::vector<std::string>{"w.csv"});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileIoInPlace,
    ::testing::Values(InPlaceCase{"shrinking", 5000, 100, RLIM_INFINITY, false},
                      InPlaceCase{"growing", 100, 5000, RLIM_INFINITY, false},
                      InPlaceCase{"to_nothing", 100, 0, RLIM_INFINITY, false},
                      InPlaceCase{"growing_past_a_full_disk", 5000, 20000, 10000, false},
                      InPlaceCase{"producer_fails_halfway", 5000, 20000, RLIM_INFINITY, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The usual temporary name ".<name>.XXXXXX" would be too long for these; they are still
// replaced by a rename (a new inode), never rewritten in place.
TEST_F(FileIo, NamesUpToTheLimitAreReplacedByRename) {
    std::string kana;
    while (kana.size() + 3 <= 255) kana += "あ";
    for (const std::string& name : {std::string(200, 'a'), std::string(248, 'b'), std::string(249, 'c'),
                                    std::string(255, 'd'), kana}) {
        SCOPED_TRACE(name.size());
        write(name, "old");
        struct stat st {};
        ASSERT_EQ(::stat(path(name).c_str(), &st), 0);
        kiv::WriteFileAtomically(path(name), std::string_view("new"));
        struct stat after {};
        ASSERT_EQ(::stat(path(name).c_str(), &after), 0);
        EXPECT_NE(after.st_ino, st.st_ino);
        EXPECT_EQ(read(name), "new");
        EXPECT_EQ(names(), std::vector<std::string>{name});
        fs::remove(path(name));
    }
}

TEST_F(FileIo, LinksAreWrittenThroughEvenWhenTheirTargetIsMissing) {
    fs::create_directory(path("sub"));
    fs::create_symlink("relative.csv", path("rel-link"));
    fs::create_symlink(path("absolute.csv"), path("abs-link"));
    fs::create_symlink("sub/hop", path("chain-link"));  // chain-link -> sub/hop -> ../end.csv
    fs::create_symlink("../end.csv", path("sub/hop"));
    for (auto [link, target] : {std::pair{"rel-link", "relative.csv"}, std::pair{"abs-link", "absolute.csv"},
                                std::pair{"chain-link", "end.csv"}}) {
        SCOPED_TRACE(link);
        kiv::WriteFileAtomically(path(link), std::string_view("through"));
        EXPECT_TRUE(fs::is_symlink(path(link)));
        EXPECT_EQ(read(target), "through");
    }
    EXPECT_TRUE(fs::is_symlink(path("sub/hop")));
    EXPECT_EQ(names(), (std::vector<std::string>{"abs-link", "absolute.csv", "chain-link", "end.csv", "rel-link",
                                                 "relative.csv", "sub"}));

    fs::create_symlink("loop-b", path("loop-a"));
    fs::create_symlink("loop-a", path("loop-b"));
    EXPECT_EQ(kiv::test::ErrorOf([&] { kiv::WriteFileAtomically(path("loop-a"), std::string_view("x")); }),
              "ファイル \"" + path("loop-a") + "\" を作成できません。Too many levels of symbolic links");
    EXPECT_TRUE(fs::is_symlink(path("loop-a")));
    EXPECT_EQ(names().size(), 9u);
}

TEST_F(FileIo, DevicesAndFifosAreWrittenAsTheyStand) {
    // A FIFO with its reader already open: the write neither blocks nor replaces it.
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0666), 0);
    int reader = ::open(path("fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    kiv::WriteFileAtomically(path("fifo"), std::string_view("through the pipe"));
    char buf[64] = {};
    ssize_t n = ::read(reader, buf, sizeof buf);
    ::close(reader);
    EXPECT_EQ(std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0), "through the pipe");
    EXPECT_TRUE(fs::is_fifo(path("fifo")));

    // Nodes of the null and full devices made here, never the system's own.
    if (::mknod(path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0 ||
        ::mknod(path("full").c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
        GTEST_SKIP() << "device nodes cannot be made here: " << std::strerror(errno);
    kiv::WriteFileAtomically(path("null"), bytesOf(1 << 20, 'x', 1 << 16));
    EXPECT_TRUE(fs::is_character_file(path("null")));
    EXPECT_EQ(kiv::test::ErrorOf([&] { kiv::WriteFileAtomically(path("full"), std::string_view("x")); }),
              writeError("full", "No space left on device"));
    EXPECT_TRUE(fs::is_character_file(path("full")));
    EXPECT_EQ(names(), (std::vector<std::string>{"fifo", "full", "null"}));
}

TEST_F(FileIo, HardLinkedFilesKeepTheirLinks) {
    write("a.csv", std::string(3000, 'o'));
    fs::create_hard_link(path("a.csv"), path("b.csv"));
    kiv::WriteFileAtomically(path("a.csv"), std::string_view("short"));
    EXPECT_EQ(read("b.csv"), "short");
    EXPECT_EQ(fs::hard_link_count(path("a.csv")), 2u);

    kiv::test::ChildEnd end = kiv::test::RunInChild([&] { kiv::WriteFileAtomically(path("b.csv"), bytesOf(20000, 'n')); }, 10000);
    EXPECT_EQ(end.error, writeError("b.csv", "File too large"));
    EXPECT_EQ(read("a.csv"), "short");
    EXPECT_EQ(fs::hard_link_count(path("a.csv")), 2u);
    EXPECT_EQ(names(), (std::vector<std::string>{"a.csv", "b.csv"}));
}

TEST_F(FileIo, FailedWritesNameTheFileAndLeaveNoTemporary) {
    const std::string old(5000, 'o');
    write("t.csv", old);
    kiv::test::ChildEnd full = kiv::test::RunInChild([&] { kiv::WriteFileAtomically(path("t.csv"), bytesOf(20000, 'n')); }, 10000);
    EXPECT_EQ(full.error, writeError("t.csv", "File too large"));
    EXPECT_EQ(kiv::test::ErrorOf([&] {
                  kiv::WriteFileAtomically(path("t.csv"), [](const kiv::ByteSink& sink) {
                      sink(std::string_view("half"));
                      throw kiv::KivError("producer failed");
                  });
              }),
              "producer failed");
    EXPECT_TRUE(read("t.csv") == old);
    EXPECT_EQ(names(), std::vector<std::string>{"t.csv"});
}

// Files the process holds open under a name that is gone.
int deletedFilesHeld() {
    int held = 0;
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const std::string target = fs::read_symlink(e.path(), ec).string();
        if (!ec && target.ends_with(" (deleted)")) ++held;
    }
    return held;
}

// A big file that a save replaces is let go of behind the save: the new bytes are in place at
// once, a child forked straight after saves as usual, and nothing of the old file stays open.
TEST_F(FileIo, BigReplacedFilesAreLetGoOfBehindTheSave) {
    constexpr std::size_t kBig = 20 << 20;
    write("big.csv", std::string(kBig, 'o'));
    const int heldBefore = deletedFilesHeld();
    kiv::WriteFileAtomically(path("big.csv"), bytesOf(kBig, 'n', 1 << 16));
    kiv::test::ChildEnd end =
        kiv::test::RunInChild([&] { kiv::WriteFileAtomically(path("big.csv"), bytesOf(kBig, 'c', 1 << 16)); });
    EXPECT_EQ(end.error, "(no error)");
    EXPECT_TRUE(read("big.csv") == std::string(kBig, 'c'));
    kiv::WriteFileAtomically(path("big.csv"), std::string_view("small"));
    kiv::WriteFileAtomically(path("big.csv"), std::string_view("again"));
    EXPECT_EQ(read("big.csv"), "again");
    EXPECT_EQ(deletedFilesHeld(), heldBefore);
    EXPECT_EQ(names(), std::vector<std::string>{"big.csv"});
}

// The new content has no name in the folder until it replaces the old: nothing, not even
// SIGKILL, can leave it behind.
TEST_F(FileIo, NewContentIsUnnamedUntilTheRename) {
    write("s.csv", "old");
    for (const std::string name : {"s.csv", "new.csv"}) {
        std::vector<std::string> during;
        kiv::WriteFileAtomically(path(name), [&](const kiv::ByteSink& sink) {
            sink(std::string_view("new"));
            during = names();
        });
        EXPECT_EQ(during, std::vector<std::string>{"s.csv"}) << name;
        EXPECT_EQ(read(name), "new");
    }
    kiv::test::ChildEnd end = kiv::test::RunInChild([&] {
        kiv::WriteFileAtomically(path("s.csv"), [&](const kiv::ByteSink& sink) {
            bytesOf(1 << 20, 'n', 1 << 16)(sink);
            ::raise(SIGKILL);
        });
    });
    EXPECT_TRUE(WIFSIGNALED(end.status) && WTERMSIG(end.status) == SIGKILL) << "status " << end.status;
    EXPECT_EQ(read("s.csv"), "new");
    EXPECT_EQ(names(), (std::vector<std::string>{"new.csv", "s.csv"}));
}

// The process ends by the signal, as it would have without a save under way, and the new
// file goes with it; where the file system makes it with a name, every signal whose default
// ends the process removes that name first. (None that dumps core: it would write a file.)
TEST_F(FileIo, SignalsDuringASaveLeaveNoNewFile) {
    write("s.csv", "old");
    for (const bool unnamed : {true, false}) {
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE, SIGVTALRM, SIGPROF, SIGRTMIN + 1}) {
            SCOPED_TRACE(std::string(strsignal(sig)) + (unnamed ? ", unnamed" : ", named"));
            kiv::test::ChildEnd end = kiv::test::RunInChild([&] {
                kiv::UseUnnamedNewFiles(unnamed);
                kiv::WriteFileAtomically(path("s.csv"), [&](const kiv::ByteSink& sink) {
                    bytesOf(1 << 20, 'n', 1 << 16)(sink);
                    if (!unnamed && names().size() != 2) throw kiv::KivError("no named new file");
                    ::raise(sig);
                    bytesOf(1 << 20, 'n', 1 << 16)(sink);
                });
            });
            EXPECT_TRUE(WIFSIGNALED(end.status) && WTERMSIG(end.status) == sig) << "status " << end.status << end.error;
            EXPECT_EQ(read("s.csv"), "old");
            EXPECT_EQ(names(), std::vector<std::string>{"s.csv"});
        }
    }
}

// A file named by this process's own descriptor is that descriptor: written at its place,
// appending where it appends, never replaced by another file.
TEST_F(FileIo, OwnDescriptorsAreWrittenWhereTheyStand) {
    write("log.txt", "old\n");
    const int append = ::open(path("log.txt").c_str(), O_WRONLY | O_APPEND);
    write("out.txt", "0123456789");
    const int placed = ::open(path("out.txt").c_str(), O_WRONLY);
    int pipeFds[2];
    ASSERT_TRUE(append >= 0 && placed >= 0 && ::pipe(pipeFds) == 0);
    ASSERT_EQ(::write(placed, "first\n", 6), 6);
    struct stat before {};
    ::stat(path("log.txt").c_str(), &before);

    kiv::WriteFileAtomically("/dev/fd/" + std::to_string(append), std::string_view("new\n"));
    kiv::WriteFileAtomically("/proc/self/fd/" + std::to_string(placed), std::string_view("csv"));
    ASSERT_EQ(::write(placed, "after", 5), 5);
    fs::create_symlink("/dev/fd/" + std::to_string(pipeFds[1]), path("to-pipe"));
    kiv::WriteFileAtomically(path("to-pipe"), std::string_view("piped"));
    char buf[16] = {};
    const ssize_t n = ::read(pipeFds[0], buf, sizeof buf);
    EXPECT_EQ(std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0), "piped");
    EXPECT_EQ(read("log.txt"), "old\nnew\n");
    EXPECT_EQ(read("out.txt"), "first\ncsvafter");
    struct stat after {};
    ::stat(path("log.txt").c_str(), &after);
    EXPECT_EQ(after.st_ino, before.st_ino);

    // Read-only or not open at all: nothing to write to.
    const std::string bad = "\" を作成できません。Bad file descriptor";
    EXPECT_EQ(kiv::test::ErrorOf([&] {
                  kiv::WriteFileAtomically("/dev/fd/" + std::to_string(pipeFds[0]), std::string_view("x"));
              }),
              "ファイル \"/dev/fd/" + std::to_string(pipeFds[0]) + bad);
    ::close(pipeFds[0]);
    EXPECT_EQ(kiv::test::ErrorOf([&] {
                  kiv::WriteFileAtomically("/proc/self/fd/" + std::to_string(pipeFds[0]), std::string_view("x"));
              }),
              "ファイル \"/proc/self/fd/" + std::to_string(pipeFds[0]) + bad);
    for (int fd : {append, placed, pipeFds[1]}) ::close(fd);
    EXPECT_EQ(names(), (std::vector<std::string>{"log.txt", "out.txt", "to-pipe"}));
}

// system.posix_acl_access as the kernel stores it: version 2, then (tag, permissions, id).
std::string aclBytes(std::initializer_list<std::tuple<std::uint16_t, std::uint16_t, std::uint32_t>> entries) {
    std::string out;
    auto put = [&](std::uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    put(2, 4);
    for (auto [tag, perm, id] : entries) {
        put(tag, 2);
        put(perm, 2);
        put(id, 4);
    }
    return out;
}
constexpr std::uint16_t kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kMask = 0x10, kOther = 0x20;
constexpr std::uint32_t kNoId = 0xFFFFFFFF;

std::string attribute(const std::string& path, const char* name) {
    std::string value(4096, '\0');
    const ssize_t n = ::getxattr(path.c_str(), name, value.data(), value.size());
    return n < 0 ? "(none: " + std::string(std::strerror(errno)) + ")" : value.substr(0, static_cast<std::size_t>(n));
}

// The new file replaces the old by a rename and has all that the old one had but its content;
// an ACL that the folder's default would give it, and the old file lacked, it does not get.
TEST_F(FileIo, AttributesAndAclGoOverToTheNewFile) {
    write("a.csv", "old");
    fs::permissions(path("a.csv"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const std::string acl = aclBytes({{kUserObj, 6, kNoId}, {kUser, 4, 65534}, {kGroupObj, 4, kNoId}, {kMask, 4, kNoId},
                                      {kOther, 0, kNoId}});
    if (::setxattr(path("a.csv").c_str(), "user.origin", "scanner", 7, 0) != 0 ||
        ::setxattr(path("a.csv").c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
        GTEST_SKIP() << "no extended attributes or ACLs here: " << std::strerror(errno);
    struct stat before {};
    ::stat(path("a.csv").c_str(), &before);
    kiv::WriteFileAtomically(path("a.csv"), std::string_view("new"));
    struct stat after {};
    ::stat(path("a.csv").c_str(), &after);
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(read("a.csv"), "new");
    EXPECT_EQ(attribute(path("a.csv"), "user.origin"), "scanner");
    EXPECT_EQ(attribute(path("a.csv"), "system.posix_acl_access"), acl);

    // A folder whose default ACL gives every new file an entry: the old file had none.
    write("plain.csv", "old");
    const std::string folderDefault = aclBytes({{kUserObj, 7, kNoId}, {kUser, 7, 65534}, {kGroupObj, 5, kNoId},
                                                {kMask, 7, kNoId}, {kOther, 5, kNoId}});
    ASSERT_EQ(::setxattr(dir_.c_str(), "system.posix_acl_default", folderDefault.data(), folderDefault.size(), 0), 0);
    fs::permissions(path("plain.csv"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    kiv::WriteFileAtomically(path("plain.csv"), std::string_view("new"));
    EXPECT_EQ(attribute(path("plain.csv"), "system.posix_acl_access"), "(none: No data available)");
    EXPECT_EQ(fs::status(path("plain.csv")).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    EXPECT_EQ(names(), (std::vector<std::string>{"a.csv", "plain.csv"}));
}

// A member of the file's group saves a colleague's file in a group-writable folder: he cannot
// give a new file the colleague's owner, so the file is rewritten where it stands and stays
// the colleague's.
TEST_F(FileIo, AnotherUsersFileIsRewrittenInPlaceAndKeepsItsOwner) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make the two users";
    constexpr uid_t kColleague = 65534, kMember = 65533;
    constexpr gid_t kTeam = 65530, kMemberGroup = 65531;
    ASSERT_EQ(::chown(dir_.c_str(), kColleague, kTeam), 0);
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_all | fs::perms::others_read | fs::perms::others_exec);
    write("team.csv", std::string(5000, 'o'));
    ASSERT_EQ(::chown(path("team.csv").c_str(), kColleague, kTeam), 0);
    fs::permissions(path("team.csv"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                          fs::perms::group_write);
    struct stat before {};
    ::stat(path("team.csv").c_str(), &before);
    kiv::test::ChildEnd end = kiv::test::RunInChildAfter(
        [&] {
            const gid_t groups[] = {kTeam};
            return ::setgroups(1, groups) == 0 && ::setgid(kMemberGroup) == 0 && ::setuid(kMember) == 0;
        },
        [&] { kiv::WriteFileAtomically(path("team.csv"), std::string_view("new")); });
    EXPECT_EQ(end.error, "(no error)");
    struct stat after {};
    ::stat(path("team.csv").c_str(), &after);
    EXPECT_EQ(after.st_uid, kColleague);
    EXPECT_EQ(after.st_gid, kTeam);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(read("team.csv"), "new");
    EXPECT_EQ(names(), std::vector<std::string>{"team.csv"});
}

// A file mounted over another refuses the rename (EBUSY); it is written where it stands. The
// mount lives in a mount namespace of the child's own and ends with it.
TEST_F(FileIo, BindMountedFileIsRewrittenInPlace) {
    write("source.csv", std::string(3000, 'o'));
    write("mounted.csv", "");
    kiv::test::ChildEnd end = kiv::test::RunInChildAfter(
        [&] {
            return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                   ::mount(path("source.csv").c_str(), path("mounted.csv").c_str(), nullptr, MS_BIND, nullptr) == 0;
        },
        [&] { kiv::WriteFileAtomically(path("mounted.csv"), std::string_view("new")); });
    if (end.error == "(setup failed)") GTEST_SKIP() << "cannot mount here";
    EXPECT_EQ(end.error, "(no error)");
    EXPECT_EQ(read("source.csv"), "new");
    EXPECT_EQ(read("mounted.csv"), "");
    EXPECT_EQ(names(), (std::vector<std::string>{"mounted.csv", "source.csv"}));
}

// In a sticky world-writable folder (/tmp), a link is followed only where the kernel would:
// when it belongs to the writer or to the folder's owner.
TEST_F(FileIo, ForeignLinksInStickyFoldersAreRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make links of other users";
    write("victim.csv", "victim");
    struct Case {
        const char* name;
        uid_t folderOwner, linkOwner;
        bool sticky, followed;
    } cases[] = {
        {"another_users_link", 0, 65534, true, false},
        {"own_link", 0, 0, true, true},
        {"folder_owners_link", 65534, 65534, true, true},
        {"another_users_link_outside_a_sticky_folder", 0, 65534, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path shared = dir_ / c.name;
        fs::create_directory(shared);
        ASSERT_EQ(::chown(shared.c_str(), c.folderOwner, 0), 0);
        ASSERT_EQ(::chmod(shared.c_str(), c.sticky ? 01777 : 0777), 0);
        const std::string link = (shared / "report.csv").string();
        fs::create_symlink(path("victim.csv"), link);
        ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, 0), 0);
        write("victim.csv", "victim");
        const std::string error = kiv::test::ErrorOf([&] { kiv::WriteFileAtomically(link, std::string_view("saved")); });
        if (c.followed) {
            EXPECT_EQ(error, "(no error)");
            EXPECT_EQ(read("victim.csv"), "saved");
        } else {
            EXPECT_EQ(error, "ファイル \"" + link + "\" を作成できません。Permission denied (" +
                                 kiv::kMsgForeignLinkInSharedFolder + ")");
            EXPECT_EQ(read("victim.csv"), "victim");
        }
        EXPECT_TRUE(fs::is_symlink(link));
    }
}

// What was read or saved is remembered; another program's change shows, whether it rewrote
// the file where it stands (size or time) or replaced it (inode), and so does its removal.
TEST_F(FileIo, StampsTellWhetherSomeoneElseChangedTheFile) {
    kiv::FileStamp saved;
    ASSERT_TRUE(kiv::WriteFileAtomically(path("d.csv"), bytesOf(100, 'a'), {}, &saved));
    EXPECT_EQ(kiv::StampOfFile(path("d.csv")), saved);
    EXPECT_EQ(kiv::FileReader(path("d.csv")).stamp(), saved);
    EXPECT_EQ(kiv::CheckFileOnDisk(path("d.csv"), saved), kiv::FileOnDisk::Unchanged);

    auto setTime = [&](const std::string& name, std::int64_t sec, std::int64_t nsec) {
        const timespec times[2] = {{sec, nsec}, {sec, nsec}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path(name).c_str(), times, 0), 0);
    };
    // The same size written again, only the time differs (by a nanosecond).
    write("d.csv", std::string(100, 'b'));
    setTime("d.csv", saved.modifiedSeconds, saved.modifiedNanoseconds + (saved.modifiedNanoseconds > 0 ? -1 : 1));
    EXPECT_EQ(kiv::CheckFileOnDisk(path("d.csv"), saved), kiv::FileOnDisk::Changed);
    // Another size with the same time.
    kiv::FileStamp now = *kiv::StampOfFile(path("d.csv"));
    write("d.csv", std::string(101, 'b'));
    setTime("d.csv", now.modifiedSeconds, now.modifiedNanoseconds);
    EXPECT_EQ(kiv::CheckFileOnDisk(path("d.csv"), now), kiv::FileOnDisk::Changed);
    // Another file put in its place, with the same size and time.
    now = *kiv::StampOfFile(path("d.csv"));
    write("other.csv", std::string(101, 'c'));
    setTime("other.csv", now.modifiedSeconds, now.modifiedNanoseconds);
    fs::rename(path("other.csv"), path("d.csv"));
    EXPECT_EQ(kiv::CheckFileOnDisk(path("d.csv"), now), kiv::FileOnDisk::Changed);
    fs::remove(path("d.csv"));
    EXPECT_EQ(kiv::CheckFileOnDisk(path("d.csv"), now), kiv::FileOnDisk::Vanished);
    EXPECT_EQ(kiv::StampOfFile(path("d.csv")), std::nullopt);

    // A save in place (a second name) gives the stamp of the file as it is afterwards.
    write("h.csv", "old");
    fs::create_hard_link(path("h.csv"), path("h2.csv"));
    ASSERT_TRUE(kiv::WriteFileAtomically(path("h.csv"), bytesOf(10, 'n'), {}, &saved));
    EXPECT_EQ(kiv::StampOfFile(path("h2.csv")), saved);
}

// A program that ignores a signal keeps ignoring it, and every save gives back the
// dispositions it found.
TEST_F(FileIo, SavesLeaveSignalDispositionsAsTheyFoundThem) {
    write("i.csv", "old");
    kiv::test::ChildEnd end = kiv::test::RunInChild([&] {
        std::signal(SIGHUP, SIG_IGN);
        kiv::WriteFileAtomically(path("i.csv"), [](const kiv::ByteSink& sink) {
            sink(std::string_view("new"));
            ::raise(SIGHUP);
        });
        struct sigaction hup {}, term {};
        ::sigaction(SIGHUP, nullptr, &hup);
        ::sigaction(SIGTERM, nullptr, &term);
        if (hup.sa_handler != SIG_IGN || term.sa_handler != SIG_DFL) throw kiv::KivError("dispositions changed");
    });
    EXPECT_EQ(end.error, "(no error)");
    EXPECT_EQ(read("i.csv"), "new");
    EXPECT_EQ(names(), std::vector<std::string>{"i.csv"});
}

}  // namespace
