// The grid on screen: a table view over the document with a one-line editor that is always
// open on the current cell and stores every change in the cell at once, the keyboard walk,
// column widths that belong to positions, and rows and columns dragged by their header cells.
// The document's current cell (Col, Row) is the view's current cell; commands on the document
// go through this class so that the model sends precise signals and the editor is reloaded
// without counting as an edit.
#pragma once

#include <QTableView>

#include "document/document.h"

class QLineEdit;
class GridModel;
class GridHeader;
class CellEditor;

class GridView : public QTableView {
    Q_OBJECT
public:
    explicit GridView(kiv::Document& doc, QWidget* parent = nullptr);  // objectName "sg"
    ~GridView() override;

    kiv::Document& document() { return doc_; }
    GridModel* gridModel() const { return model_; }

    // Commands report what they did; each reloads the editor without handing its text back.
    void reloadAll();            // the content was replaced: reset, current cell (1, 1), top-left
    void reserveRows(int rows);  // while hidden, before a load of about that many rows (GridModel)
    void dataRowsChanged();      // every data cell may have changed; the current cell may have moved
    void insertColumnAt(int c);  // Document::InsertCol(c), then NumberHeaders
    void insertRowAt(int r);
    void removeColumnAt(int c);  // Document::RemoveCol(c), then NumberHeaders; refuses the last one
    void removeRowAt(int r);
    void numberHeaders();

    // Moves of the current cell: each hands the editor's text back to the cell it leaves,
    // moves, scrolls the cell into view and loads the editor there.
    void setCurrentCell(int col, int row);  // Col := col, then Row := row (two moves)
    void setCol(int col);
    void setRow(int row);
    void syncFromDocument();  // the document's current cell was moved by someone else

    QLineEdit* editor() const;

    // The marked block of data cells, in document positions (x = column, y = row); the current
    // cell alone when nothing else is marked. Header cells are never part of it.
    QRect markedBlock() const;
    // The block as tab-separated text to the clipboard, fields quoted as the file writer
    // quotes them; the clipboard's tab-separated text written from the current cell on,
    // growing the grid to fit; the block's cells emptied. Each change reports cellsEdited once.
    void copyBlock();
    void pasteAtCurrentCell();
    void clearBlock();

signals:
    // The editor was loaded with its cell's text: the text an edit is measured against.
    void editorLoaded(int col, int row, const QString& value);
    // The editor's text for its cell: on every change as it is typed, and once more when the
    // editor leaves the cell.
    void editorTextReported(int col, int row, const QString& value);
    // A typed character, before the grid acts on it; a handler that sets `handled` swallows it.
    void characterTyped(QChar key, Qt::KeyboardModifiers modifiers, bool& handled);
    // Cells were changed by a paste or by emptying the marked block: once per command.
    void cellsEdited();
    void rowMoved(int fromIndex, int toIndex);
    void columnMoved(int fromIndex, int toIndex);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void changeEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void updateGeometries() override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    friend class CellEditor;
    friend class GridHeader;

    bool handleEditorKey(QKeyEvent* event);
    bool handleBlockKey(QKeyEvent* event);
    bool gridOwnsClipboardKeys() const;
    void markBlock(int col1, int row1, int col2, int row2);
    void extendBlock(int dCol, int dRow);
    void moveTo(int col, int row);
    void tabWalk(bool forward);
    void swapEditorSelection();
    int pageRows() const;

    bool editorCellInside() const;
    void handBack();
    void editorFocusIn(Qt::FocusReason reason);
    void editorFocusOut(Qt::FocusReason reason);
    void loadEditor();
    void syncView();
    void placeEditor();
    void restoreCurrentIndex();
    void applyWidths(int fromCol);
    void onEditorTextChanged(const QString& text);
    void onSectionResized(int logical, int oldSize, int newSize);
    void onDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight);

    // Dragging by header cells; sections are Qt positions (document position - 1).
    void showDropLine(Qt::Orientation orientation, int from, int to);
    void hideDropLine();
    int dropLinePos(Qt::Orientation orientation) const;
    void finishDrag(Qt::Orientation orientation, int from, int to);

    kiv::Document& doc_;
    GridModel* model_;
    GridHeader* hHeader_;
    GridHeader* vHeader_;
    CellEditor* editor_ = nullptr;
    QWidget* corner_ = nullptr;
    int edCol_ = 1;  // the cell the editor is loaded on
    int edRow_ = 1;
    bool loading_ = false;         // the editor's text is being set by the grid, not typed
    bool syncing_ = false;         // the view's current index is being set from the document
    bool applyingWidths_ = false;  // header sizes are being set from the document
    bool pressing_ = false;        // a mouse button is down in the cells
    bool dragSelecting_ = false;   // a mouse move may extend the marked block
    bool awayFromGrid_ = false;    // the editor handed its text back on losing the focus
    Qt::Orientation dropOrientation_ = Qt::Horizontal;
    int dropFrom_ = -1;
    int dropTo_ = -1;
};
