// kiv's standard output as a script relies on it: a failed write is an error, not a result
// cut short; the JSON of a wide grid, and JSON Lines of any file, stream instead of filling
// memory; running out of memory says so in Japanese.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "common/error.h"
#include "support/file_bytes.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;  // its shadow memory cannot live under an address-space limit
#else
constexpr bool kAddressSanitizer = false;
#endif

struct Ended {
    int exitCode = -1;  // -1: killed by a signal or never started
    std::string err;
};

class KivToolOutput : public ::testing::Test, protected kiv::test::TempFolder {
protected:

    // Runs kiv with standard output on `out` (closed when empty) and, when `addressSpace`
    // is not zero, that limit on its memory; standard error is collected.
    Ended run(const std::vector<std::string>& args, const std::string& out, rlim_t addressSpace = 0) const {
        const std::string errPath = path("stderr");
        std::vector<std::string> argv{KIV_TOOL_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> argvP;
        for (auto& a : argv) argvP.push_back(a.data());
        argvP.push_back(nullptr);
        const std::string home = path("home");
        pid_t pid = ::fork();
        if (pid == 0) {
            for (const char* var : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
                ::setenv(var, home.c_str(), 1);
            ::unsetenv("LC_ALL");
            ::setenv("LC_MESSAGES", "ja_JP.UTF-8", 1);
            int errFd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (errFd < 0 || ::dup2(errFd, 2) < 0) ::_exit(126);
            if (out.empty()) {
                ::close(1);
            } else {
                int outFd = ::open(out.c_str(), O_WRONLY);
                if (outFd < 0 || ::dup2(outFd, 1) < 0) ::_exit(126);
            }
            if (addressSpace != 0) {
                rlimit lim{addressSpace, addressSpace};
                if (::setrlimit(RLIMIT_AS, &lim) != 0) ::_exit(126);
            }
            ::execv(argvP[0], argvP.data());
            ::_exit(127);
        }
        Ended ended;
        int status = 0;
        if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) ended.exitCode = WEXITSTATUS(status);
        std::ifstream in(errPath, std::ios::binary);
        ended.err.assign(std::istreambuf_iterator<char>(in), {});
        return ended;
    }
};

TEST_F(KivToolOutput, FailedWritesToStandardOutputFailTheCommand) {
    write("a.csv", "a,b\r\nc,d\r\n");
    std::string big;
    for (int i = 0; i < 20000; ++i) big += "field" + std::to_string(i) + ",x\r\n";  // far beyond a stdio buffer
    write("big.csv", big);
    const std::string full = "kiv: " + std::string(kiv::kMsgStreamWrite) + ": 標準出力: ディスクに十分な空き領域がありません\n";
    const std::string closed = "kiv: " + std::string(kiv::kMsgStreamWrite) + ": 標準出力: ファイル記述子が無効です\n";
    struct Case {
        std::vector<std::string> args;
        std::string out, message;
    } cases[] = {
        {{"json", path("a.csv"), "--encoding", "SJIS"}, "/dev/full", full},
        {{"json", path("big.csv"), "--encoding", "SJIS"}, "/dev/full", full},
        {{"find", path("a.csv"), "--text", "c", "--encoding", "SJIS"}, "/dev/full", full},
        {{"find", path("a.csv"), "--text", "zzz", "--encoding", "SJIS"}, "/dev/full", full},
        {{"detect", path("a.csv")}, "/dev/full", full},
        {{"detect", path("a.csv"), path("big.csv")}, "/dev/full", full},
        {{"json", path("big.csv"), "--lines", "--encoding", "SJIS"}, "/dev/full", full},
        {{"json", path("a.csv"), "--encoding", "SJIS"}, "", closed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1] + " > " + (c.out.empty() ? "(closed)" : c.out));
        Ended e = run(c.args, c.out);
        EXPECT_EQ(e.exitCode, 1);
        EXPECT_EQ(e.err, c.message);
    }
    // A command that prints nothing does not need standard output at all.
    Ended convert = run({"convert", path("a.csv"), path("b.csv"), "--encoding", "SJIS"}, "");
    EXPECT_EQ(convert.exitCode, 0) << convert.err;
}

// Every row is padded to the widest one: 6000 by 6000 cells from a file of 12 KB make about
// 108 MB of JSON, more than the whole limit.
TEST_F(KivToolOutput, JsonOfAWideGridStreamsInBoundedMemory) {
    if (kAddressSanitizer) GTEST_SKIP() << "address-space limits do not work under AddressSanitizer";
    const int n = 6000;
    std::string csv(n - 1, ',');
    csv += "\r\n";
    for (int r = 1; r < n; ++r) csv += "x\r\n";
    write("wide.csv", csv);
    Ended e = run({"json", path("wide.csv"), "--encoding", "SJIS"}, "/dev/null", 128u << 20);
    EXPECT_EQ(e.exitCode, 0);
    EXPECT_EQ(e.err, "");
}

// JSON Lines keeps only the rows being read: 256 MB of rows from a FIFO go through under a
// 128 MB limit, where the whole document (two bytes a character) could never fit.
TEST_F(KivToolOutput, JsonLinesStreamAnInputLargerThanMemory) {
    if (kAddressSanitizer) GTEST_SKIP() << "address-space limits do not work under AddressSanitizer";
    const std::string fifo = path("rows");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::signal(SIGPIPE, SIG_IGN);  // should kiv stop reading, the writer hears of it by EPIPE
    std::thread writer([&] {
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        if (fd < 0) return;
        std::string block;
        while (block.size() < (1u << 20)) block += "東京,とうきょう,\"改行\r\nを含む\"\r\n";
        for (std::size_t done = 0; done < (256u << 20);) {
            const ssize_t n = ::write(fd, block.data(), block.size());
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        ::close(fd);
    });
    Ended e = run({"json", fifo, "--lines", "--encoding", "UTF8"}, "/dev/null", 128u << 20);
    // Had kiv never opened the FIFO, the writer would still wait for a reader: be one.
    const int unblock = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    writer.join();
    if (unblock >= 0) ::close(unblock);
    EXPECT_EQ(e.exitCode, 0);
    EXPECT_EQ(e.err, "");
}

TEST_F(KivToolOutput, RunningOutOfMemoryEndsWithTheJapaneseMessage) {
    if (kAddressSanitizer) GTEST_SKIP() << "address-space limits do not work under AddressSanitizer";
    // A sparse gigabyte: no disk space, but its text cannot fit under the limit.
    {
        std::ofstream(path("huge.csv"));
    }
    fs::resize_file(path("huge.csv"), 1u << 30);
    Ended e = run({"json", path("huge.csv"), "--encoding", "SJIS"}, "/dev/null", 256u << 20);
    EXPECT_EQ(e.exitCode, 1);
    EXPECT_EQ(e.err, "kiv: " + std::string(kiv::kMsgOutOfMemory) + "\n");
}

}  // namespace
