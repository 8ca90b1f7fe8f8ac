// Long commands (read, save, sort, find) run on the window's thread. While one runs no other
// command, drop or close can start; once it has run for a moment, the busy cursor and the share
// done show in the status bar, and each report, at most every 50 ms, lets the window paint.
// Only painting and other non-input events are handled then, so no handler of the user's runs
// in the middle of the command.
#pragma once

#include <QElapsedTimer>
#include <QString>

#include "common/progress.h"

class QProgressBar;
class QStatusBar;

class BusyRunner {
public:
    BusyRunner(QStatusBar& statusBar, QProgressBar& progressBar);

    bool isBusy() const { return running_ != nullptr; }
    // How long a command runs before the busy cursor and its progress show (300 ms); tests
    // lower it.
    void setProgressDelay(int milliseconds) { delayMs_ = milliseconds; }

    // One long command: `doing` is what the status bar says while it runs.
    class Command {
    public:
        Command(BusyRunner& runner, QString doing);
        ~Command();
        Command(const Command&) = delete;
        Command& operator=(const Command&) = delete;

        kiv::Progress hook();
        // Takes the cursor and the bar away, for a question in the middle of the command; the
        // next report brings them back.
        void hide();

    private:
        void report(std::uint64_t done, std::uint64_t total);

        BusyRunner& runner_;
        Command* outer_;
        QString doing_;
        QElapsedTimer clock_;
        qint64 paintedAt_ = 0;
        bool shown_ = false;
    };

    // Runs `work(command)` as one long command and returns what it returns.
    template <typename Work>
    auto run(const QString& doing, Work&& work) {
        Command command(*this, doing);
        return work(command);
    }

private:
    QStatusBar& statusBar_;
    QProgressBar& progressBar_;
    Command* running_ = nullptr;
    int delayMs_ = 300;
};
