#include "app/grid_view.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <climits>
#include <cstdlib>

#include "app/document_writer.h"
#include "app/grid_keys.h"
#include "app/grid_model.h"
#include "common/error.h"
#include "csv/clipboard.h"
#include "messages.h"
#include "u16_text.h"

namespace {
// Sets a flag for the length of a scope, restoring what it was (calls may nest).
class FlagGuard {
public:
    explicit FlagGuard(bool& flag) : flag_(flag), old_(flag) { flag_ = true; }
    ~FlagGuard() { flag_ = old_; }
    FlagGuard(const FlagGuard&) = delete;
    FlagGuard& operator=(const FlagGuard&) = delete;

private:
    bool& flag_;
    bool old_;
};

// Ascending positions first..first+count-1.
std::vector<int> run(int first, int count) {
    std::vector<int> out(static_cast<std::size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) out[static_cast<std::size_t>(i)] = first + i;
    return out;
}
}  // namespace

GridView::GridView(kiv::Document& doc, QWidget* parent)
    : QTableView(parent), doc_(doc), model_(new GridModel(doc, this)), writer_(new DocumentWriter(*model_, this)),
      hHeader_(new GridHeader(Qt::Horizontal, this, this)), vHeader_(new GridHeader(Qt::Vertical, this, this)) {
    setObjectName(QStringLiteral("sg"));
    setHorizontalHeader(hHeader_);
    setVerticalHeader(vHeader_);
    setModel(model_);

    hHeader_->setMinimumSectionSize(1);
    hHeader_->setDefaultSectionSize(kiv::kDefaultColWidth);
    hHeader_->setSectionResizeMode(QHeaderView::Interactive);
    hHeader_->setStretchLastSection(false);
    vHeader_->setMinimumSectionSize(1);
    vHeader_->setDefaultSectionSize(kiv::kDefaultRowHeight);
    vHeader_->setSectionResizeMode(QHeaderView::Fixed);

    setCornerButtonEnabled(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setTabKeyNavigation(false);
    setWordWrap(false);
    setTextElideMode(Qt::ElideNone);  // a long text is cut at the cell's edge, as typed
    // The corner is the header cell (0, 0): grey like the others, and it starts nothing.
    corner_ = findChild<QAbstractButton*>();
    if (corner_) corner_->installEventFilter(this);

    editor_ = new CellEditor(this, viewport());
    editor_->setFont(font());  // the cells' font, not a line edit's own
    setFocusProxy(editor_);
    connect(editor_, &QLineEdit::textChanged, this, &GridView::onEditorTextChanged);
    connect(hHeader_, &QHeaderView::sectionResized, this, &GridView::onSectionResized);
    connect(model_, &QAbstractItemModel::dataChanged, this, &GridView::onDataChanged);
    // Every path that moves (a drag, undo, redo) marks the cells anew after the move.
    connect(model_, &GridModel::aboutToMove, this, [this] { selectionModel()->clearSelection(); });
    connect(writer_, &DocumentWriter::changed, this, &GridView::documentChanged);
    // The grid's own menu on the cells and on the editor, which would show a line edit's.
    // A scroll area reports its viewport's menu requests in the viewport's coordinates.
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { emit contextMenuWanted(viewport()->mapToGlobal(pos), true); });
    editor_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(editor_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { emit contextMenuWanted(editor_->mapToGlobal(pos), false); });

    applyWidths(1);
    syncView();
    loadEditor();
}

GridView::~GridView() { editor_->detach(); }

QLineEdit* GridView::editor() const { return editor_; }

bool GridView::isModified() const { return writer_->isModified(); }

bool GridView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == corner_ && event->type() == QEvent::Paint) {
        QPainter p(corner_);
        PaintHeaderCell(p, corner_->rect());
        return true;
    }
    return QTableView::eventFilter(watched, event);
}

// ---- commands ---------------------------------------------------------------------------

kiv::GridPlace GridView::place() const {
    kiv::GridPlace p{doc_.Col(), doc_.Row(), {}};
    for (const QItemSelectionRange& range : selectionModel()->selection())
        p.marked.push_back({GridModel::docCol(range.topLeft()), GridModel::docRow(range.topLeft()),
                            GridModel::docCol(range.bottomRight()), GridModel::docRow(range.bottomRight())});
    return p;
}

template <typename Settle>
void GridView::perform(const QString& label, kiv::Edit edit, Settle&& settle) {
    leaveCell();
    const kiv::GridPlace before = place();
    FlagGuard guard(syncing_);
    writer_->perform(label, std::move(edit), before, [&] {
        settle();
        return place();
    });
}

// The place is put back as far as the grid has it: the cell and the blocks are kept inside the
// data cells.
void GridView::restorePlace(const kiv::GridPlace& p) {
    const int lastCol = doc_.ColCount() - 1, lastRow = doc_.RowCount() - 1;
    doc_.SetCol(std::clamp(p.col, doc_.FixedCols(), lastCol));
    doc_.SetRow(std::clamp(p.row, doc_.FixedRows(), lastRow));
    syncView();
    bool first = true;
    for (const kiv::CellBlock& b : p.marked) {
        const int left = std::clamp(b.left, 1, lastCol), right = std::clamp(b.right, 1, lastCol);
        const int top = std::clamp(b.top, 1, lastRow), bottom = std::clamp(b.bottom, 1, lastRow);
        markBlock(left, top, right, bottom, !first);
        first = false;
    }
    restoreCurrentIndex();
    loadEditor();
}

void GridView::insertColumnAt(int c) { insertColumns(c, 1); }

void GridView::insertRowAt(int r) { insertRows(r, 1); }

void GridView::removeColumnAt(int c) { removeColumns({c}); }

void GridView::removeRowAt(int r) { removeRows({r}); }

void GridView::insertColumns(int at, int count) {
    if (count < 1 || at < 1 || at > doc_.ColCount()) return;
    perform(msg::kStepInsertColumn, kiv::InsertCols{run(at, count), {}, {}}, [&] {
        applyWidths(at);
        syncView();
        loadEditor();
    });
}

void GridView::insertRows(int at, int count) {
    if (count < 1 || at < 1 || at > doc_.RowCount()) return;
    perform(msg::kStepInsertRow, kiv::InsertRows{run(at, count), {}, false}, [&] {
        syncView();
        loadEditor();
    });
}

namespace {
bool removableOf(const std::vector<int>& positions, int count) {
    if (positions.empty() || static_cast<int>(positions.size()) >= count - 1) return false;
    return std::all_of(positions.begin(), positions.end(), [&](int p) { return p >= 1 && p < count; });
}
}  // namespace

bool GridView::canRemoveRows(const std::vector<int>& rows) const { return removableOf(rows, doc_.RowCount()); }

bool GridView::canRemoveColumns(const std::vector<int>& cols) const { return removableOf(cols, doc_.ColCount()); }

void GridView::removeColumns(const std::vector<int>& cols) {
    if (!canRemoveColumns(cols)) return;
    perform(msg::kStepRemoveColumn, kiv::RemoveCols{cols}, [&] {
        applyWidths(cols.front());
        syncView();
        loadEditor();
    });
}

void GridView::removeRows(const std::vector<int>& rows) {
    if (!canRemoveRows(rows)) return;
    perform(msg::kStepRemoveRow, kiv::RemoveRows{rows}, [&] {
        syncView();
        loadEditor();
    });
}

void GridView::performEdit(const QString& label, kiv::Edit edit) {
    perform(label, std::move(edit), [&] { loadEditor(); });
}

void GridView::reorderRows(kiv::HugeVector<std::int32_t> order, const QString& label, bool toFirstCell) {
    perform(label, kiv::ReorderRows{std::move(order)}, [&] {
        if (toFirstCell) {
            doc_.SetCol(doc_.FixedCols());
            doc_.SetRow(doc_.FixedRows());
            horizontalScrollBar()->setValue(0);
            verticalScrollBar()->setValue(0);
        }
        syncView();
        loadEditor();
    });
}

namespace {
// The views lay out a record per row once a document is in, and Qt does not survive running out
// of memory while it does: the room is asked for first, and a document that would not fit is
// refused with the error, the window as it was.
void checkRoomForRows(int rows) {
    constexpr std::size_t kPerRow = 64, kSlack = 64u << 20;  // header records, and painting's needs
    void* room = std::malloc(static_cast<std::size_t>(std::max(rows, 0)) * kPerRow + kSlack);
    if (room == nullptr) throw kiv::KivError(kiv::kMsgOutOfMemory);
    std::free(room);
}
}  // namespace

void GridView::replaceDocument(kiv::Document&& content) {
    checkRoomForRows(content.RowCount());
    leaveCell();
    {
        FlagGuard guard(syncing_);
        writer_->replaceDocument(std::move(content));
    }
    applyWidths(1);
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
    syncView();
    loadEditor();
}

void GridView::markSaved() { writer_->markSaved(); }

void GridView::undo() {
    leaveCell();
    FlagGuard guard(syncing_);
    if (const auto p = writer_->undo()) {
        applyWidths(1);
        restorePlace(*p);
    }
}

void GridView::redo() {
    leaveCell();
    FlagGuard guard(syncing_);
    if (const auto p = writer_->redo()) {
        applyWidths(1);
        restorePlace(*p);
    }
}

// ---- moving the current cell ------------------------------------------------------------

void GridView::setCurrentCell(int col, int row) {
    setCol(col);
    setRow(row);
}

void GridView::setCol(int col) {
    if (col == doc_.Col() && col == edCol_) return;
    leaveCell();
    doc_.SetCol(col);
    syncView();
    loadEditor();
}

void GridView::setRow(int row) {
    if (row == doc_.Row() && row == edRow_) return;
    leaveCell();
    doc_.SetRow(row);
    syncView();
    loadEditor();
}

void GridView::moveTo(int col, int row) {
    if (col == doc_.Col() && row == doc_.Row() && col == edCol_ && row == edRow_) {
        // Staying put (Ctrl+Home at the first cell) still leaves a marked block behind.
        const QRect b = markedBlock();
        if (b.width() * b.height() > 1) markBlock(col, row, col, row);
        return;
    }
    leaveCell();
    doc_.SetCol(col);
    doc_.SetRow(row);
    syncView();
    loadEditor();
}

void GridView::syncFromDocument() {
    leaveCell();
    syncView();
    loadEditor();
}

// Enter walks down the columns and Shift+Enter back, wrapping at the ends of the grid. A step
// within the column moves the row only; a wrap sets the column first and the row second, even
// when the column stays the same, so the editor is loaded on the cell in between too.
void GridView::enterWalk(bool back) {
    int col = doc_.Col(), row = doc_.Row();
    const int nextRowInColumn = back ? row - 1 : row + 1;
    if (back)
        doc_.PrevCell(col, row);
    else
        doc_.NextCell(col, row);
    if (row != nextRowInColumn) setCol(col);
    setRow(row);
}

// Tab walks along the rows, Shift+Tab back, both wrapping at the ends of the grid.
void GridView::tabWalk(bool forward) {
    int col = doc_.Col(), row = doc_.Row();
    const int lastCol = doc_.ColCount() - 1, lastRow = doc_.RowCount() - 1;
    if (forward) {
        if (col < lastCol) {
            ++col;
        } else {
            col = doc_.FixedCols();
            row = row < lastRow ? row + 1 : doc_.FixedRows();
        }
    } else {
        if (col > doc_.FixedCols()) {
            --col;
        } else {
            col = lastCol;
            row = row > doc_.FixedRows() ? row - 1 : lastRow;
        }
    }
    moveTo(col, row);
}

int GridView::pageRows() const { return std::max(1, viewport()->height() / kiv::kDefaultRowHeight); }

// ---- the editor -------------------------------------------------------------------------

bool GridView::editorCellInside() const {
    return edCol_ >= 1 && edRow_ >= 1 && edCol_ < doc_.ColCount() && edRow_ < doc_.RowCount();
}

// The editor leaves its cell: what was typed there is stored already, and is one step; what is
// typed next, even on the same cell, is another.
void GridView::leaveCell() { writer_->closeGroup(); }

// A line edit forgets its undo history only when its text is set: set to itself, with the
// caret and the selection put back.
void GridView::forgetEditorHistory() {
    const int caret = editor_->cursorPosition();
    const int start = editor_->selectionStart();
    const int length = static_cast<int>(editor_->selectedText().size());
    {
        FlagGuard guard(loading_);
        editor_->setText(editor_->text());
    }
    if (start < 0) {
        editor_->setCursorPosition(caret);
    } else if (caret == start) {  // marked towards the start
        editor_->setSelection(start + length, -length);
    } else {
        editor_->setSelection(start, length);
    }
    ++typingRun_;
}

QString GridView::editorTextFor(int col, int row) const {
    const kiv::CellText text = doc_.DataCell(col, row);
    if (text.size() <= kEditorUnits) return ToQString(text);
    std::size_t keep = kEditorUnits;
    if ((text[keep - 1] & 0xFC00) == 0xD800) --keep;  // never half a surrogate pair
    return ToQString(text.substr(0, keep)) + QChar(0x2026);
}

void GridView::loadEditor() {
    if (!editorCellInside()) syncView();
    const QString text = editorTextFor(edCol_, edRow_);
    ++typingRun_;
    editorShowsPart_ = doc_.DataCell(edCol_, edRow_).size() > kEditorUnits;
    {
        FlagGuard guard(loading_);
        editor_->setReadOnly(editorShowsPart_);
        editor_->setText(text);
    }
    editor_->selectAll();
    placeEditor();
    updateHeaders();
    emit currentCellLoaded(edCol_, edRow_);
}

// The headers of the current cell's row and column are drawn highlighted.
void GridView::updateHeaders() {
    hHeader_->viewport()->update();
    vHeader_->viewport()->update();
}

void GridView::editAtEnd() {
    editor_->deselect();
    editor_->setCursorPosition(static_cast<int>(editor_->text().size()));
}

void GridView::insertLineBreak() {
    if (editorShowsPart_) return;  // a cell too long to edit here
    // Over a cell shown whole the break goes at the end, as after F2: the text stays.
    if (gridOwnsClipboardKeys()) editAtEnd();
    editor_->insert(QStringLiteral("\n"));
}

// Every change of the editor's text is stored in its cell at once: nothing waits in the editor.
void GridView::onEditorTextChanged(const QString& text) {
    if (loading_ || editorShowsPart_ || !editorCellInside()) return;
    const std::u16string_view value = U16View(text);
    if (doc_.DataCell(edCol_, edRow_) == value) return;
    // Storing the typed text is no reason to reload the editor.
    FlagGuard guard(loading_);
    const bool joins = writer_->history().extends(typingRun_);
    if (joins && editorUndoing_ && value == typedOver_) {
        // The editor's own undo took the typing back: so does the document, the row's length
        // and the modified state included; a redo makes it again. (Text typed back by hand
        // stays a change.)
        writer_->undo();
    } else {
        if (!joins) typedOver_ = doc_.DataCell(edCol_, edRow_).str();
        kiv::SetCells edit;
        edit.add(edCol_, edRow_, value);
        writer_->perform(msg::kStepTyping, std::move(edit), place(), [this] { return place(); }, typingRun_);
    }
    scrollTo(model_->indexOf(edCol_, edRow_));
}

// Getting the focus back after the grid lost it loads the editor again, with its text all
// selected. Menus and the editor's own context menu do not count.
void GridView::editorFocusOut(Qt::FocusReason reason) {
    if (reason == Qt::PopupFocusReason) return;
    awayFromGrid_ = true;
    leaveCell();
}

void GridView::editorFocusIn(Qt::FocusReason reason) {
    if (reason == Qt::PopupFocusReason || !awayFromGrid_) return;
    awayFromGrid_ = false;
    loadEditor();
}

// A command changed the editor's cell: show the new text, as a load.
void GridView::onDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight) {
    if (loading_ || syncing_) return;
    const int c = edCol_ - 1, r = edRow_ - 1;
    if (c < topLeft.column() || c > bottomRight.column() || r < topLeft.row() || r > bottomRight.row() ||
        !editorCellInside())
        return;
    if (editorTextFor(edCol_, edRow_) != editor_->text()) loadEditor();
}

void GridView::swapEditorSelection() {
    const QString text = editor_->text();
    if (editor_->hasSelectedText() && editor_->selectedText().size() == text.size()) {
        editor_->deselect();
        editor_->setCursorPosition(static_cast<int>(text.size()));
    } else {
        editor_->selectAll();
    }
}

// Returns true when the key was taken by the grid; false lets the line edit have it.
bool GridView::handleEditorKey(QKeyEvent* e) {
    const GridCommand command = GridCommandFor(*e);
    if (command == GridCommand::None) return false;
    const Qt::KeyboardModifiers mods = e->modifiers();
    const bool ctrl = mods & Qt::ControlModifier;
    const bool shift = mods & Qt::ShiftModifier;
    const int col = doc_.Col(), row = doc_.Row();
    const int lastCol = doc_.ColCount() - 1, lastRow = doc_.RowCount() - 1;

    // Left and Home reach the grid when the selection starts at the text's start and is
    // empty or the whole text; Right and End when it ends at the text's end and is empty or
    // the whole text. So right after a load both sides count.
    const int len = static_cast<int>(editor_->text().size());
    const int selStart = editor_->hasSelectedText() ? editor_->selectionStart() : editor_->cursorPosition();
    const int selEnd = editor_->hasSelectedText() ? editor_->selectionEnd() : editor_->cursorPosition();
    const bool leftSide = selStart == 0 && (selEnd == 0 || selEnd == len);
    const bool rightSide = (selStart == 0 || selStart == selEnd) && selEnd == len;

    // With Shift the arrows and page keys stretch the marked block by (dCol, dRow); the current
    // cell stays at the corner it started from, as with a block marked by the mouse. Without
    // it they move to (toCol, toRow) where `canMove`.
    auto step = [&](int dCol, int dRow, bool canMove, int toCol, int toRow) {
        if (shift)
            extendBlock(dCol, dRow);
        else if (canMove)
            moveTo(toCol, toRow);
        return true;
    };

    switch (command) {
    case GridCommand::None:
        return false;
    case GridCommand::MenuKey:
        return true;
    case GridCommand::Walk:
        enterWalk(shift);
        swapEditorSelection();
        return true;
    case GridCommand::Tab:
        tabWalk(!shift);
        return true;
    case GridCommand::BackTab:
        tabWalk(false);
        return true;
    case GridCommand::Escape:
        return true;
    case GridCommand::Up:
        return step(0, -1, row > doc_.FixedRows(), col, row - 1);
    case GridCommand::Down:
        return step(0, 1, row < lastRow, col, row + 1);
    case GridCommand::PageUp:
        return step(0, -pageRows(), true, col, std::max(doc_.FixedRows(), row - pageRows()));
    case GridCommand::PageDown:
        return step(0, pageRows(), true, col, std::min(lastRow, row + pageRows()));
    case GridCommand::Left:
        if (!ctrl && !leftSide) return false;
        return step(-1, 0, col > doc_.FixedCols(), col - 1, row);
    case GridCommand::Right:
        if (!ctrl && !rightSide) return false;
        return step(1, 0, col < lastCol, col + 1, row);
    // With Shift, Home and End stretch the block to the first or last column (and row, with Ctrl).
    case GridCommand::Home:
        if (!ctrl && !leftSide) return false;
        if (shift)
            extendBlockTo(doc_.FixedCols(), ctrl ? doc_.FixedRows() : blockFarCorner().y());
        else
            moveTo(doc_.FixedCols(), ctrl ? doc_.FixedRows() : row);
        return true;
    case GridCommand::End:
        if (!ctrl && !rightSide) return false;
        if (shift)
            extendBlockTo(lastCol, ctrl ? lastRow : blockFarCorner().y());
        else
            moveTo(lastCol, ctrl ? lastRow : row);
        return true;
    case GridCommand::Copy:
        if (!gridOwnsClipboardKeys()) return false;
        copyBlock();
        return true;
    case GridCommand::Cut:
        if (!gridOwnsClipboardKeys()) return false;
        cutBlock();
        return true;
    case GridCommand::SelectAll:
        if (!gridOwnsClipboardKeys()) return false;
        selectAllCells();
        return true;
    case GridCommand::EditCell:
        editAtEnd();
        return true;
    case GridCommand::LineBreak:
        insertLineBreak();
        return true;
    case GridCommand::Paste:
        if (!gridOwnsClipboardKeys()) return false;
        pasteAtCurrentCell();
        return true;
    case GridCommand::Clear:
        if (!gridOwnsClipboardKeys()) return false;
        clearBlock();
        return true;
    // The editor takes back what was typed since it was loaded; after that, the document's steps.
    case GridCommand::Undo:
        if (editor_->isUndoAvailable()) {
            FlagGuard guard(editorUndoing_);
            editor_->undo();
        }
        else
            undo();
        return true;
    case GridCommand::Redo:
        if (editor_->isRedoAvailable())
            editor_->redo();
        else
            redo();
        return true;
    }
    return false;
}

// ---- the marked block and the clipboard ------------------------------------------------

QRect GridView::markedBlock() const {
    const QItemSelection selection = selectionModel()->selection();
    if (selection.isEmpty()) return QRect(edCol_, edRow_, 1, 1);
    int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
    for (const QItemSelectionRange& range : selection) {
        left = std::min(left, GridModel::docCol(range.topLeft()));
        top = std::min(top, GridModel::docRow(range.topLeft()));
        right = std::max(right, GridModel::docCol(range.bottomRight()));
        bottom = std::max(bottom, GridModel::docRow(range.bottomRight()));
    }
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

namespace {
// The positions the ranges of a selection cover along one axis, ascending.
template <typename First, typename Last>
std::vector<int> covered(const QItemSelection& selection, First first, Last last) {
    std::vector<std::pair<int, int>> spans;
    for (const QItemSelectionRange& range : selection) spans.emplace_back(first(range), last(range));
    std::sort(spans.begin(), spans.end());
    std::vector<int> out;
    for (const auto& [a, b] : spans)
        for (int p = std::max(a, out.empty() ? a : out.back() + 1); p <= b; ++p) out.push_back(p);
    return out;
}
}  // namespace

std::vector<int> GridView::selectedRows() const {
    const QItemSelection selection = selectionModel()->selection();
    if (selection.isEmpty()) return {edRow_};
    return covered(selection, [](const QItemSelectionRange& r) { return r.top() + 1; },
                   [](const QItemSelectionRange& r) { return r.bottom() + 1; });
}

std::vector<int> GridView::selectedColumns() const {
    const QItemSelection selection = selectionModel()->selection();
    if (selection.isEmpty()) return {edCol_};
    return covered(selection, [](const QItemSelectionRange& r) { return r.left() + 1; },
                   [](const QItemSelectionRange& r) { return r.right() + 1; });
}

void GridView::selectAllCells() {
    markBlock(1, 1, doc_.ColCount() - 1, doc_.RowCount() - 1);
    restoreCurrentIndex();
}

void GridView::selectSection(Qt::Orientation orientation, int position, Qt::KeyboardModifiers modifiers) {
    const bool rows = orientation == Qt::Vertical;
    const int count = rows ? doc_.RowCount() : doc_.ColCount();
    if (position < 1 || position >= count) return;
    auto mark = [&](int from, int to, bool add) {
        if (rows)
            markBlock(1, std::min(from, to), doc_.ColCount() - 1, std::max(from, to), add);
        else
            markBlock(std::min(from, to), 1, std::max(from, to), doc_.RowCount() - 1, add);
    };
    if ((modifiers & Qt::ShiftModifier) && sectionAnchor_ >= 1 && sectionAnchor_ < count) {
        mark(sectionAnchor_, position, modifiers & Qt::ControlModifier);
    } else if (modifiers & Qt::ControlModifier) {
        sectionAnchor_ = position;
        mark(position, position, true);
    } else {
        sectionAnchor_ = position;
        if (rows)
            setRow(position);
        else
            setCol(position);
        mark(position, position, false);
    }
    restoreCurrentIndex();
}

void GridView::markBlock(int col1, int row1, int col2, int row2, bool add) {
    FlagGuard guard(syncing_);
    selectionModel()->select(QItemSelection(model_->indexOf(col1, row1), model_->indexOf(col2, row2)),
                             add ? QItemSelectionModel::Select : QItemSelectionModel::ClearAndSelect);
}

// The block's far corner is the one across from the current cell; it moves, clamped to the
// data cells.
void GridView::extendBlock(int dCol, int dRow) {
    const QPoint far = blockFarCorner();
    extendBlockTo(far.x() + dCol, far.y() + dRow);
}

QPoint GridView::blockFarCorner() const {
    const QRect b = markedBlock();
    if (!b.contains(edCol_, edRow_)) return {edCol_, edRow_};
    return {edCol_ == b.left() ? b.right() : b.left(), edRow_ == b.top() ? b.bottom() : b.top()};
}

void GridView::extendBlockTo(int farCol, int farRow) {
    farCol = std::clamp(farCol, doc_.FixedCols(), doc_.ColCount() - 1);
    farRow = std::clamp(farRow, doc_.FixedRows(), doc_.RowCount() - 1);
    markBlock(edCol_, edRow_, farCol, farRow);
    scrollTo(model_->indexOf(farCol, farRow));
}

// The editor keeps the clipboard keys and Delete while the user works inside its text (a caret
// placed or part of the text selected); while it shows its cell whole, as after every load and
// after marking a block, they act on the marked block.
bool GridView::gridOwnsClipboardKeys() const {
    if (editorShowsPart_) return true;  // the editor's text is a cut: the keys take the whole cell
    const QString text = editor_->text();
    return text.isEmpty() || editor_->selectedText().size() == text.size();
}

void GridView::copyBlock() {
    const QRect b = markedBlock();
    QGuiApplication::clipboard()->setText(
        QString::fromStdU16String(kiv::CopyBlockText(doc_, b.left(), b.top(), b.right(), b.bottom())));
}

void GridView::cut() {
    if (gridOwnsClipboardKeys())
        cutBlock();
    else
        editor_->cut();
}

void GridView::copy() {
    if (gridOwnsClipboardKeys())
        copyBlock();
    else
        editor_->copy();
}

void GridView::paste() {
    if (gridOwnsClipboardKeys())
        pasteAtCurrentCell();
    else
        editor_->paste();
}

void GridView::erase() {
    if (gridOwnsClipboardKeys())
        clearBlock();
    else
        editor_->del();
}

void GridView::cutBlock() {
    copyBlock();
    const QRect b = markedBlock();
    kiv::SetCells edit = kiv::ClearBlockEdit(doc_, b.left(), b.top(), b.right(), b.bottom());
    if (edit.empty()) return;
    perform(msg::kStepCut, std::move(edit), [&] { loadEditor(); });
}

void GridView::pasteAtCurrentCell() {
    const QString text = QGuiApplication::clipboard()->text();
    kiv::CellBlock pasted{0, 0, -1, -1};
    kiv::SetCells edit = kiv::PasteBlockEdit(doc_, edCol_, edRow_, U16View(text), &pasted);
    if (pasted.right < pasted.left) return;  // nothing on the clipboard
    const int oldCols = doc_.ColCount();
    auto settle = [&] {
        applyWidths(oldCols);
        markBlock(pasted.left, pasted.top, pasted.right, pasted.bottom);
        restoreCurrentIndex();
        loadEditor();
    };
    if (edit.empty()) {  // the cells hold that text already
        settle();
        return;
    }
    perform(msg::kStepPaste, std::move(edit), settle);
}

void GridView::clearBlock() {
    const QRect b = markedBlock();
    kiv::SetCells edit = kiv::ClearBlockEdit(doc_, b.left(), b.top(), b.right(), b.bottom());
    if (edit.empty()) return;
    perform(msg::kStepClear, std::move(edit), [&] { loadEditor(); });
}

// Keys that reach the view itself (its editor normally has the focus) walk the same way;
// the view's own search by typed letters would move the current cell behind the editor.
void GridView::keyPressEvent(QKeyEvent* event) {
    if (!handleEditorKey(event)) event->ignore();
}

// ---- keeping the view in step with the document ----------------------------------------

void GridView::syncView() {
    edCol_ = doc_.Col();
    edRow_ = doc_.Row();
    updateHeaders();
    const QModelIndex index = model_->indexOf(edCol_, edRow_);
    {
        FlagGuard guard(syncing_);
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    }
    scrollTo(index);
    placeEditor();
}

void GridView::restoreCurrentIndex() {
    const QModelIndex index = model_->indexOf(edCol_, edRow_);
    if (selectionModel()->currentIndex() == index) return;
    FlagGuard guard(syncing_);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
}

void GridView::placeEditor() {
    if (!editor_) return;
    const QRect rect = visualRect(model_->indexOf(edCol_, edRow_));
    editor_->setGeometry(rect.isValid() ? rect : QRect(-rect.width() - 10, -100, 10, 10));
    if (!editor_->isVisible()) editor_->show();
}

void GridView::applyWidths(int fromCol) {
    FlagGuard guard(applyingWidths_);
    for (int c = std::max(1, fromCol); c < doc_.ColCount(); ++c) {
        const int w = doc_.ColWidth(c);
        if (hHeader_->sectionSize(c - 1) != w) hHeader_->resizeSection(c - 1, w);
    }
    vHeader_->updateGeometry();
}

// A width the user drags belongs to the position: it is view state, not a change of the cells.
void GridView::onSectionResized(int logical, int, int newSize) {
    if (!applyingWidths_ && logical + 1 < doc_.ColCount()) doc_.SetColWidth(logical + 1, newSize);
    placeEditor();
}

void GridView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableView::currentChanged(current, previous);
    if (syncing_ || dragSelecting_ || !current.isValid()) return;
    const int col = GridModel::docCol(current), row = GridModel::docRow(current);
    if (pressing_) {
        // A press has already left the cell; the release loads the editor.
        doc_.SetCol(col);
        doc_.SetRow(row);
        edCol_ = col;
        edRow_ = row;
        placeEditor();
        return;
    }
    moveTo(col, row);
}

void GridView::changeEvent(QEvent* event) {
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange && editor_) editor_->setFont(font());
}

void GridView::scrollContentsBy(int dx, int dy) {
    QTableView::scrollContentsBy(dx, dy);
    placeEditor();
}

void GridView::updateGeometries() {
    QTableView::updateGeometries();
    placeEditor();
}

void GridView::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    placeEditor();
}

// ---- the mouse in the cells: a press leaves the cell, a drag marks a block -------------

bool GridView::clickInsideMarkedBlock(const QPoint& viewportPos) const {
    const QModelIndex at = indexAt(viewportPos);
    return at.isValid() && selectionModel()->isSelected(at);
}

void GridView::mousePressEvent(QMouseEvent* event) {
    // A right click inside the marked cells keeps them for the menu's commands.
    if (event->button() == Qt::RightButton && clickInsideMarkedBlock(event->position().toPoint())) {
        event->accept();
        return;
    }
    leaveCell();
    pressing_ = true;
    QTableView::mousePressEvent(event);
    // The menu a right press opens takes the release: the press ends here, the cell loaded
    // before anything is typed into it.
    if (event->button() == Qt::RightButton) endPress();
}

void GridView::mouseMoveEvent(QMouseEvent* event) {
    // Marking a block leaves the current cell where the press put it.
    {
        FlagGuard guard(dragSelecting_);
        QTableView::mouseMoveEvent(event);
    }
    restoreCurrentIndex();
}

void GridView::mouseReleaseEvent(QMouseEvent* event) {
    {
        FlagGuard guard(dragSelecting_);
        QTableView::mouseReleaseEvent(event);
    }
    restoreCurrentIndex();
    endPress();
}

void GridView::endPress() {
    if (!pressing_) return;
    pressing_ = false;
    if (!selectionModel()->hasSelection())  // a press beyond the cells cleared the marking
        selectionModel()->select(model_->indexOf(edCol_, edRow_), QItemSelectionModel::Select);
    loadEditor();
    editor_->setFocus();
}

// ---- dragging rows and columns ------------------------------------------------------------

QFont GridView::headerFont() const { return model_->headerFont(); }

QScrollBar* GridView::scrollBarAlong(Qt::Orientation orientation) const {
    return orientation == Qt::Horizontal ? horizontalScrollBar() : verticalScrollBar();
}

void GridView::showDropLine(Qt::Orientation orientation, int from, int to) {
    dropOrientation_ = orientation;
    dropFrom_ = from;
    dropTo_ = to;
    viewport()->update();
    hHeader_->viewport()->update();
    vHeader_->viewport()->update();
}

void GridView::hideDropLine() {
    dropFrom_ = dropTo_ = -1;
    viewport()->update();
    hHeader_->viewport()->update();
    vHeader_->viewport()->update();
}

// Where the line stands along the given axis, in viewport pixels; -1 for none. Dragging
// forwards the item lands after the drop position, backwards before it.
int GridView::dropLinePos(Qt::Orientation orientation) const {
    if (dropTo_ < 0 || dropFrom_ < 0 || orientation != dropOrientation_) return -1;
    const QHeaderView* header = orientation == Qt::Vertical ? verticalHeader() : horizontalHeader();
    const int start = header->sectionViewportPosition(dropTo_);
    return dropTo_ > dropFrom_ ? start + header->sectionSize(dropTo_) - 1 : start;
}

void GridView::paintEvent(QPaintEvent* event) {
    QTableView::paintEvent(event);
    const int pos = dropLinePos(dropOrientation_);
    if (pos < 0) return;
    QPainter p(viewport());
    PaintDropLine(p, dropOrientation_, pos,
                  dropOrientation_ == Qt::Vertical ? viewport()->width() : viewport()->height());
}

void GridView::finishDrag(Qt::Orientation orientation, int from, int to) {
    const int docFrom = from + 1, docTo = to + 1;
    const bool rows = orientation == Qt::Vertical;
    const int count = rows ? doc_.RowCount() : doc_.ColCount();
    if (docFrom == docTo || docFrom < 1 || docTo < 1 || docFrom >= count || docTo >= count) return;
    kiv::Edit edit = rows ? kiv::Edit(kiv::MoveRow{docFrom, docTo}) : kiv::Edit(kiv::MoveCol{docFrom, docTo});
    perform(rows ? msg::kStepMoveRow : msg::kStepMoveColumn, std::move(edit), [&] {
        if (!rows) applyWidths(std::min(docFrom, docTo));
        // The editor stays with its cell, which the move may have carried elsewhere, as it was;
        // only what it could take back goes, typed before the move. The row or column moved is
        // marked where it landed.
        edCol_ = doc_.Col();
        edRow_ = doc_.Row();
        if (rows)
            markBlock(1, docTo, doc_.ColCount() - 1, docTo);
        else
            markBlock(docTo, 1, docTo, doc_.RowCount() - 1);
        restoreCurrentIndex();
        forgetEditorHistory();
        placeEditor();
        updateHeaders();
    });
}
