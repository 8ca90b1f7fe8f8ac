// Everything the window asks the user or the system goes through here: questions, the error
// box, the file dialogs, the modal format dialogs and starting another instance. Tests install
// their own Prompts to play the user.
#pragma once

#include <QString>
#include <QStringList>

class QDialog;
class QFileDialog;
class QWidget;

class Prompts {
public:
    virtual ~Prompts() = default;

    // The button Enter presses in a question: No wherever Yes throws work away.
    enum class Default { Yes, No };
    // Yes/No box titled "確認", no icon. True only for Yes.
    virtual bool question(QWidget* parent, const QString& text, Default defaultButton);
    // The error box: error icon, OK button.
    virtual void showError(QWidget* parent, const QString& text, const QString& caption);
    // Shows a prepared file dialog starting in `folder` with `name` filled in. Returns the
    // chosen full path, or an empty string when the user cancelled.
    virtual QString runFileDialog(QFileDialog& dialog, const QString& folder, const QString& name);
    // Shows a format dialog modally; returns its result (1 OK, 2 cancel).
    virtual int execDialog(QDialog& dialog);
    // Starts a program without waiting for it, arguments passed as a list.
    virtual bool startDetached(const QString& program, const QStringList& arguments);
};

Prompts& prompts();
// Installs `p` (not owned); nullptr restores the real boxes and dialogs.
void setPrompts(Prompts* p);

// Error box text: the message with a full stop appended when its last character's code is
// above the full stop's.
QString ErrorBoxText(const QString& message);
// Error box caption: the executable's file name without folder, cut at its first full stop,
// every character after the first lower-cased.
QString ErrorBoxCaption(const QString& executablePath);
// Shows `message` in the error box over `parent`.
void ShowErrorMessage(QWidget* parent, const QString& message);
