// Runs a piece of work in a child process, so a test can give it a file-size limit (a full
// disk it can make) or drop the superuser's right to ignore permission bits, and reports
// the error message it raised.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <string>

#include "common/error.h"

namespace kiv::test {

// The message of the KivError `f` raises, or "(no error)".
inline std::string ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const KivError& e) {
        return e.what();
    }
    return "(no error)";
}

struct ChildEnd {
    std::string error;  // what the work raised, or "(no error)"
    int status = 0;     // as waitpid reports it
};

// Runs `f` in a child process once `setup` has run there; a `setup` that fails ends the
// child with status 3 and the error "(setup failed)".
inline ChildEnd RunInChildAfter(const std::function<bool()>& setup, const std::function<void()>& f) {
    int pipefd[2];
    if (::pipe(pipefd) != 0) return {"pipe", 0};
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipefd[0]);
        std::signal(SIGXFSZ, SIG_IGN);
        if (!setup()) {
            (void)!::write(pipefd[1], "(setup failed)", 14);
            ::_exit(3);
        }
        std::string e = ErrorOf(f);
        (void)!::write(pipefd[1], e.data(), e.size());
        ::_exit(0);
    }
    ::close(pipefd[1]);
    ChildEnd end;
    char buf[512];
    ssize_t n;
    while ((n = ::read(pipefd[0], buf, sizeof buf)) > 0) end.error.append(buf, static_cast<std::size_t>(n));
    ::close(pipefd[0]);
    ::waitpid(pid, &end.status, 0);
    return end;
}

// Runs `f` in a child process under `fileSizeLimit` and, when `unprivileged` and the tests
// run as root, as nobody.
inline ChildEnd RunInChild(const std::function<void()>& f, rlim_t fileSizeLimit = RLIM_INFINITY,
                           bool unprivileged = false) {
    return RunInChildAfter(
        [&] {
            if (unprivileged && ::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return false;
            rlimit lim{fileSizeLimit, fileSizeLimit};
            ::setrlimit(RLIMIT_FSIZE, &lim);
            return true;
        },
        f);
}

}  // namespace kiv::test
