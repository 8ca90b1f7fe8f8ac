// Shared by the window tests: a Prompts that plays the user, and files in a temporary folder.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "encoding/codec.h"
#include "format_dialog.h"
#include "grid_view.h"
#include "main_window.h"
#include "prompts.h"

struct ScriptedPrompts : Prompts {
    struct FileDialogCall {
        QString dialog, folder, name;
    };
    struct DialogCall {
        QString dialog;
        int enc = -1, sep = -1;
        bool quote = false;
    };
    struct StartCall {
        QString program;
        QStringList arguments;
    };
    struct ErrorCall {
        QString text, caption;
    };

    QStringList questions;
    std::vector<Default> defaults;  // the default button of each question
    std::deque<bool> answers;  // empty: answer Yes
    std::vector<FileDialogCall> fileDialogs;
    std::deque<QString> files;  // empty string: cancel
    std::vector<DialogCall> dialogs;
    // Plays the user in a format dialog; empty: press OK.
    std::deque<std::function<int(FormatDialog&)>> dialogActions;
    std::vector<StartCall> starts;
    std::vector<ErrorCall> errors;

    ScriptedPrompts() { setPrompts(this); }
    ~ScriptedPrompts() override { setPrompts(nullptr); }

    bool question(QWidget*, const QString& text, Default defaultButton) override {
        questions << text;
        defaults.push_back(defaultButton);
        if (answers.empty()) return true;
        const bool a = answers.front();
        answers.pop_front();
        return a;
    }
    void showError(QWidget*, const QString& text, const QString& caption) override {
        errors.push_back({text, caption});
    }
    QString runFileDialog(QFileDialog& dialog, const QString& folder, const QString& name) override {
        fileDialogs.push_back({dialog.objectName(), folder, name});
        if (files.empty()) return {};
        const QString f = files.front();
        files.pop_front();
        return f;
    }
    int execDialog(QDialog& dialog) override {
        auto& fd = static_cast<FormatDialog&>(dialog);
        DialogCall call{dialog.objectName(), fd.encodingIndex(), fd.separatorIndex(), false};
        if (auto* save = qobject_cast<SaveFormatDialog*>(&dialog)) call.quote = save->quoteAll();
        dialogs.push_back(call);
        if (dialogActions.empty()) return QDialog::Accepted;
        auto action = std::move(dialogActions.front());
        dialogActions.pop_front();
        return action(fd);
    }
    bool startDetached(const QString& program, const QStringList& arguments) override {
        starts.push_back({program, arguments});
        return true;
    }
};

// Plays: set encoding and separator, then press OK or Cancel.
inline std::function<int(FormatDialog&)> Choose(int enc, int sep, int result = QDialog::Accepted) {
    return [=](FormatDialog& d) {
        d.setEncodingIndex(enc);
        d.setSeparatorIndex(sep);
        return result;
    };
}

// The window's parts, found as automation finds them: by object name.
// A new window as the program starts it, `args` after the executable's name.
inline std::unique_ptr<MainWindow> NewWindow(const QStringList& args = {}) {
    return StartUp(QStringList{QStringLiteral("/usr/bin/KivDIDUrodir")} + args);
}

template <typename T = QAction>
T* Part(const QObject& window, const char* name) {
    T* part = window.findChild<T*>(QString::fromLatin1(name));
    if (!part) qFatal("no %s", name);
    return part;
}
inline void Trigger(const QObject& window, const char* action) { Part<QAction>(window, action)->trigger(); }
inline FormatDialog& LoadFormat(const QObject& window) { return *Part<FormatDialog>(window, "F_LoadType"); }
inline SaveFormatDialog& SaveFormat(const QObject& window) { return *Part<SaveFormatDialog>(window, "F_SaveType"); }
inline GridView& Grid(const QObject& window) { return *Part<GridView>(window, "sg"); }

// Types `text` over the current cell's, as a user does: the cell holds it at once and, when
// it differs from what the cell held, the document counts as modified.
inline void TypeInCurrentCell(const QObject& window, const QString& text) { Grid(window).editor()->setText(text); }

// Types into the current cell and takes it back: the document is modified, its cells are not.
inline void EditAndTakeBack(const QObject& window) {
    QLineEdit* editor = Grid(window).editor();
    const QString text = editor->text();
    editor->setText(text + u'x');
    editor->setText(text);
}

inline QString WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(path));
    f.write(bytes);
    return path;
}

inline QByteArray ReadBytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// Japanese text long enough for the detector to tell the encodings apart.
inline QString JapaneseCsv() {
    return QStringLiteral(
        "名前,読み,品詞\r\n東京都,トウキョウト,名詞\r\n渋谷区,シブヤク,固有名詞\r\n"
        "日本語の文章,ニホンゴノブンショウ,名詞\r\n漢字とかなの混じった文,カンジトカナ,名詞\r\n");
}

inline QByteArray Encode(kiv::TextEncoding e, const QString& text) {
    const std::string bytes = kiv::CodecFor(e).encodeWithSubstitution(
        std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), text.size()));
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

