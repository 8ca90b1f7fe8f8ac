// The main window TFormKivCSV: the document, its state and title, the menus and tool bar, the
// grid, and every command. The start-up open, the file commands, drops and closing live here.
#pragma once

#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <memory>

#include "csv/codec.h"
#include "document/document.h"

class FindDialog;
class GridView;
class QAction;
class QCheckBox;
class QFileDialog;
class QFrame;
class QMenuBar;
class QSessionManager;
class QTimer;
class QToolBar;
class QToolButton;
class TF_LoadType;
class TF_SaveType;

inline constexpr const char* kAppTitle = "Kiv DIDUrodir";
inline constexpr const char* kWindowTitlePrefix = "Kiv DIDUrodir ";

// The argument rule's tests on a path: extension ".csv" after ASCII lower-casing, and an
// existing file that is not a folder. (The platform has already split the arguments.)
bool HasCsvExtension(const QString& path);
bool IsCsvFileToOpen(const QString& path);

class TFormKivCSV : public QMainWindow {
    Q_OBJECT
public:
    // `arguments` as the application received them, the executable's name first. The
    // creation step runs here: a single ".csv" argument is opened.
    explicit TFormKivCSV(const QStringList& arguments = {}, QWidget* parent = nullptr);
    ~TFormKivCSV() override;

    // Start-up step 5: the two format dialogs, created after the main window.
    void createFormatDialogs();

    // Document state.
    bool isEdit = false;
    bool isNew = true;
    QString filename;
    bool OSisShutdown = false;
    QString getsetedit;
    int searchCol = 0;
    int searchRow = 0;

    kiv::Document& document() { return doc_; }

    // Reading and writing the document; errors propagate (KivError) and change nothing.
    void LoadCsvFile(const QString& path, char16_t separator, const kiv::TextCodec& encoding);
    // False when the user chose not to write characters the encoding cannot hold.
    bool SaveCsvFile(const QString& path, char16_t separator, char16_t quote,
                     const kiv::TextCodec& encoding);
    // The encoding object of an item index of rg_enc: 1 JIS, 2 EUC, 3 UTF8, else SJIS.
    const kiv::TextCodec& encodingObject(int index) const;

    // Commands. Each runs inside the error guard.
    void A_OpenExecute();
    void A_SaveExecute();
    void A_SaveAsExecute();
    void A_NewDocExecute();
    void A_ColInsExecute();
    void A_ColDelExecute();
    void A_RowInsExecute();
    void A_RowDelExecute();
    void A_FindExecute();
    void A_SortAscExecute();
    void A_SortDescExecute();
    void FindDlgFind();

    // Window events.
    void FormDropFiles(const QStringList& paths);
    bool FormCloseQuery();
    bool FormQueryEndSession();

    // Grid events.
    void sgGetEditText(int col, int row, const QString& value);
    void sgSetEditText(int col, int row, const QString& value);
    void sgKeyPress(QChar key, Qt::KeyboardModifiers modifiers, bool& handled);
    void sgRowMoved(int fromIndex, int toIndex);
    void sgColumnMoved(int fromIndex, int toIndex);

    // Components, named as the form names them.
    QMenuBar* ActionMainMenuBar1 = nullptr;
    QToolBar* ActionToolBar1 = nullptr;
    QFrame* Panel1 = nullptr;
    QCheckBox* cb_sort = nullptr;
    QCheckBox* cb_num = nullptr;
    GridView* sg = nullptr;
    QFileDialog* ODlg = nullptr;
    QFileDialog* SDlg = nullptr;
    FindDialog* FindDlg = nullptr;
    QTimer* Timer_OnCreate = nullptr;
    int timerTag = 0;  // Timer_OnCreate's Tag: the encoding chosen for the command-line file
    TF_LoadType* F_LoadType = nullptr;
    TF_SaveType* F_SaveType = nullptr;

    QAction *A_Open, *A_Save, *A_SaveAs, *A_ColIns, *A_ColDel, *A_RowIns, *A_RowDel, *A_Find,
        *A_SortAsc, *A_SortDesc, *A_NewDoc;

    // The name ODlg holds from its last use.
    QString openDialogFileName() const { return odlgFileName_; }
    // ODlg and SDlg are made when first needed, or shortly after the window first shows:
    // making them costs more than painting the window, and a file named at start should show
    // at once.
    QFileDialog* openDialog();
    QFileDialog* saveDialog();

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void FormCreate(const QStringList& arguments);
    void Timer_OnCreateTimer();
    void buildActions();
    void buildBars();
    void buildClientArea();
    void buildDialogs();
    void setTitle(const QString& title);
    void readDetected(const QString& path, int* tagOut);
    void sortCommand(bool ascending);
    void commitDataRequest(QSessionManager& manager);

    kiv::Document doc_;
    std::unique_ptr<kiv::TextCodec> encSJIS, encJIS, encEUC, encUTF8;
    QString odlgFileName_;
};

// The start-up sequence after the application object: style, main window (with the command-line
// open), the format dialogs; the caller shows the window and runs the event loop.
std::unique_ptr<TFormKivCSV> StartUp(const QStringList& arguments);
