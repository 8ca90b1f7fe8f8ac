// The main window: the document with its file name and modified state, the menus, tool bar
// and sort options, the grid, and every command. Opening the file named on the command line,
// the file commands, drops and closing live here.
#pragma once

#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "document/document.h"

class FindDialog;
class GridView;
class LoadFormatDialog;
class QAction;
class QCheckBox;
class QFileDialog;
class QFrame;
class QLabel;
class QMenuBar;
class QProgressBar;
class QSessionManager;
class QTimer;
class QToolBar;
class SaveFormatDialog;
class StartRead;

namespace kiv {
class TextCodec;
struct FileEncoding;
}

inline constexpr const char* kAppTitle = "Kiv DIDUrodir";
inline constexpr const char* kWindowTitlePrefix = "Kiv DIDUrodir ";

// The tests a path passes to be opened from the command line or a drop: extension ".csv"
// after ASCII lower-casing, and an existing file that is not a folder.
bool HasCsvExtension(const QString& path);
bool IsCsvFileToOpen(const QString& path);

// Widgets and actions carry the object names automation finds them by ("A_Open", "sg",
// "cb_sort", "F_LoadType", "ODlg", "FindDlg", ...).
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // `arguments` as the application received them, the executable's name first; a single
    // ".csv" argument is opened here, taken from `early` when that has read it already.
    explicit MainWindow(const QStringList& arguments = {}, QWidget* parent = nullptr, StartRead* early = nullptr);
    ~MainWindow() override;

    // The format dialogs come after the window, so that opening the command-line file does
    // not wait for them.
    void createFormatDialogs();

    const kiv::Document& document() const { return doc_; }
    bool isModified() const { return modified_; }
    // Nothing was opened or saved yet: a dropped file is opened here, not in a new window.
    bool isUntouched() const { return untouched_; }
    // The file opened or last saved; empty before.
    QString fileName() const { return fileName_; }
    // The current cell's text when the editor was last loaded; leaving the cell with another
    // text marks the document modified.
    QString editorTextAtLoad() const { return editorTextAtLoad_; }
    // The current cell when the last find started.
    QPoint findStart() const { return findStart_; }
    // The name the open dialog showed last, kept for its next use.
    QString openDialogFileName() const { return openDialogFileName_; }

    // What the session manager's request to end the session does: true when the session
    // may end. Closing afterwards asks nothing.
    bool mayEndSession();

    // While a long command runs: no other command, drop or close can start.
    bool isBusy() const { return busy_ != nullptr; }
    // How long a command runs before the busy cursor and its progress show (300 ms); tests
    // lower it.
    void setProgressDelay(int milliseconds) { progressDelayMs_ = milliseconds; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private slots:
    void open();
    void save();
    void saveAs();
    void newDocument();
    void insertColumn();
    void removeColumn();
    void insertRow();
    void removeRow();
    void showFindDialog();
    void findNext();
    void sortAscending();
    void sortDescending();
    void presetStartEncoding();

private:
    class Busy;
    // Runs `work(busy)` as one long command (see Busy) and returns what it returns.
    template <typename Work>
    auto whileBusy(const QString& doing, Work&& work);

    void buildActions();
    void buildBars();
    void buildClientArea();
    void buildStatusBar();
    void buildDialogs();
    // The file dialogs are made when first needed, or shortly after the window first shows:
    // making them costs more than painting the window, and a file named at start should show
    // at once.
    QFileDialog* openDialog();
    QFileDialog* saveDialog();

    void setTitle(const QString& title);
    // Reads the document with the encoding of item `encodingIndex` unless the file's
    // byte-order mark (`marked`, or nullptr) names another; an error propagates (KivError)
    // and changes nothing.
    void loadFile(const QString& path, char16_t separator, int encodingIndex, const char* marked);
    // The window's part of a load once `doc_` holds the file's rows.
    void showLoaded(const QString& path, char16_t separator, int encodingIndex, const char* marked);
    // The status bar's fields from the document and its state.
    void updateStatus();
    // One handler's work: an error goes to the error box, and the status bar follows either way.
    void handle(const std::function<void()>& work);
    // Asks for the format and writes the document to `path`; false when the user cancelled or
    // chose not to write characters the encoding cannot hold. Errors propagate (KivError).
    bool saveWithChosenFormat(const QString& path);
    // Opens `path` comma-separated in the encoding its content suggests, whose item index goes
    // to `encodingIndex` before the read.
    kiv::FileEncoding openDetected(const QString& path, int* encodingIndex);
    // The command-line file: openDetected, or what `early` read of it.
    void openStartFile(const QString& path, StartRead* early);
    void awaitStartRead(const StartRead& early);
    void openDropped(const QStringList& paths);
    void sort(bool ascending);
    bool mayClose();

    // The grid's reports.
    void editorLoaded(const QString& value);
    void editorChanged(const QString& value);
    void typed(QChar key, Qt::KeyboardModifiers modifiers);
    void headerMoved();

    kiv::Document doc_;
    bool modified_ = false;
    bool untouched_ = true;
    QString fileName_;
    bool sessionEnding_ = false;
    QString editorTextAtLoad_;
    QPoint findStart_;
    QString openDialogFileName_;
    int startEncoding_ = 0;  // the encoding chosen for the command-line file, for both dialogs
    QString fileFormat_;     // the encoding and separator of the last read or save, as shown
    Busy* busy_ = nullptr;   // the long command running
    int progressDelayMs_ = 300;

    QMenuBar* menuBar_ = nullptr;
    QToolBar* toolBar_ = nullptr;
    QFrame* optionsPanel_ = nullptr;
    QCheckBox* sortSkipsFirstRow_ = nullptr;
    QCheckBox* sortNumeric_ = nullptr;
    GridView* grid_ = nullptr;
    QFileDialog* openDialog_ = nullptr;
    QFileDialog* saveDialog_ = nullptr;
    FindDialog* findDialog_ = nullptr;
    QTimer* startTimer_ = nullptr;
    LoadFormatDialog* loadFormat_ = nullptr;
    SaveFormatDialog* saveFormat_ = nullptr;
    QLabel* formatLabel_ = nullptr;
    QLabel* sizeLabel_ = nullptr;
    QLabel* cellLabel_ = nullptr;
    QLabel* modifiedLabel_ = nullptr;
    QProgressBar* progressBar_ = nullptr;

    QAction* openAction_ = nullptr;
    QAction* saveAction_ = nullptr;
    QAction* saveAsAction_ = nullptr;
    QAction* insertColumnAction_ = nullptr;
    QAction* removeColumnAction_ = nullptr;
    QAction* insertRowAction_ = nullptr;
    QAction* removeRowAction_ = nullptr;
    QAction* findAction_ = nullptr;
    QAction* sortAscendingAction_ = nullptr;
    QAction* sortDescendingAction_ = nullptr;
    QAction* newDocumentAction_ = nullptr;
};

// Stops the toolkit from keeping anything of a run in the user's settings (the file dialog's
// history and last folder).
void KeepNoSettings();

// What runs after the application object: the main window (with the command-line open), then
// the format dialogs; the caller shows the window (shown already when the file's read outlasted
// the window's making) and runs the event loop.
std::unique_ptr<MainWindow> StartUp(const QStringList& arguments, StartRead* early = nullptr);
