/*
 * Tracks which long command is running and shows its progress. Each Command pushes itself onto the
 * runner when it is built and pops back to the command it found when it is destroyed, so commands
 * can nest. The work reports through the callback from hook(). Once the runner's delay has passed,
 * report() shows the wait cursor, the message and the bar, then repaints at most every 50 ms.
 */
#include "app/busy_runner.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QProgressBar>
#include <QStatusBar>
#include <algorithm>

BusyRunner::BusyRunner(QStatusBar& statusBar, QProgressBar& progressBar)
    : statusBar_(statusBar), progressBar_(progressBar) {}

BusyRunner::Command::Command(BusyRunner& runner, QString doing)
    : runner_(runner), outer_(runner.running_), doing_(std::move(doing)) {
    runner_.running_ = this;
    clock_.start();
}

BusyRunner::Command::~Command() {
    hide();
    // Restoring outer_ instead of null keeps the runner busy while an enclosing command still
    // runs.
    runner_.running_ = outer_;
}

kiv::Progress BusyRunner::Command::hook() {
    // The callback holds this, so it must not be called once the Command is gone.
    return [this](std::uint64_t done, std::uint64_t total) { report(done, total); };
}

void BusyRunner::Command::hide() {
    if (!shown_) return;
    shown_ = false;
    QGuiApplication::restoreOverrideCursor();
    runner_.progressBar_.hide();
    runner_.statusBar_.clearMessage();
}

void BusyRunner::Command::report(std::uint64_t done, std::uint64_t total) {
    const qint64 now = clock_.elapsed();
    // With the 300 ms default, a report at 120 ms does nothing and one at 310 ms shows the
    // progress.
    if (now < runner_.delayMs_) return;
    if (shown_ && now - paintedAt_ < 50) return;
    if (!shown_) {
        shown_ = true;
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        runner_.statusBar_.showMessage(doing_);
        runner_.progressBar_.show();
    }
    paintedAt_ = now;
    // The bar counts in thousandths: 3 of 4 gives 750, and done above total is held at 1000.
    runner_.progressBar_.setValue(total == 0 ? 0 : static_cast<int>(std::min(done, total) * 1000 / total));
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers);
}
