// The grid on screen: a table view over the document with a one-line editor that is always
// open on the current cell, the keyboard walks (Enter down the columns, Tab along the rows),
// the marked block and the clipboard, column widths that belong to positions, and rows and
// columns dragged by their header cells. The document's current cell (Col, Row) is the view's
// current cell. Every change of the document is a command here, made through the one writer
// (DocumentWriter) as a step that undo takes back.
#pragma once

#include <QTableView>
#include <cstdint>
#include <vector>

#include "app/cell_editor.h"
#include "app/grid_header.h"
#include "document/document.h"
#include "document/edit.h"

class DocumentWriter;
class GridModel;
class QLineEdit;

// A block of document positions as a QRect gives it (x = column, y = row).
inline kiv::CellBlock CellBlockOf(const QRect& r) { return {r.left(), r.top(), r.right(), r.bottom()}; }

class GridView : public QTableView, private EditorHost, private HeaderHost {
    Q_OBJECT
public:
    explicit GridView(kiv::Document& doc, QWidget* parent = nullptr);  // objectName "sg"
    ~GridView() override;

    const kiv::Document& document() const override { return doc_; }
    GridModel* gridModel() const { return model_; }
    DocumentWriter& writer() const { return *writer_; }
    // The document differs from what was last read or saved (undo back to that point: it does not).
    bool isModified() const;

    // ---- commands: each is one step of the history, and reloads the editor on its cell ----
    void insertColumnAt(int c);  // an empty column at c; the headers numbered again
    void insertRowAt(int r);
    void removeColumnAt(int c);  // refuses the last data column
    void removeRowAt(int r);
    // `count` empty rows (columns) at `at`; the rows (columns) at the ascending positions given,
    // refused when they are all the data rows (columns) there are.
    void insertRows(int at, int count);
    void insertColumns(int at, int count);
    void removeRows(const std::vector<int>& rows);
    void removeColumns(const std::vector<int>& cols);
    // Whether removing `rows` (`cols`) acts: each a data row (column), and not every one, for
    // a grid always keeps its last data row and column.
    bool canRemoveRows(const std::vector<int>& rows) const;
    bool canRemoveColumns(const std::vector<int>& cols) const;
    // A sort's new row order (Document::PermuteRows); `toFirstCell` puts the current cell and the
    // view at (1, 1), as keeping the first row in place does.
    void reorderRows(kiv::HugeVector<std::int32_t> order, const QString& label, bool toFirstCell);
    // The marked block as tab-separated text to the clipboard, fields quoted as the file writer
    // quotes them; the clipboard's text written from the current cell on, growing the grid to
    // fit; the block's cells emptied.
    void copyBlock();
    void cutBlock();  // copy, then empty the block: one step
    void pasteAtCurrentCell();
    void clearBlock();
    void undo();
    void redo();
    // Cut, copy, paste and delete as their keys do them: on the marked block while the editor
    // shows its cell whole, on the editor's text while the user works inside it (the menu's).
    void cut();
    void copy();
    void paste();
    void erase();
    // A command's own edit (a replace) as one step named `label`; the editor is loaded again.
    void performEdit(const QString& label, kiv::Edit edit);

    // A file read: the content replaced, the current cell at (1, 1), the view at its top-left
    // corner, the history forgotten and the document unmodified.
    void replaceDocument(kiv::Document&& content);
    // The document as it is now is what its file holds.
    void markSaved();

    // ---- moves of the current cell: each scrolls the cell into view and loads the editor ----
    void setCurrentCell(int col, int row);  // the column first, then the row: two moves
    void setCol(int col);
    void setRow(int row);
    void syncFromDocument();  // find moved the document's current cell

    QLineEdit* editor() const;
    // The editor holds the start of its cell only, read-only: a cell longer than kEditorUnits
    // would take the line edit minutes to lay out, and seconds at every blink of the caret.
    static constexpr std::size_t kEditorUnits = 10'000;
    bool editorShowsPart() const { return editorShowsPart_; }

    // The marked block of data cells, in document positions (x = column, y = row); the current
    // cell alone when nothing else is marked. Header cells are never part of it.
    QRect markedBlock() const;
    // The data rows (columns) the marked cells lie in, ascending; the current one when nothing
    // else is marked.
    std::vector<int> selectedRows() const;
    std::vector<int> selectedColumns() const;
    void selectAllCells();  // the current cell stays
    // A click on a header cell: the whole row (or column) is marked; with Shift the rows from
    // the one marked first, with Ctrl one more. A plain click takes the current cell there.
    void selectSection(Qt::Orientation orientation, int position, Qt::KeyboardModifiers modifiers) override;
    // The editor edits its cell's text: the caret at the end, nothing selected (F2).
    void editAtEnd();
    // A line break into the text being edited, at the caret (Alt+Enter).
    void insertLineBreak();
    // The current cell and the marked blocks, as undo and redo put them back.
    kiv::GridPlace place() const;

signals:
    // After every change, undo, redo, read and save.
    void documentChanged();
    // The editor was loaded on the current cell (it moved, or its text was changed by a command).
    void currentCellLoaded(int col, int row);
    // A right click on the cells or the editor asks for the grid's menu at this place on screen.
    // `onCells`: on the cells, whose clipboard commands then take the marked cells, even while
    // the editor holds a caret.
    void contextMenuWanted(const QPoint& globalPos, bool onCells);

protected:
    bool eventFilter(QObject*, QEvent*) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void changeEvent(QEvent*) override;
    void scrollContentsBy(int dx, int dy) override;
    void updateGeometries() override;
    void resizeEvent(QResizeEvent*) override;
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

private:
    // One command's edit as a step of the history; `settle` puts the view in order after it.
    template <typename Settle>
    void perform(const QString& label, kiv::Edit edit, Settle&& settle);
    void restorePlace(const kiv::GridPlace& place);

    bool handleEditorKey(QKeyEvent* event) override;
    bool clickInsideMarkedBlock(const QPoint& viewportPos) const;
    void endPress();  // a press in the cells is over: the cell it chose is loaded
    void updateHeaders();
    bool gridOwnsClipboardKeys() const;
    void markBlock(int col1, int row1, int col2, int row2, bool add = false);
    void extendBlock(int dCol, int dRow);
    // The corner of the marked block across from the current cell, which Shift moves.
    QPoint blockFarCorner() const;
    void extendBlockTo(int farCol, int farRow);
    void moveTo(int col, int row);
    void enterWalk(bool back);
    void tabWalk(bool forward);
    void swapEditorSelection();
    int pageRows() const;

    bool editorCellInside() const;
    void leaveCell();
    void forgetEditorHistory();  // the editor's text, caret and selection stay
    void editorFocusIn(Qt::FocusReason reason) override;
    void editorFocusOut(Qt::FocusReason reason) override;
    void loadEditor();
    QString editorTextFor(int col, int row) const;
    void syncView();
    void placeEditor();
    void restoreCurrentIndex();
    void applyWidths(int fromCol);
    void onEditorTextChanged(const QString& text);
    void onSectionResized(int logical, int oldSize, int newSize);
    void onDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight);

    // Dragging by header cells; sections are Qt positions (document position - 1).
    QFont headerFont() const override;
    QScrollBar* scrollBarAlong(Qt::Orientation orientation) const override;
    void showDropLine(Qt::Orientation orientation, int from, int to) override;
    void hideDropLine() override;
    int dropLinePos(Qt::Orientation orientation) const override;
    void finishDrag(Qt::Orientation orientation, int from, int to) override;

    kiv::Document& doc_;
    GridModel* model_;
    DocumentWriter* writer_;
    GridHeader* hHeader_;
    GridHeader* vHeader_;
    CellEditor* editor_ = nullptr;
    QWidget* corner_ = nullptr;
    int edCol_ = 1;  // the cell the editor is loaded on
    int edRow_ = 1;
    // Each load of the editor starts a new run of typing: what is typed in one stay in a cell
    // is one step of the history.
    std::uint64_t typingRun_ = 1;
    std::u16string typedOver_;  // the cell's text before the typing step being made
    bool editorUndoing_ = false;
    bool loading_ = false;         // the editor's text is being set by the grid, not typed
    bool syncing_ = false;         // the view's current index is being set from the document
    bool applyingWidths_ = false;  // header sizes are being set from the document
    bool pressing_ = false;        // a mouse button is down in the cells
    bool dragSelecting_ = false;   // a mouse move may extend the marked block
    bool awayFromGrid_ = false;    // the editor lost the focus to another window
    int sectionAnchor_ = -1;       // the header cell a Shift+click marks from
    bool editorShowsPart_ = false;
    Qt::Orientation dropOrientation_ = Qt::Horizontal;
    int dropFrom_ = -1;
    int dropTo_ = -1;
};
