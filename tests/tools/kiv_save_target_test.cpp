// kiv convert as scripts use it: /dev/stdout and /dev/fd/N are the descriptors the shell gave
// (a redirection, an append, a pipe, a process substitution), written where they stand; a
// link another user planted in /tmp is refused; undefined input bytes are said once; a cell
// that starts with U+FEFF survives a UTF-8 save.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/error.h"
#include "support/file_bytes.h"
#include "support/run_kiv.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

struct Ended {
    int exitCode = -1;
    std::string err;
};

class KivSaveTarget : public ::testing::Test, protected kiv::test::TempFolder {
protected:
    // Runs kiv with `fds` as its descriptors (target <- this process's descriptor) and HOME here,
    // as a shell does for "kiv ... >file", ">>file", "| reader" or ">(reader)".
    Ended run(const std::vector<std::string>& args, const std::vector<std::pair<int, int>>& fds) const {
        std::vector<std::string> argv{KIV_TOOL_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> argvP;
        for (auto& a : argv) argvP.push_back(a.data());
        argvP.push_back(nullptr);
        const std::string errPath = path("stderr"), home = path("home");
        const pid_t pid = ::fork();
        if (pid == 0) {
            for (const char* var : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
                ::setenv(var, home.c_str(), 1);
            // The messages in Japanese, whatever the tests' own locale.
            ::unsetenv("LC_ALL");
            ::setenv("LC_MESSAGES", "ja_JP.UTF-8", 1);
            const int errFd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (errFd < 0 || ::dup2(errFd, 2) < 0) ::_exit(126);
            for (auto [target, fd] : fds)
                if (::dup2(fd, target) < 0) ::_exit(126);
            ::execv(argvP[0], argvP.data());
            ::_exit(127);
        }
        Ended ended;
        int status = 0;
        if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) ended.exitCode = WEXITSTATUS(status);
        ended.err = read("stderr");
        fs::remove(errPath);
        return ended;
    }
};

const std::string kCsv = "a,b\r\nc,d\r\n";

TEST_F(KivSaveTarget, StandardOutputByNameIsTheShellsDescriptor) {
    write("in.csv", kCsv);
    const std::vector<std::string> convert = {"convert", path("in.csv"), "", "--encoding", "SJIS"};
    auto to = [&](const std::string& target) {
        auto args = convert;
        args[2] = target;
        return args;
    };

    // kiv convert in.csv /dev/stdout >> log.txt
    write("log.txt", "earlier\n");
    const int append = ::open(path("log.txt").c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(append, 0);
    Ended e = run(to("/dev/stdout"), {{1, append}});
    EXPECT_EQ(e.exitCode, 0) << e.err;
    EXPECT_EQ(read("log.txt"), "earlier\n" + kCsv);
    ::close(append);

    // ( echo first; kiv convert in.csv /dev/stdout; echo after ) > out.txt
    const int out = ::open(path("out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(out, 0);
    ASSERT_EQ(::write(out, "first\n", 6), 6);
    e = run(to("/dev/stdout"), {{1, out}});
    EXPECT_EQ(e.exitCode, 0) << e.err;
    ASSERT_EQ(::write(out, "after\n", 6), 6);
    ::close(out);
    EXPECT_EQ(read("out.txt"), "first\n" + kCsv + "after\n");

    // kiv convert in.csv /dev/stdout | reader, and kiv convert in.csv >(reader): /dev/fd/63.
    for (auto [target, fdNumber] : {std::pair{"/dev/stdout", 1}, std::pair{"/dev/fd/63", 63}}) {
        SCOPED_TRACE(target);
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        e = run(to(target), {{fdNumber, pipeFds[1]}});
        ::close(pipeFds[1]);
        EXPECT_EQ(e.exitCode, 0) << e.err;
        std::string piped(64, '\0');
        const ssize_t n = ::read(pipeFds[0], piped.data(), piped.size());
        ::close(pipeFds[0]);
        EXPECT_EQ(piped.substr(0, n > 0 ? static_cast<std::size_t>(n) : 0), kCsv);
    }
    EXPECT_EQ(names(), (std::vector<std::string>{"in.csv", "log.txt", "out.txt"}));
}

TEST_F(KivSaveTarget, LinkPlantedByAnotherUserInASharedFolderIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to plant another user's link";
    write("in.csv", kCsv);
    write("chosen.csv", "the planter's choice");
    const fs::path shared = dir() / "tmp";
    fs::create_directory(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const std::string link = (shared / "report.csv").string();
    fs::create_symlink(path("chosen.csv"), link);
    ASSERT_EQ(::lchown(link.c_str(), 65534, 65534), 0);
    const Ended e = run({"convert", path("in.csv"), link, "--encoding", "SJIS"}, {});
    EXPECT_EQ(e.exitCode, 1);
    EXPECT_EQ(e.err, "kiv: ファイル \"" + link + "\" を作成できません。アクセスが拒否されました (" +
                         kiv::kMsgForeignLinkInSharedFolder + ")\n");
    EXPECT_EQ(read("chosen.csv"), "the planter's choice");
    EXPECT_TRUE(fs::is_symlink(link));
}

// One warning line with the count and where the first was; the output and the exit status
// are what they were.
TEST_F(KivSaveTarget, UndefinedInputBytesAreSaidOnce) {
    struct Case {
        const char* encoding;
        std::string bytes, utf8;
        std::string warning;
    } cases[] = {
        {"SJIS", "a,\x82\xA0\r\nb,\x85\x40\r\n\xEB\x40\r\n", "a,あ\r\nb,\xEF\xBF\xBD\r\n\xEF\xBF\xBD,\r\n",
         "kiv: 警告: SJIS で読めないバイトが 2 か所あり、U+FFFD に置き換えました (最初は 行 2, バイト位置 8)\n"},
        {"EUC", "x\ny,\xA9\xA1\n", "x,\r\ny,\xEF\xBF\xBD\r\n",
         "kiv: 警告: EUC で読めないバイトが 1 か所あり、U+FFFD に置き換えました (最初は 行 2, バイト位置 4)\n"},
        {"JIS", "x\r\ny\x80\r\n", "x\r\ny\xEF\xBF\xBD\r\n",
         "kiv: 警告: JIS で読めないバイトが 1 か所あり、U+FFFD に置き換えました (最初は 行 2, バイト位置 4)\n"},
        {"SJIS", "a,\x82\xA0\r\n", "a,あ\r\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.encoding) + " " + c.bytes);
        write("in.csv", c.bytes);
        const Ended e = run({"convert", path("in.csv"), path("out.csv"), "--encoding", c.encoding, "--to-encoding", "UTF8"}, {});
        EXPECT_EQ(e.exitCode, 0);
        EXPECT_EQ(e.err, c.warning);
        EXPECT_EQ(read("out.csv"), c.utf8);
    }
}

TEST_F(KivSaveTarget, CellStartingWithFeffSurvivesAUtf8Save) {
    write("two-marks.csv", "\xEF\xBB\xBF\xEF\xBB\xBF" "a,b\r\n");
    const Ended e = run({"convert", path("two-marks.csv"), path("out.csv"), "--encoding", "UTF8"}, {});
    EXPECT_EQ(e.exitCode, 0) << e.err;
    EXPECT_EQ(read("out.csv"), read("two-marks.csv"));
    const kiv::test::KivRun json = kiv::test::RunKiv({"json", path("out.csv"), "--encoding", "UTF8"},
                                                     {"HOME=" + path("home")});
    EXPECT_EQ(json.out, "{\"rowCount\":2,\"colCount\":3,\"cells\":[[\"\xEF\xBB\xBF" "a\",\"b\"]]}\n");
}

}  // namespace
