// Saving never destroys the old file: in-place rewrites that reserve the new size first,
// names too long for the usual temporary name, links, special files, hard links, signals
// and full disks, each with the old bytes checked afterwards.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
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

// The process ends by the signal, as it would have without a save under way, and the
// temporary file goes with it.
TEST_F(FileIo, SignalsDuringASaveRemoveTheTemporaryFile) {
    write("s.csv", "old");
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        kiv::test::ChildEnd end = kiv::test::RunInChild([&] {
            kiv::WriteFileAtomically(path("s.csv"), [&](const kiv::ByteSink& sink) {
                bytesOf(1 << 20, 'n', 1 << 16)(sink);
                ::raise(sig);
                bytesOf(1 << 20, 'n', 1 << 16)(sink);
            });
        });
        EXPECT_TRUE(WIFSIGNALED(end.status) && WTERMSIG(end.status) == sig) << "status " << end.status;
        EXPECT_EQ(read("s.csv"), "old");
        EXPECT_EQ(names(), std::vector<std::string>{"s.csv"});
    }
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
