// kiv behaves as people expect a Unix tool to: help on stdout, "-" for standard input and
// output (with detection judging what was read), the encoding names people type, "--" ending
// the options.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "encoding/codec.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;
using kiv::TextEncoding;

namespace {

struct Ran {
    int exitCode = -1;  // -1: killed by a signal or never started
    std::string out, err;
};

// Where the child's standard input comes from.
struct Stdin {
    enum Kind { None, Pipe, File } kind = None;
    std::string bytesOrPath;
};
Stdin piped(std::string bytes) { return {Stdin::Pipe, std::move(bytes)}; }
Stdin fromFile(std::string path) { return {Stdin::File, std::move(path)}; }

class KivConventions : public ::testing::Test, protected kiv::test::TempFolder {
protected:
    KivConventions() { fs::create_directories(dir() / "home"); }

    std::string write(const std::string& name, const std::string& bytes) const {
        std::ofstream(path(name), std::ios::binary) << bytes;
        return path(name);
    }
    std::string read(const std::string& p) const {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    // Runs kiv in the test folder with an argument list, never through a shell; standard
    // output goes to `out` when given, else it is collected.
    Ran run(std::vector<std::string> args, const Stdin& in = {}, const std::string& out = {}) const {
        const std::string outPath = out.empty() ? path("stdout") : out, errPath = path("stderr");
        args.insert(args.begin(), KIV_TOOL_PATH);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env{"PATH=/usr/bin:/bin", "LANG=C.UTF-8"};
        for (const char* var : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
            env.push_back(std::string(var) + "=" + path("home"));
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        const std::string workDir = dir().string();

        int pipeFds[2] = {-1, -1};
        if (in.kind == Stdin::Pipe && ::pipe(pipeFds) != 0) return {};
        const pid_t pid = ::fork();
        if (pid == 0) {
            std::signal(SIGPIPE, SIG_DFL);
            int inFd = in.kind == Stdin::Pipe   ? pipeFds[0]
                       : in.kind == Stdin::File ? ::open(in.bytesOrPath.c_str(), O_RDONLY)
                                                : ::open("/dev/null", O_RDONLY);
            const int outFd = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int errFd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (inFd < 0 || outFd < 0 || errFd < 0 || ::dup2(inFd, 0) < 0 || ::dup2(outFd, 1) < 0 ||
                ::dup2(errFd, 2) < 0 || ::chdir(workDir.c_str()) != 0)
                ::_exit(126);
            if (in.kind == Stdin::Pipe) ::close(pipeFds[1]);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        if (in.kind == Stdin::Pipe) {
            ::close(pipeFds[0]);
            // The child may stop reading early (a usage error): that is not the test's failure.
            std::signal(SIGPIPE, SIG_IGN);
            const std::string& bytes = in.bytesOrPath;
            for (std::size_t done = 0; done < bytes.size();) {
                const ssize_t n = ::write(pipeFds[1], bytes.data() + done, bytes.size() - done);
                if (n <= 0) break;
                done += static_cast<std::size_t>(n);
            }
            ::close(pipeFds[1]);
        }
        Ran r;
        int status = 0;
        if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
        if (out.empty()) r.out = read(outPath);
        r.err = read(errPath);
        return r;
    }

    // Runs kiv with `fifo` fed `bytes` by another thread, as `cmd <(producer)` does.
    Ran runWithFifo(const std::vector<std::string>& args, const std::string& fifo, const std::string& bytes) const {
        ::unlink(fifo.c_str());
        if (::mkfifo(fifo.c_str(), 0600) != 0) return {};
        std::thread writer([&] {
            const int fd = ::open(fifo.c_str(), O_WRONLY);
            if (fd < 0) return;
            for (std::size_t done = 0; done < bytes.size();) {
                const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
                if (n <= 0) break;
                done += static_cast<std::size_t>(n);
            }
            ::close(fd);
        });
        Ran r = run(args);
        // Had kiv never opened the FIFO, the writer would still wait for a reader: be one.
        const int unblock = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        writer.join();
        if (unblock >= 0) ::close(unblock);
        return r;
    }
};

std::string encode(TextEncoding e, const std::u16string& text) { return kiv::CodecFor(e).encodeWithSubstitution(text); }

const std::u16string kText = u"名前,読み\r\n東京,とうきょう\r\n大阪,おおさか\r\n";
// An ASCII head longer than the detector's sample, then Japanese text.
std::string asciiHeadThen(TextEncoding e) { return std::string(1500, 'a') + "\r\n" + encode(e, kText); }

TEST_F(KivConventions, HelpAndVersionGoToStandardOutput) {
    const std::vector<std::vector<std::string>> helps = {
        {"--help"}, {"-h"}, {"json", "--help"}, {"find", "-h"}, {"convert", "a.csv", "b.csv", "--help"},
        {"sort", "--help"}, {"detect", "--help"},
    };
    for (const auto& args : helps) {
        SCOPED_TRACE(args[0] + " " + args.back());
        const Ran r = run(args);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out.rfind("usage: kiv ", 0), 0u) << r.out;
        if (args.size() > 1) {
            EXPECT_EQ(r.out.rfind("usage: kiv " + args[0] + " ", 0), 0u) << r.out;
        }
    }
    const Ran version = run({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_TRUE(std::regex_match(version.out, std::regex("kiv \\(KivDIDUrodir\\) [0-9]+\\.[0-9]+(\\.[0-9]+)?\n")))
        << version.out;
    // Like any result, help that cannot be written fails.
    const Ran full = run({"--help"}, {}, "/dev/full");
    EXPECT_EQ(full.exitCode, 1);
    EXPECT_EQ(full.err, "kiv: Stream write error: standard output: No space left on device\n");
    // "kiv help COMMAND" is "kiv COMMAND --help", "kiv help" the overview.
    EXPECT_EQ(run({"help", "sort"}).out, run({"sort", "--help"}).out);
    EXPECT_EQ(run({"help"}).out, run({"--help"}).out);
}

TEST_F(KivConventions, HelpListsEveryCommandOnWholeLines) {
    const Ran r = run({"--help"});
    std::istringstream lines(r.out);
    std::string line;
    std::vector<std::string> listed;
    while (std::getline(lines, line)) {
        EXPECT_LE(line.size(), 80u) << line;
        // A continuation line never repeats the program's name: "kiv   one find step" did.
        EXPECT_EQ(line.find("kiv  "), std::string::npos) << line;
        std::smatch m;
        if (std::regex_search(line, m, std::regex("^  kiv ([a-z]+) "))) listed.push_back(m[1]);
        else if (std::regex_search(line, m, std::regex("^  kiv ([a-z]+)$"))) listed.push_back(m[1]);
    }
    EXPECT_EQ(listed, (std::vector<std::string>{"convert", "detect", "find", "help", "json", "replace", "sort"}));
}

TEST_F(KivConventions, MalformedCommandLinesExitTwoWithUsageOnStandardError) {
    const std::string f = write("a.csv", "a,b\r\n");
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"--frobnicate"},
        {"json"},
        {"json", f, "-x"},
        {"json", f, "--encoding"},
        {"json", f, "--encoding", "latin1"},
        {"json", f, "--separator", "semicolon"},
        {"find", f, "--text", ""},
        {"find", f, "--text="},
        {"convert", f, path("b.csv"), "--quote=yes"},
        {"convert", f, path("b.csv"), "--to-encoding", "utf-16"},
        {"convert", f, path("b.csv"), "--to-encoding", "shift_jis_2004"},
        {"convert", f, path("b.csv"), "--strict=yes"},
        {"help", "frobnicate"},
        {"help", "json", "sort"},
    };
    for (const auto& args : cases) {
        std::string shown;
        for (const auto& a : args) shown += "[" + a + "]";
        SCOPED_TRACE(shown);
        const Ran r = run(args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("Try 'kiv"), std::string::npos) << r.err;
    }
    EXPECT_FALSE(fs::exists(path("b.csv")));
}

TEST_F(KivConventions, EncodingNamesPeopleTypeAreAccepted) {
    const std::string f = write("u.csv", encode(TextEncoding::UTF8, kText));
    const struct {
        const char* name;
        TextEncoding means;
    } names[] = {
        {"SJIS", TextEncoding::SJIS},     {"sjis", TextEncoding::SJIS},        {"Shift_JIS", TextEncoding::SJIS},
        {"cp932", TextEncoding::SJIS},    {"MS932", TextEncoding::SJIS},       {"Windows-31J", TextEncoding::SJIS},
        {"JIS", TextEncoding::JIS},       {"jis", TextEncoding::JIS},          {"ISO-2022-JP", TextEncoding::JIS},
        {"EUC", TextEncoding::EUC},       {"euc", TextEncoding::EUC},          {"EUC-JP", TextEncoding::EUC},
        {"eucjp", TextEncoding::EUC},     {"UTF8", TextEncoding::UTF8},        {"utf8", TextEncoding::UTF8},
        {"UTF-8", TextEncoding::UTF8},
        // iconv's and Python's names too.
        {"MS_Kanji", TextEncoding::SJIS}, {"csShiftJIS", TextEncoding::SJIS}, {"shift-jis", TextEncoding::SJIS},
        {"csISO2022JP", TextEncoding::JIS}, {"ISO2022JP", TextEncoding::JIS}, {"iso2022_jp", TextEncoding::JIS},
        {"ujis", TextEncoding::EUC},        {"eucJP-ms", TextEncoding::EUC},  {"euc_jp", TextEncoding::EUC},
        {"utf_8", TextEncoding::UTF8},
    };
    for (const auto& n : names) {
        SCOPED_TRACE(n.name);
        // Written in it...
        const Ran out = run({"convert", f, "-", "--encoding", "UTF8", "--to-encoding", n.name});
        EXPECT_EQ(out.exitCode, 0) << out.err;
        EXPECT_TRUE(out.out == encode(n.means, kText));
        // ...and read in it.
        const std::string g = write("g.csv", encode(n.means, kText));
        const Ran back = run({"convert", g, "-", "--encoding", n.name, "--to-encoding", "utf-8"});
        EXPECT_EQ(back.exitCode, 0) << back.err;
        EXPECT_TRUE(back.out == encode(TextEncoding::UTF8, kText));
    }
    // "auto" in any case; detect still prints the canonical names.
    EXPECT_EQ(run({"convert", f, path("x.csv"), "--encoding", "AUTO"}).exitCode, 0);
    EXPECT_EQ(run({"detect", write("e.csv", encode(TextEncoding::EUC, kText))}).out, "EUC\tdeEUC\n");
}

TEST_F(KivConventions, DoubleDashEndsTheOptionsAndValuesMayBeAttached) {
    write("--x", "a,b\r\n");
    write("-h", "c,d\r\n");
    EXPECT_EQ(run({"json", "--", "--x"}).out, "{\"rowCount\":2,\"colCount\":3,\"cells\":[[\"a\",\"b\"]]}\n");
    EXPECT_EQ(run({"json", "--encoding", "SJIS", "--", "-h"}).out, "{\"rowCount\":2,\"colCount\":3,\"cells\":[[\"c\",\"d\"]]}\n");
    EXPECT_EQ(run({"json", "./--x"}).exitCode, 0);
    const Ran x = run({"convert", "--to-separator=tab", "--", "--x", "-"});
    EXPECT_EQ(x.exitCode, 0) << x.err;
    EXPECT_EQ(x.out, "a\tb\r\n");
    const std::string f = write("f.csv", "b,1\r\nc,2\r\na,3\r\n");
    EXPECT_EQ(run({"find", f, "--text=c", "--start=1,1"}).out, "1,2\n");
    EXPECT_EQ(run({"sort", f, "-", "--column=1", "--descending"}).out, "c,2\r\nb,1\r\na,3\r\n");
}

// What the editor opens a file with, for each shape of file that tests the judgment: the
// sample's verdict, a mark, and an ASCII head that only the whole text settles.
const struct DetectCase {
    const char* name;
    std::string bytes;
    const char* line;
} kDetectCases[] = {
    {"empty", "", "SJIS\tdeUnknown\n"},
    {"short shift_jis", encode(TextEncoding::SJIS, kText), "SJIS\tdeSJIS\n"},
    {"short utf-8", encode(TextEncoding::UTF8, kText), "UTF8\tdeUTF8\n"},
    {"utf-16le mark", "\xFF\xFE" + encode(TextEncoding::SJIS, u"a") + std::string(1, '\0'), "UTF16LE\tdeUTF16LE\n"},
    {"ascii head then utf-8", asciiHeadThen(TextEncoding::UTF8), "UTF8\tdeUnknown\n"},
    {"ascii head then euc-jp", asciiHeadThen(TextEncoding::EUC), "EUC\tdeUnknown\n"},
    {"ascii head then iso-2022-jp", asciiHeadThen(TextEncoding::JIS), "JIS\tdeUnknown\n"},
    {"ascii head then shift_jis", asciiHeadThen(TextEncoding::SJIS), "SJIS\tdeUnknown\n"},
};

TEST_F(KivConventions, DetectJudgesWhatWasReadFromAPipeAFileOnStdinAndAFifo) {
    for (const DetectCase& c : kDetectCases) {
        SCOPED_TRACE(c.name);
        const std::string f = write("f.csv", c.bytes);
        EXPECT_EQ(run({"detect", f}).out, c.line);
        EXPECT_EQ(run({"detect", "-"}, piped(c.bytes)).out, c.line);
        EXPECT_EQ(run({"detect", "-"}, fromFile(f)).out, c.line);
        EXPECT_EQ(runWithFifo({"detect", path("fifo")}, path("fifo"), c.bytes).out, c.line);
    }
}

// Reading "-" or a FIFO gives the cells reading the file gives, with auto judging the text.
TEST_F(KivConventions, EveryReadingCommandReadsStandardInputAsItReadsAFile) {
    for (const DetectCase& c : kDetectCases) {
        SCOPED_TRACE(c.name);
        const std::string f = write("f.csv", c.bytes);
        const Ran fromPath = run({"json", f});
        ASSERT_EQ(fromPath.exitCode, 0) << fromPath.err;
        EXPECT_EQ(run({"json", "-"}, piped(c.bytes)).out, fromPath.out);
        EXPECT_EQ(runWithFifo({"json", path("fifo")}, path("fifo"), c.bytes).out, fromPath.out);
    }
    // More than one piece of the reader, with a quoted field across the pieces' border and a
    // character cut by it.
    std::string big = "\"";
    for (int i = 0; i < 40000; ++i) big += "行" + std::to_string(i) + "\r\n";
    big += "\",x\r\n";
    for (int i = 0; i < 20000; ++i) big += "セル,値" + std::to_string(i) + "\r\n";
    const std::string f = write("big.csv", big);
    const Ran whole = run({"json", f, "--encoding", "utf-8"});
    ASSERT_EQ(whole.exitCode, 0);
    EXPECT_TRUE(run({"json", "-", "--encoding", "utf-8"}, piped(big)).out == whole.out);
    // JSON Lines of it, streamed from the file, standard input and a FIFO, or read whole first
    // where detection needs it: every row has two fields, so the lines are the document's rows.
    const Ran lines = run({"json", "--lines", f, "--encoding", "utf-8"});
    ASSERT_EQ(lines.exitCode, 0) << lines.err;
    std::string rows = lines.out;
    std::replace(rows.begin(), rows.end(), '\n', ',');
    rows.back() = ']';
    EXPECT_TRUE(whole.out.find(",\"cells\":[" + rows + "}\n") != std::string::npos);
    EXPECT_TRUE(run({"json", "--lines", f}).out == lines.out);
    EXPECT_TRUE(run({"json", "--lines", "-", "--encoding", "utf-8"}, piped(big)).out == lines.out);
    EXPECT_TRUE(run({"json", "--lines", "-"}, piped(big)).out == lines.out);
    EXPECT_TRUE(runWithFifo({"json", "--lines", path("fifo"), "--encoding", "utf-8"}, path("fifo"), big).out == lines.out);

    const std::string g = write("g.csv", "b,1\r\nc,2\r\na,3\r\n");
    const std::vector<std::vector<std::string>> commands = {
        {"find", "--text", "a"}, {"convert", "--to-encoding", "EUC", "--quote"}, {"sort", "--column", "2", "--descending"},
    };
    for (std::vector<std::string> args : commands) {
        SCOPED_TRACE(args[0]);
        std::vector<std::string> fileArgs = args, stdinArgs = args;
        const bool writes = args[0] != "find";
        fileArgs.insert(fileArgs.begin() + 1, g);
        stdinArgs.insert(stdinArgs.begin() + 1, "-");
        if (writes) {
            fileArgs.insert(fileArgs.begin() + 2, path("out.csv"));
            stdinArgs.insert(stdinArgs.begin() + 2, "-");
        }
        const Ran fromFile = run(fileArgs);
        ASSERT_EQ(fromFile.exitCode, 0) << fromFile.err;
        const Ran fromStdin = run(stdinArgs, piped(read(g)));
        EXPECT_EQ(fromStdin.exitCode, 0) << fromStdin.err;
        EXPECT_EQ(fromStdin.out, writes ? read(path("out.csv")) : fromFile.out);
    }
}

TEST_F(KivConventions, ConvertPipesLikeIconv) {
    // kiv convert - - --to-encoding UTF8 < a.csv > b.csv
    const std::string a = write("a.csv", encode(TextEncoding::SJIS, kText));
    const Ran r = run({"convert", "-", "-", "--to-encoding", "UTF8"}, fromFile(a), path("b.csv"));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(read(path("b.csv")), encode(TextEncoding::UTF8, kText));
    // A UTF-16 text is read by its mark whatever --encoding says, and goes out in UTF8.
    const std::string utf16 = "\xFF\xFE" + std::string("a\0,\0\x42\x30\r\0\n\0", 10);
    for (const char* enc : {"auto", "SJIS", "EUC"}) {
        const Ran u = run({"convert", "-", "-", "--encoding", enc}, piped(utf16));
        EXPECT_EQ(u.exitCode, 0) << enc << u.err;
        EXPECT_EQ(u.out, "a,あ\r\n") << enc;
    }
    // A failed write to standard output is the command's failure, not a shorter result.
    const Ran full = run({"convert", a, "-"}, {}, "/dev/full");
    EXPECT_EQ(full.exitCode, 1);
    EXPECT_EQ(full.err, "kiv: Stream write error: standard output: No space left on device\n");
    // Standard input that cannot be read says so in the editor's words.
    const Ran folder = run({"json", "-"}, fromFile(dir().string()));
    EXPECT_EQ(folder.exitCode, 1);
    EXPECT_EQ(folder.err, "kiv: Stream read error: standard input: Is a directory\n");
}

}  // namespace
