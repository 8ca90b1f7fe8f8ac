// Runs the kiv tool as a user would, from the tests of every folder: with an argument list,
// never through a shell, collecting its exit code, standard output and standard error.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace kiv::test {

struct KivRun {
    int exitCode = -1;  // -1: it did not start or did not exit normally
    std::string out;
    std::string err;
};

// The language of kiv's messages whatever the tests' own locale: LC_ALL set but empty counts
// as unset, and LC_MESSAGES then decides.
inline const std::vector<std::string> kEnglishMessages = {"LC_ALL=", "LC_MESSAGES=C.UTF-8"};
inline const std::vector<std::string> kJapaneseMessages = {"LC_ALL=", "LC_MESSAGES=ja_JP.UTF-8"};

// `environment` holds NAME=VALUE entries that replace or add to this process's variables.
inline KivRun RunKiv(const std::vector<std::string>& args, const std::vector<std::string>& environment = {}) {
    namespace fs = std::filesystem;
    std::vector<std::string> argv{KIV_TOOL_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string v = *e;
        bool replaced = false;
        for (const auto& set : environment)
            replaced = replaced || v.compare(0, set.find('=') + 1, set, 0, set.find('=') + 1) == 0;
        if (!replaced) env.push_back(v);
    }
    env.insert(env.end(), environment.begin(), environment.end());
    auto pointers = [](std::vector<std::string>& strings) {
        std::vector<char*> p;
        for (auto& s : strings) p.push_back(s.data());
        p.push_back(nullptr);
        return p;
    };
    std::vector<char*> argvP = pointers(argv), envP = pointers(env);

    // Output goes to files, not pipes: a large output cannot block the child.
    std::string tmpl = (fs::temp_directory_path() / "kiv-run-XXXXXX").string();
    const char* dir = ::mkdtemp(tmpl.data());
    KivRun run;
    if (dir == nullptr) return run;
    const std::string outPath = tmpl + "/out", errPath = tmpl + "/err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, argvP[0], &actions, nullptr, argvP.data(), envP.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc == 0) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        auto slurp = [](const std::string& p) {
            std::ifstream in(p, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {});
        };
        run.out = slurp(outPath);
        run.err = slurp(errPath);
    }
    fs::remove_all(tmpl);
    return run;
}

}  // namespace kiv::test
