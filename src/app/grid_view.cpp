#include "app/grid_view.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <algorithm>
#include <climits>

#include "app/grid_model.h"
#include "csv/csv_format.h"
#include "u16_text.h"

namespace {
constexpr int kAutoScrollMs = 60;
constexpr int kTextMargin = 2;  // between a header cell's text and its edges
const QColor kHeaderLine(64, 64, 64);
const QColor kDropLine(0, 0, 160);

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

QString cellText(const kiv::Document& doc, int col, int row) { return ToQString(doc.DataCell(col, row)); }
}  // namespace

// The in-place editor. Keys that walk the grid are taken before the line edit sees them
// (Tab included, which QWidget would otherwise spend on moving the focus).
class CellEditor : public QLineEdit {
public:
    CellEditor(GridView* view, QWidget* parent) : QLineEdit(parent), view_(view) {
        setFrame(false);
        setObjectName(QStringLiteral("sgEditor"));
    }

    // The view is going away: focus changes during its destruction must not reach it.
    void detach() { view_ = nullptr; }

protected:
    bool event(QEvent* e) override {
        if (view_ && e->type() == QEvent::KeyPress && view_->handleEditorKey(static_cast<QKeyEvent*>(e))) {
            e->accept();
            return true;
        }
        return QLineEdit::event(e);
    }

    void focusInEvent(QFocusEvent* e) override {
        QLineEdit::focusInEvent(e);
        if (view_) view_->editorFocusIn(e->reason());
    }
    void focusOutEvent(QFocusEvent* e) override {
        QLineEdit::focusOutEvent(e);
        if (view_) view_->editorFocusOut(e->reason());
    }

    // Without the focus a line edit shows neither caret nor selection, so the current cell
    // would look like any other (a find hit would be invisible while the find dialog has the
    // focus): it is drawn as a marked cell instead, in the palette's inactive highlight.
    void paintEvent(QPaintEvent* e) override {
        if (hasFocus()) {
            QLineEdit::paintEvent(e);
            return;
        }
        QPainter p(this);
        const QPalette& pal = palette();
        QColor back = pal.color(QPalette::Inactive, QPalette::Highlight);
        QColor fore = pal.color(QPalette::Inactive, QPalette::HighlightedText);
        if (back == pal.color(QPalette::Inactive, QPalette::Base)) {  // a palette that hides it
            back = pal.color(QPalette::Active, QPalette::Highlight);
            fore = pal.color(QPalette::Active, QPalette::HighlightedText);
        }
        p.fillRect(rect(), back);
        p.setPen(fore);
        const QMargins m = textMargins();
        p.drawText(rect().adjusted(2 + m.left(), m.top(), -2 - m.right(), -m.bottom()),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, displayText());
    }

    // A key the line edit has no use for stops here: it was already offered to the grid, and
    // passed on up it would reach the view a second time.
    void keyPressEvent(QKeyEvent* e) override {
        QLineEdit::keyPressEvent(e);
        e->accept();
    }

private:
    GridView* view_;
};

// Header row and column: grey cells in their own font, drawn here rather than by the style
// so that every style shows them alike; and the drag of a row or column by its header cell,
// done here on the mouse events because QHeaderView's own section moving only reorders the
// view, never the document.
class GridHeader : public QHeaderView {
public:
    GridHeader(Qt::Orientation orientation, GridView* view) : QHeaderView(orientation, view), view_(view) {
        setSectionsClickable(false);
        setSectionsMovable(false);
        setHighlightSections(false);
        scrollTimer_.setInterval(kAutoScrollMs);
        QObject::connect(&scrollTimer_, &QTimer::timeout, this, [this] { autoScrollStep(); });
    }

    bool dragging() const { return dragFrom_ >= 0; }

    // The row header is as wide as the header column, and wider when the largest row number
    // needs it: it is measured from the row count alone, never from the rows.
    QSize sizeHint() const override {
        int width = view_->document().ColWidth(0);
        if (orientation() == Qt::Vertical) {
            const QString widest =
                QString::fromStdU16String(kiv::FormatHeaderNumber(view_->document().RowCount() - 1));
            const QFontMetrics metrics(view_->gridModel()->headerFont());
            const int needed = metrics.horizontalAdvance(widest) + kTextMargin * 2 + 1;
            width = std::max(width, needed);
        }
        return QSize(width, kiv::kDefaultRowHeight);
    }

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override {
        if (!rect.isValid()) return;
        painter->save();
        painter->fillRect(rect, GridModel::headerColor());
        painter->setPen(kHeaderLine);
        painter->drawLine(rect.topRight(), rect.bottomRight());
        painter->drawLine(rect.bottomLeft(), rect.bottomRight());
        auto* m = static_cast<GridModel*>(model());
        painter->setFont(m->headerFont());
        painter->setPen(palette().color(QPalette::WindowText));
        painter->setClipRect(rect.adjusted(0, 0, -1, -1));
        painter->drawText(rect.adjusted(kTextMargin, 0, -kTextMargin, -1),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          m->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString());
        painter->restore();
    }

    void paintEvent(QPaintEvent* e) override {
        QHeaderView::paintEvent(e);
        int pos = view_->dropLinePos(orientation());
        if (pos < 0) return;
        QPainter p(viewport());
        p.setPen(QPen(kDropLine, 2));
        if (orientation() == Qt::Vertical)
            p.drawLine(0, pos, viewport()->width(), pos);
        else
            p.drawLine(pos, 0, pos, viewport()->height());
    }

    void mousePressEvent(QMouseEvent* e) override {
        const QPoint pos = e->position().toPoint();
        if (e->button() == Qt::LeftButton && !dragging() && !onResizeHandle(pos)) {
            int section = logicalIndexAt(pos);
            if (section >= 0) {
                dragFrom_ = dropAt_ = section;
                lastPos_ = pos;
                view_->showDropLine(orientation(), dragFrom_, dropAt_);
                e->accept();
                return;
            }
        }
        QHeaderView::mousePressEvent(e);
    }

    void mouseMoveEvent(QMouseEvent* e) override {
        if (!dragging()) {
            QHeaderView::mouseMoveEvent(e);
            return;
        }
        lastPos_ = e->position().toPoint();
        followMouse();
        e->accept();
    }

    void mouseReleaseEvent(QMouseEvent* e) override {
        if (!dragging() || e->button() != Qt::LeftButton) {
            QHeaderView::mouseReleaseEvent(e);
            return;
        }
        lastPos_ = e->position().toPoint();
        followMouse();
        scrollTimer_.stop();
        const int from = dragFrom_, to = dropAt_;
        dragFrom_ = dropAt_ = -1;
        view_->hideDropLine();
        e->accept();
        if (from != to) view_->finishDrag(orientation(), from, to);
    }

private:
    int along(const QPoint& p) const { return orientation() == Qt::Horizontal ? p.x() : p.y(); }
    int viewLength() const {
        return orientation() == Qt::Horizontal ? viewport()->width() : viewport()->height();
    }

    // Pressing near the border between two column header cells resizes instead of dragging.
    bool onResizeHandle(const QPoint& pos) const {
        if (orientation() != Qt::Horizontal) return false;
        const int p = pos.x();
        const int visual = visualIndexAt(p);
        if (visual < 0) return false;
        const int logical = logicalIndex(visual);
        const int start = sectionViewportPosition(logical);
        const int grip = style()->pixelMetric(QStyle::PM_HeaderGripMargin, nullptr, this);
        if (p < start + grip) return visual > 0;
        return p > start + sectionSize(logical) - grip;
    }

    // The drop position is the data row or column under the mouse, or the one at the edge
    // the mouse has left the view by; beyond the edge the view scrolls towards the mouse.
    void followMouse() {
        const int p = along(lastPos_);
        const int len = viewLength();
        int section = logicalIndexAt(std::clamp(p, 0, std::max(0, len - 1)));
        if (section < 0) section = count() - 1;  // past the last section, inside the view
        if (section != dropAt_) {
            dropAt_ = section;
            view_->showDropLine(orientation(), dragFrom_, dropAt_);
        }
        const bool outside = p < 0 || p >= len;
        if (outside && !scrollTimer_.isActive())
            scrollTimer_.start();
        else if (!outside)
            scrollTimer_.stop();
    }

    void autoScrollStep() {
        if (!dragging()) {
            scrollTimer_.stop();
            return;
        }
        QScrollBar* bar = orientation() == Qt::Horizontal ? view_->horizontalScrollBar()
                                                          : view_->verticalScrollBar();
        bar->triggerAction(along(lastPos_) < 0 ? QAbstractSlider::SliderSingleStepSub
                                               : QAbstractSlider::SliderSingleStepAdd);
        followMouse();
    }

    GridView* view_;
    QTimer scrollTimer_;
    int dragFrom_ = -1;
    int dropAt_ = -1;
    QPoint lastPos_;
};

GridView::GridView(kiv::Document& doc, QWidget* parent)
    : QTableView(parent), doc_(doc), model_(new GridModel(doc, this)),
      hHeader_(new GridHeader(Qt::Horizontal, this)), vHeader_(new GridHeader(Qt::Vertical, this)) {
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
    setSelectionMode(QAbstractItemView::ContiguousSelection);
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

    applyWidths(1);
    syncView();
    loadEditor();
}

GridView::~GridView() { editor_->detach(); }

QLineEdit* GridView::editor() const { return editor_; }

bool GridView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == corner_ && event->type() == QEvent::Paint) {
        QPainter p(corner_);
        const QRect r = corner_->rect();
        p.fillRect(r, GridModel::headerColor());
        p.setPen(kHeaderLine);
        p.drawLine(r.topRight(), r.bottomRight());
        p.drawLine(r.bottomLeft(), r.bottomRight());
        return true;
    }
    return QTableView::eventFilter(watched, event);
}

// ---- commands ---------------------------------------------------------------------------

void GridView::reloadAll() {
    FlagGuard guard(syncing_);
    model_->resetFromDocument();
    applyWidths(1);
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
    syncView();
    loadEditor();
}

void GridView::reserveRows(int rows) {
    FlagGuard guard(syncing_);
    model_->reserveRows(rows);
}

void GridView::dataRowsChanged() {
    {
        FlagGuard guard(syncing_);
        model_->allDataChanged();
    }
    syncView();
    loadEditor();
}

void GridView::insertColumnAt(int c) {
    FlagGuard guard(syncing_);
    model_->insertDocColumn(c);
    model_->numberHeaders();
    applyWidths(c);
    syncView();
    loadEditor();
}

void GridView::insertRowAt(int r) {
    FlagGuard guard(syncing_);
    model_->insertDocRow(r);
    model_->numberHeaders();
    syncView();
    loadEditor();
}

void GridView::removeColumnAt(int c) {
    FlagGuard guard(syncing_);
    if (!model_->removeDocColumn(c)) return;
    model_->numberHeaders();
    applyWidths(c);
    syncView();
    loadEditor();
}

void GridView::removeRowAt(int r) {
    FlagGuard guard(syncing_);
    if (!model_->removeDocRow(r)) return;
    model_->numberHeaders();
    syncView();
    loadEditor();
}

void GridView::numberHeaders() { model_->numberHeaders(); }

// ---- moving the current cell ------------------------------------------------------------

void GridView::setCurrentCell(int col, int row) {
    setCol(col);
    setRow(row);
}

void GridView::setCol(int col) {
    if (col == doc_.Col() && col == edCol_) return;
    handBack();
    doc_.SetCol(col);
    syncView();
    loadEditor();
}

void GridView::setRow(int row) {
    if (row == doc_.Row() && row == edRow_) return;
    handBack();
    doc_.SetRow(row);
    syncView();
    loadEditor();
}

void GridView::moveTo(int col, int row) {
    if (col == doc_.Col() && row == doc_.Row() && col == edCol_ && row == edRow_) return;
    handBack();
    doc_.SetCol(col);
    doc_.SetRow(row);
    syncView();
    loadEditor();
}

void GridView::syncFromDocument() {
    handBack();
    syncView();
    loadEditor();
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

int GridView::pageRows() const {
    return std::max(1, viewport()->height() / kiv::kDefaultRowHeight);
}

// ---- the editor -------------------------------------------------------------------------

bool GridView::editorCellInside() const {
    return edCol_ >= 1 && edRow_ >= 1 && edCol_ < doc_.ColCount() && edRow_ < doc_.RowCount();
}

// The editor's text goes back to its cell when the editor leaves it. Every change was stored
// as it was typed, so there is nothing left to store: writing the editor's text again could
// only undo a change someone made to the cell since the editor was loaded.
void GridView::handBack() {
    if (!editorCellInside()) return;
    emit editorTextReported(edCol_, edRow_, editor_->text());
}

void GridView::loadEditor() {
    if (!editorCellInside()) syncView();
    const QString text = cellText(doc_, edCol_, edRow_);
    emit editorLoaded(edCol_, edRow_, text);
    {
        FlagGuard guard(loading_);
        editor_->setText(text);
    }
    editor_->selectAll();
    placeEditor();
}

void GridView::onEditorTextChanged(const QString& text) {
    if (loading_) return;
    {
        // Storing the typed text is no reason to reload the editor.
        FlagGuard guard(loading_);
        model_->setData(model_->indexOf(edCol_, edRow_), text);
    }
    scrollTo(model_->indexOf(edCol_, edRow_));
    emit editorTextReported(edCol_, edRow_, text);
}

// Getting the focus back after the grid lost it loads the editor again, with its text all
// selected. Losing it hands nothing back: every change is stored and reported as it is typed,
// and a report from here could reach the window's handlers while the window is being torn
// down. Menus and the editor's own context menu do not count.
void GridView::editorFocusOut(Qt::FocusReason reason) {
    if (reason != Qt::PopupFocusReason) awayFromGrid_ = true;
}

void GridView::editorFocusIn(Qt::FocusReason reason) {
    if (reason == Qt::PopupFocusReason || !awayFromGrid_) return;
    awayFromGrid_ = false;
    loadEditor();
}

// Someone wrote the editor's cell through the model: show the new text, as a load.
void GridView::onDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight) {
    if (loading_ || syncing_) return;
    const int c = edCol_ - 1, r = edRow_ - 1;
    if (c < topLeft.column() || c > bottomRight.column() || r < topLeft.row() || r > bottomRight.row() ||
        !editorCellInside())
        return;
    if (cellText(doc_, edCol_, edRow_) != editor_->text()) loadEditor();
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
    const QString text = e->text();
    // Alt with a letter is a menu access key: one the menu bar did not take types nothing.
    if ((e->modifiers() & Qt::AltModifier) && !(e->modifiers() & Qt::ControlModifier) && !text.isEmpty() &&
        text.at(0).isPrint())
        return true;
    if (!text.isEmpty()) {
        bool handled = false;
        emit characterTyped(text.at(0), e->modifiers(), handled);
        if (handled) return true;
    }
    if (handleBlockKey(e)) return true;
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

    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        swapEditorSelection();
        return true;
    case Qt::Key_Tab:
        if (mods & Qt::AltModifier) return false;
        tabWalk(!(mods & Qt::ShiftModifier));
        return true;
    case Qt::Key_Backtab:
        if (mods & Qt::AltModifier) return false;
        tabWalk(false);
        return true;
    case Qt::Key_Escape:
        return true;  // every change is already stored: there is nothing to restore
    case Qt::Key_Up:
        return step(0, -1, row > doc_.FixedRows(), col, row - 1);
    case Qt::Key_Down:
        return step(0, 1, row < lastRow, col, row + 1);
    case Qt::Key_PageUp:
        return step(0, -pageRows(), true, col, std::max(doc_.FixedRows(), row - pageRows()));
    case Qt::Key_PageDown:
        return step(0, pageRows(), true, col, std::min(lastRow, row + pageRows()));
    case Qt::Key_Left:
        if (!ctrl && !leftSide) return false;
        return step(-1, 0, col > doc_.FixedCols(), col - 1, row);
    case Qt::Key_Right:
        if (!ctrl && !rightSide) return false;
        return step(1, 0, col < lastCol, col + 1, row);
    case Qt::Key_Home:
        if (!ctrl && !leftSide) return false;
        moveTo(doc_.FixedCols(), ctrl ? doc_.FixedRows() : row);
        return true;
    case Qt::Key_End:
        if (!ctrl && !rightSide) return false;
        moveTo(lastCol, ctrl ? lastRow : row);
        return true;
    default:
        return false;
    }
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

void GridView::markBlock(int col1, int row1, int col2, int row2) {
    FlagGuard guard(syncing_);
    selectionModel()->select(QItemSelection(model_->indexOf(col1, row1), model_->indexOf(col2, row2)),
                             QItemSelectionModel::ClearAndSelect);
}

// The block's far corner is the one across from the current cell; it moves, clamped to the
// data cells.
void GridView::extendBlock(int dCol, int dRow) {
    const QRect b = markedBlock();
    int farCol = edCol_ == b.left() ? b.right() : b.left();
    int farRow = edRow_ == b.top() ? b.bottom() : b.top();
    if (!b.contains(edCol_, edRow_)) farCol = edCol_, farRow = edRow_;
    farCol = std::clamp(farCol + dCol, doc_.FixedCols(), doc_.ColCount() - 1);
    farRow = std::clamp(farRow + dRow, doc_.FixedRows(), doc_.RowCount() - 1);
    markBlock(edCol_, edRow_, farCol, farRow);
    scrollTo(model_->indexOf(farCol, farRow));
}

// The editor keeps the clipboard keys and Delete while the user works inside its text (a caret
// placed or part of the text selected); while it shows its cell whole, as after every load and
// after marking a block, they act on the marked block.
bool GridView::gridOwnsClipboardKeys() const {
    const QString text = editor_->text();
    return text.isEmpty() || editor_->selectedText().size() == text.size();
}

bool GridView::handleBlockKey(QKeyEvent* e) {
    const bool copy = e->matches(QKeySequence::Copy);
    const bool paste = e->matches(QKeySequence::Paste);
    const bool clear = e->key() == Qt::Key_Delete && (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (!(copy || paste || clear) || !gridOwnsClipboardKeys()) return false;
    if (copy)
        copyBlock();
    else if (paste)
        pasteAtCurrentCell();
    else
        clearBlock();
    return true;
}

void GridView::copyBlock() {
    const QRect b = markedBlock();
    kiv::HugeVector<char16_t> out;
    kiv::JoinCsvBlock(doc_, b.left(), b.right() + 1, b.top(), b.bottom() + 1, u'\t', 0, out);
    QGuiApplication::clipboard()->setText(ToQString({out.data(), out.size()}));
}

// Text as spreadsheets put it on the clipboard: rows end in line ends, fields in tabs, and a
// field with a tab, a quote or a line break inside is quoted. It is split as a file is read,
// and the block is as wide as its widest row, so a copied block comes back whole.
void GridView::pasteAtCurrentCell() {
    const QString text = QGuiApplication::clipboard()->text();
    if (text.isEmpty()) return;
    kiv::PackedRows rows;
    const std::u16string_view units = U16View(text);
    rows.text.append(units.data(), units.size());
    kiv::SplitCsvInPlace(rows, u'\t');
    if (rows.rows.empty()) return;
    int width = 1;
    for (const kiv::RowHandle& h : rows.rows) width = std::max(width, static_cast<int>(kiv::RowFieldCount(h)));
    const int col = edCol_, row = edRow_;
    const int oldCols = doc_.ColCount();
    {
        FlagGuard guard(syncing_);
        if (model_->writeBlock(col, row, rows, width)) {
            model_->numberHeaders();
            applyWidths(oldCols);
        }
    }
    markBlock(col, row, col + width - 1, row + static_cast<int>(rows.rows.size()) - 1);
    restoreCurrentIndex();
    loadEditor();
    emit cellsEdited();
}

void GridView::clearBlock() {
    const QRect b = markedBlock();
    bool changed = false;
    {
        FlagGuard guard(syncing_);
        changed = model_->clearBlock(b.left(), b.top(), b.right(), b.bottom());
    }
    if (!changed) return;
    loadEditor();
    emit cellsEdited();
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

void GridView::onSectionResized(int logical, int, int newSize) {
    if (!applyingWidths_ && logical + 1 < doc_.ColCount()) doc_.SetColWidth(logical + 1, newSize);
    placeEditor();
}

void GridView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableView::currentChanged(current, previous);
    if (syncing_ || dragSelecting_ || !current.isValid()) return;
    const int col = GridModel::docCol(current), row = GridModel::docRow(current);
    if (pressing_) {
        // A press has already handed the text back; the release loads the editor.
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

// ---- the mouse in the cells: a press hands the text back, a drag marks a block ---------

void GridView::mousePressEvent(QMouseEvent* event) {
    handBack();
    pressing_ = true;
    QTableView::mousePressEvent(event);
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
    if (!pressing_) return;
    pressing_ = false;
    if (!selectionModel()->hasSelection())  // a press beyond the cells cleared the marking
        selectionModel()->select(model_->indexOf(edCol_, edRow_), QItemSelectionModel::Select);
    loadEditor();
    editor_->setFocus();
}

// ---- dragging rows and columns ------------------------------------------------------------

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
    p.setPen(QPen(kDropLine, 2));
    if (dropOrientation_ == Qt::Vertical)
        p.drawLine(0, pos, viewport()->width(), pos);
    else
        p.drawLine(pos, 0, pos, viewport()->height());
}

void GridView::finishDrag(Qt::Orientation orientation, int from, int to) {
    const int docFrom = from + 1, docTo = to + 1;
    {
        FlagGuard guard(syncing_);
        const bool moved = orientation == Qt::Vertical ? model_->moveDocRow(docFrom, docTo)
                                                       : model_->moveDocColumn(docFrom, docTo);
        if (!moved) return;
        if (orientation == Qt::Horizontal) applyWidths(std::min(docFrom, docTo));
    }
    // The editor stays with its cell, which the move may have carried elsewhere.
    edCol_ = doc_.Col();
    edRow_ = doc_.Row();
    restoreCurrentIndex();
    placeEditor();
    if (orientation == Qt::Vertical)
        emit rowMoved(docFrom, docTo);
    else
        emit columnMoved(docFrom, docTo);
}
