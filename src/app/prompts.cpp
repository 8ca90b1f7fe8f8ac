/*
 * Provides the real boxes, dialogs and process start behind prompts(), and builds the error box's
 * text and caption. prompts() returns whichever Prompts was installed last, or the built-in one.
 * ShowErrorMessage passes ErrorBoxText and ErrorBoxCaption through it, so a test's Prompts sees
 * the finished strings.
 */
#include "prompts.h"

#include <QCoreApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "local_path.h"

namespace {
Prompts g_real;
Prompts* g_current = &g_real;
}  // namespace

Prompts& prompts() { return *g_current; }
void setPrompts(Prompts* p) { g_current = p ? p : &g_real; }

bool Prompts::question(QWidget* parent, const QString& text, Default defaultButton) {
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("確認"), text,
                    QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(defaultButton == Default::Yes ? QMessageBox::Yes : QMessageBox::No);
    // Only Yes gives true; Esc and the close box give false.
    return box.exec() == QMessageBox::Yes;
}

void Prompts::showError(QWidget* parent, const QString& text, const QString& caption) {
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, parent);
    box.exec();
}

QString Prompts::runFileDialog(QFileDialog& dialog, const QString& folder, const QString& name) {
    if (!folder.isEmpty()) dialog.setDirectory(folder);
    dialog.selectFile(name);
    if (dialog.exec() != QDialog::Accepted) return {};
    const QStringList files = dialog.selectedFiles();
    // An empty folder keeps the dialog's own starting folder; a cancel or an empty selection gives
    // an empty string.
    return files.isEmpty() ? QString() : ResolveDialogPath(files.first());
}

int Prompts::execDialog(QDialog& dialog) { return dialog.exec(); }

bool Prompts::startDetached(const QString& program, const QStringList& arguments) {
    // The arguments go as their exact bytes (a file name need not be UTF-8), as a list: no
    // shell ever sees them. The child starts the program and leaves, so that it is the system's
    // to reap, not ours.
    std::vector<std::string> bytes{LocalPath(program)};
    for (const QString& a : arguments) bytes.push_back(LocalPath(a));
    std::vector<char*> argv;
    for (std::string& b : bytes) argv.push_back(b.data());
    argv.push_back(nullptr);
    // argv is built before the fork, so the forked processes only call fork, setsid, execv and
    // _exit. execv takes argv[0] as a path, without searching PATH.
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        if (::fork() == 0) {
            ::setsid();
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::_exit(0);
    }
    int status = 0;
    // Only the short-lived middle child is waited for, and the wait is retried when a signal
    // interrupts it. True follows the first fork's success; the outcome of the exec is not seen
    // here.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return true;
}

QString ErrorBoxText(const QString& message) {
    // "Disk full" gains a full stop, while text ending in "." or "!", whose codes are not above
    // the full stop's, stays as it is.
    if (!message.isEmpty() && message.back().unicode() > u'.') return message + u'.';
    return message;
}

QString ErrorBoxCaption(const QString& executablePath) {
    QString name = QFileInfo(executablePath).fileName();
    const qsizetype dot = name.indexOf(u'.');
    if (dot >= 0) name.truncate(dot);
    // "/opt/app/TABLE.EXE" gives "Table"; the first character keeps its case.
    if (name.size() > 1) name = name.left(1) + name.mid(1).toLower();
    return name;
}

void ShowErrorMessage(QWidget* parent, const QString& message) {
    prompts().showError(parent, ErrorBoxText(message),
                        ErrorBoxCaption(QCoreApplication::applicationFilePath()));
}
