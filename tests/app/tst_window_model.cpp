// The main window driven by a seeded random run of a few thousand commands (keys typed into
// the cell editor, walks, row and column commands through the actions, drags on the header
// cells, sorts and find steps through the dialog, undo and redo, saves through the dialogs),
// each checked against a plain model of the grid and its history: the counts, the current cell
// in the document and the view, the header numbers, every data cell, the edit flag and the
// editor's text and selection. Every few hundred commands the document is saved (now and then in an encoding
// that cannot hold every cell, answering the question both ways), read back, and sometimes
// opened again through the Open command in another encoding.
//
// KIV_SOAK_SEED and KIV_SOAK_STEPS run one seed of the caller's choosing instead of the
// fixed ones (tests/soak runs fresh seeds for as long as it is asked).
#include <QtTest>

#include <QClipboard>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>
#include <random>

#include "app_test_support.h"
#include "common/error.h"
#include "csv/csv_file.h"
#include "csv/csv_format.h"
#include "find/find.h"
#include "find_dialog.h"
#include "grid_view.h"
#include "sort/sort_grid.h"
#include "main_window.h"

namespace {

std::u16string_view View(const QString& s) {
    return {reinterpret_cast<const char16_t*>(s.utf16()), static_cast<std::size_t>(s.size())};
}
QString Text(const std::u16string& s) { return QString::fromStdU16String(s); }
QString HeaderNumber(int n) { return QStringLiteral("%1").arg(n, 10); }

// Where a row (or column) at `x` ends up when the one at `from` is moved to `to`.
int Follow(int x, int from, int to) {
    if (x == from) return to;
    if (from < to && x > from && x <= to) return x - 1;
    if (to < from && x >= to && x < from) return x + 1;
    return x;
}

// What the rules say the window holds. The editor is either loaded (its whole text selected,
// when there is any) or has its caret at `caret` with nothing selected.
struct Model {
    using Cells = std::vector<std::vector<QString>>;
    Cells cells;  // cells[r - 1][c - 1] is data cell (c, r)
    int col = 1, row = 1;
    bool numbered = false;  // the header cells carry numbers (else they are empty)
    QString textAtLoad;
    bool allSelected = false;
    int caret = 0;
    QRect marked{1, 1, 1, 1};  // the marked cells (x = column, y = row): the current cell alone, or a block

    void markCurrent() { marked = QRect(col, row, 1, 1); }

    // The history: every command that changes the cells is a step, and so is what is typed in one
    // stay in a cell; every state has a revision, and "modified" is a revision other than the saved.
    struct State {
        Cells cells;
        int col, row;
        QRect marked;
    };
    struct Step {
        State before, after;
        bool shape;  // the counts or the positions changed: the headers are numbered after it
        int revisionBefore, revisionAfter;
    };
    std::vector<Step> undo, redo;
    int revision = 0, lastRevision = 0, saved = 0;
    bool typing = false;  // the latest step is typing that goes on

    bool modified() const { return revision != saved; }
    State state() const { return {cells, col, row, marked}; }
    void changed(const State& before, bool shape) {
        redo.clear();
        undo.push_back({before, state(), shape, revision, ++lastRevision});
        revision = lastRevision;
        typing = false;
        if (shape) numbered = true;
    }
    void typed(const State& before) {
        if (typing && !undo.empty() && undo.back().revisionAfter == revision) {
            undo.back().after = state();
            return;
        }
        changed(before, false);
        typing = true;
    }
    // Undo (back) or redo: the last step of `from` gives its state before or after, and moves
    // to `to`.
    void takeStep(std::vector<Step>& from, std::vector<Step>& to, bool back) {
        if (from.empty()) return;
        Step s = std::move(from.back());
        from.pop_back();
        const State& restored = back ? s.before : s.after;
        cells = restored.cells;
        col = restored.col;
        row = restored.row;
        marked = restored.marked;
        revision = back ? s.revisionBefore : s.revisionAfter;
        if (s.shape) numbered = true;
        to.push_back(std::move(s));
        load();
    }
    void undoStep() { takeStep(undo, redo, true); }
    void redoStep() { takeStep(redo, undo, false); }
    void saved_() {
        saved = revision;
        typing = false;
    }
    void read() {
        undo.clear();
        redo.clear();
        revision = saved = ++lastRevision;
    }

    int rows() const { return static_cast<int>(cells.size()); }
    int cols() const { return static_cast<int>(cells[0].size()); }
    QString& at(int c, int r) { return cells[r - 1][c - 1]; }
    QString& current() { return at(col, row); }

    void load() {
        textAtLoad = current();
        allSelected = !textAtLoad.isEmpty();
        caret = static_cast<int>(textAtLoad.size());
        typing = false;
    }
    // A move of the current cell loads the editor on the new cell, and what is typed there is a
    // step of its own. No move, no load.
    void moveTo(int c, int r) {
        if (c == col && r == row) return;
        col = c;
        row = r;
        markCurrent();
        load();
    }
    // Home and End: staying put, the block still goes.
    void jumpTo(int c, int r) {
        if (c == col && r == row) markCurrent();
        moveTo(c, r);
    }
    void selectAllSwap() {  // the editor's answer to Enter
        if (allSelected) {
            allSelected = false;
            caret = static_cast<int>(current().size());
        } else {
            allSelected = !current().isEmpty();
            caret = static_cast<int>(current().size());
        }
    }
    // The text after typing `ch` (or Backspace when ch is null), and the caret after it.
    std::pair<QString, int> afterKey(QChar ch) const {
        QString t = cells[row - 1][col - 1];
        if (ch.isNull()) {
            if (allSelected) return {QString(), 0};
            if (caret == 0) return {t, 0};
            t.remove(caret - 1, 1);
            return {t, caret - 1};
        }
        if (allSelected) return {QString(ch), 1};
        t.insert(caret, ch);
        return {t, caret + 1};
    }

    kiv::Document document() const {
        kiv::Document d;
        d.SetColCount(cols() + 1);
        d.SetRowCount(rows() + 1);
        for (int r = 1; r <= rows(); ++r)
            for (int c = 1; c <= cols(); ++c) d.SetCells(c, r, View(cells[r - 1][c - 1]));
        d.SetCol(col);
        d.SetRow(row);
        return d;
    }
    void takeCells(const kiv::Document& d) {
        for (int r = 1; r <= rows(); ++r)
            for (int c = 1; c <= cols(); ++c) cells[r - 1][c - 1] = Text(d.Cells(c, r));
    }
};

// Typed characters: ASCII, the separator and the quote, and text that only some of the
// encodings can hold (half-width katakana is lost by JIS, é by all but UTF-8).
const QString kTyped = QStringLiteral("abcxyzXYZ0129 ,\"あア漢字ーｱé");

enum Op {
    kColIns, kRowIns, kColDel, kRowDel, kType, kBackspace, kEnter, kShiftEnter, kTab, kBacktab,
    kUp, kDown, kLeft, kRight, kHome, kEnd, kEscape, kDragRow, kDragCol, kSort, kFind, kClick, kPaste,
    kUndo, kRedo, kOpCount
};
const int kWeights[kOpCount] = {4, 4, 4, 4, 30, 8, 8, 6, 5, 4, 4, 4, 5, 5, 2, 2, 1, 4, 3, 6, 8, 3, 3, 6, 4};
const char* const kOpNames[kOpCount] = {
    "insert column", "insert row", "delete column", "delete row", "type", "Backspace", "Enter",
    "Shift+Enter", "Tab", "Shift+Tab", "Up", "Down", "Left", "Right", "Home", "End", "Escape",
    "drag row", "drag column", "sort", "find", "click", "paste", "undo", "redo"};

// Small enough that every header cell stays in view, so drags need no scrolling.
constexpr int kMaxRows = 9;
constexpr int kMaxCols = 7;

}  // namespace

#define MCHECK(cond, what)                                                                          \
    do {                                                                                            \
        if (!(cond))                                                                                \
            QFAIL(qPrintable(QStringLiteral("step %1 (%2): %3").arg(step_).arg(lastOp_).arg(what))); \
    } while (0)

class WindowModelTest : public QObject {
    Q_OBJECT
    QTemporaryDir tmp_;
    std::mt19937 rng_;
    std::unique_ptr<MainWindow> f_;
    ScriptedPrompts* user_ = nullptr;
    Model m_;
    int step_ = 0;
    QString lastOp_;
    int saves_ = 0;
    // What the run went through, printed at its end.
    struct Stats {
        int typed = 0, inserts = 0, deletes = 0, refusedDeletes = 0, drags = 0, sorts = 0, refusedSorts = 0,
            findHits = 0, findMisses = 0, clicks = 0, saves = 0, pastes = 0, lossyYes = 0, lossyNo = 0,
            reopens = 0, reopenErrors = 0, undos = 0, redos = 0, headerClicks = 0;
        int encodings[4] = {};
        int quoted = 0, tabs = 0;
    } stats_;

    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    bool chance(int percent) { return pick(100) < percent; }
    QLineEdit* editor() const { return Grid(*f_).editor(); }
    const kiv::Document& doc() const { return f_->document(); }

    // ---- checks ----

    void check() {
        const kiv::Document& d = doc();
        MCHECK(d.RowCount() == m_.rows() + 1 && d.ColCount() == m_.cols() + 1,
               QStringLiteral("counts %1x%2, expected %3x%4")
                   .arg(d.ColCount()).arg(d.RowCount()).arg(m_.cols() + 1).arg(m_.rows() + 1));
        QAbstractItemModel* vm = Grid(*f_).model();
        MCHECK(vm->rowCount() == m_.rows() && vm->columnCount() == m_.cols(), QStringLiteral("view counts"));
        MCHECK(d.Col() == m_.col && d.Row() == m_.row,
               QStringLiteral("current cell (%1, %2), expected (%3, %4)")
                   .arg(d.Col()).arg(d.Row()).arg(m_.col).arg(m_.row));
        const QModelIndex cur = Grid(*f_).currentIndex();
        MCHECK(cur.column() == m_.col - 1 && cur.row() == m_.row - 1,
               QStringLiteral("view's current cell (%1, %2)").arg(cur.column() + 1).arg(cur.row() + 1));
        MCHECK(editor()->geometry() == Grid(*f_).visualRect(cur), QStringLiteral("editor not over the current cell"));
        const QRect marked = Grid(*f_).markedBlock();
        MCHECK(marked == m_.marked, QStringLiteral("marked (%1, %2)-(%3, %4), expected (%5, %6)-(%7, %8)")
                                        .arg(marked.left()).arg(marked.top()).arg(marked.right()).arg(marked.bottom())
                                        .arg(m_.marked.left()).arg(m_.marked.top()).arg(m_.marked.right())
                                        .arg(m_.marked.bottom()));
        MCHECK(d.Cells(0, 0).empty(), QStringLiteral("corner cell not empty"));
        for (int r = 1; r <= m_.rows(); ++r) {
            const QString want = m_.numbered ? HeaderNumber(r) : QString();
            MCHECK(Text(d.Cells(0, r)) == want, QStringLiteral("row header %1 reads '%2'").arg(r).arg(Text(d.Cells(0, r))));
            MCHECK(vm->headerData(r - 1, Qt::Vertical).toString() == want, QStringLiteral("view's row header %1").arg(r));
        }
        for (int c = 1; c <= m_.cols(); ++c) {
            const QString want = m_.numbered ? HeaderNumber(c) : QString();
            MCHECK(Text(d.Cells(c, 0)) == want, QStringLiteral("column header %1 reads '%2'").arg(c).arg(Text(d.Cells(c, 0))));
            MCHECK(vm->headerData(c - 1, Qt::Horizontal).toString() == want, QStringLiteral("view's column header %1").arg(c));
        }
        for (int r = 1; r <= m_.rows(); ++r)
            for (int c = 1; c <= m_.cols(); ++c) {
                const QString have = Text(d.Cells(c, r));
                MCHECK(have == m_.at(c, r),
                       QStringLiteral("cell (%1, %2) holds '%3', expected '%4'").arg(c).arg(r).arg(have, m_.at(c, r)));
                MCHECK(vm->index(r - 1, c - 1).data(Qt::EditRole).toString() == have,
                       QStringLiteral("view's cell (%1, %2)").arg(c).arg(r));
            }
        MCHECK(f_->isModified() == m_.modified(), QStringLiteral("modified %1").arg(f_->isModified()));
        MCHECK(f_->editorTextAtLoad() == m_.textAtLoad,
               QStringLiteral("textAtLoad '%1', expected '%2'").arg(f_->editorTextAtLoad(), m_.textAtLoad));
        QLineEdit* ed = editor();
        MCHECK(ed->text() == m_.current(), QStringLiteral("editor shows '%1'").arg(ed->text()));
        if (m_.allSelected)
            MCHECK(ed->hasSelectedText() && ed->selectedText() == ed->text(), QStringLiteral("editor text not all selected"));
        else
            MCHECK(!ed->hasSelectedText() && ed->cursorPosition() == m_.caret,
                   QStringLiteral("editor caret %1 (selected '%2'), expected %3")
                       .arg(ed->cursorPosition()).arg(ed->selectedText()).arg(m_.caret));
    }

    // ---- the commands, each on the window and on the model ----

    // As many rows (columns) as the marked cells span, in front of the first of them.
    void insert(bool column) {
        const Model::State before = m_.state();
        const int at = column ? m_.marked.left() : m_.marked.top();
        const int count = column ? m_.marked.width() : m_.marked.height();
        lastOp_ += QStringLiteral(" %1 at %2").arg(count).arg(at);
        if (column) {
            Trigger(*f_, "A_ColIns");
            for (auto& r : m_.cells) r.insert(r.begin() + (at - 1), static_cast<std::size_t>(count), QString());
        } else {
            Trigger(*f_, "A_RowIns");
            m_.cells.insert(m_.cells.begin() + (at - 1), static_cast<std::size_t>(count), std::vector<QString>(m_.cols()));
        }
        m_.markCurrent();
        m_.changed(before, true);
        m_.load();
        ++stats_.inserts;
    }

    // The rows (columns) the marked cells span, after one question; all of them cannot go.
    void remove(bool column) {
        const bool yes = chance(75);
        const int asked = user_->questions.size();
        user_->answers = {yes};
        const int first = column ? m_.marked.left() : m_.marked.top();
        const int count = column ? m_.marked.width() : m_.marked.height();
        lastOp_ += QStringLiteral(" %1 from %2").arg(count).arg(first) + (yes ? QStringLiteral(", Yes") : QStringLiteral(", No"));
        (column ? Part(*f_, "A_ColDel") : Part(*f_, "A_RowDel"))->trigger();
        const bool all = count >= (column ? m_.cols() : m_.rows());
        if (all) {  // refused without a question
            MCHECK(user_->questions.size() == asked, QStringLiteral("asked about deleting every one"));
            ++stats_.refusedDeletes;
            return;
        }
        MCHECK(user_->questions.size() == asked + 1, QStringLiteral("no question"));
        MCHECK(user_->questions.last() == (column ? QStringLiteral("選択列を削除します。よろしいですか。")
                                                  : QStringLiteral("選択行を削除します。よろしいですか。")),
               QStringLiteral("question '%1'").arg(user_->questions.last()));
        if (!yes) return;
        ++stats_.deletes;
        const Model::State before = m_.state();
        if (column) {
            for (auto& r : m_.cells) r.erase(r.begin() + (first - 1), r.begin() + (first - 1 + count));
            m_.col = std::min(m_.col, m_.cols());
        } else {
            m_.cells.erase(m_.cells.begin() + (first - 1), m_.cells.begin() + (first - 1 + count));
            m_.row = std::min(m_.row, m_.rows());
        }
        m_.markCurrent();
        m_.changed(before, true);
        m_.load();
    }

    void typeKey(bool backspace) {
        QChar ch;
        if (!backspace) ch = kTyped.at(pick(static_cast<int>(kTyped.size())));
        auto [text, caret] = m_.afterKey(ch);
        // A cell that begins with a double quote comes back from no saved format: type q then.
        if (text.startsWith(u'"')) {
            ch = u'q';
            std::tie(text, caret) = m_.afterKey(ch);
        }
        if (ch.isNull()) {
            QTest::keyClick(editor(), Qt::Key_Backspace);
        } else {
            lastOp_ += QStringLiteral(" '%1'").arg(ch);
            if (ch.unicode() < 128)
                QTest::keyClick(editor(), static_cast<char>(ch.unicode()));
            else
                QTest::sendKeyEvent(QTest::Click, editor(), Qt::Key_unknown, QString(ch), Qt::NoModifier);
        }
        ++stats_.typed;
        const Model::State before = m_.state();
        m_.current() = text;
        m_.allSelected = false;
        m_.caret = caret;
        if (text != before.cells[m_.row - 1][m_.col - 1]) m_.typed(before);
    }

    // Text from the clipboard, with line breaks and tabs as a spreadsheet gives it. While the
    // editor shows its cell whole (or empty) the grid takes it as rows of tab-separated fields
    // from the current cell on, growing the grid; otherwise the editor inserts it at its caret.
    void paste() {
        static const QString clips[] = {QStringLiteral("一行目\r\n二行目"), QStringLiteral("a\nb"),
                                        QStringLiteral("x\ry"), QStringLiteral("\r\n"), QStringLiteral("末尾\n"),
                                        QStringLiteral("p\tq\r\nr"), QStringLiteral("\"s\tt\"\t\"u\"\"\nv\"")};
        const QString clip = clips[pick(static_cast<int>(std::size(clips)))];
        lastOp_ += QStringLiteral(" '%1'").arg(QString(clip)
                                                   .replace(u'\r', QStringLiteral("\\r"))
                                                   .replace(u'\n', QStringLiteral("\\n"))
                                                   .replace(u'\t', QStringLiteral("\\t")));
        const bool toGrid = m_.allSelected || m_.current().isEmpty();
        const auto rows = kiv::SplitCsvText(View(clip), u'\t');
        int width = 1;
        for (const auto& r : rows) width = std::max(width, static_cast<int>(r.size()));
        // Growth stays within the sizes that keep every header cell in view.
        if (toGrid && (m_.row + static_cast<int>(rows.size()) - 1 > kMaxRows || m_.col + width - 1 > kMaxCols)) return;
        QGuiApplication::clipboard()->setText(clip);
        QTest::keyClick(editor(), Qt::Key_V, Qt::ControlModifier);
        ++stats_.pastes;
        const Model::State before = m_.state();
        if (toGrid) {
            const int grownRows = std::max(m_.rows(), m_.row + static_cast<int>(rows.size()) - 1);
            const int grownCols = std::max(m_.cols(), m_.col + width - 1);
            const bool grew = grownRows > m_.rows() || grownCols > m_.cols();
            m_.cells.resize(static_cast<std::size_t>(grownRows), std::vector<QString>(static_cast<std::size_t>(m_.cols())));
            for (auto& r : m_.cells) r.resize(static_cast<std::size_t>(grownCols));
            for (std::size_t r = 0; r < rows.size(); ++r)
                for (int c = 0; c < width; ++c)
                    m_.at(m_.col + c, m_.row + static_cast<int>(r)) =
                        c < static_cast<int>(rows[r].size()) ? Text(rows[r][static_cast<std::size_t>(c)]) : QString();
            m_.marked = QRect(m_.col, m_.row, width, static_cast<int>(rows.size()));  // the pasted cells
            if (m_.cells != before.cells) m_.changed(before, grew);  // text the cells hold already is no step
            m_.load();
            return;
        }
        QString text = m_.current();
        text.insert(m_.caret, clip);
        m_.caret += static_cast<int>(clip.size());
        m_.current() = text;
        m_.allSelected = false;
        if (text != before.cells[m_.row - 1][m_.col - 1]) m_.typed(before);
    }

    void enter(bool shift) {
        QTest::keyClick(editor(), Qt::Key_Return, shift ? Qt::ShiftModifier : Qt::NoModifier);
        // Column first, then row: two moves.
        if (!shift) {
            if (m_.row < m_.rows()) {
                m_.moveTo(m_.col, m_.row + 1);
            } else {
                m_.moveTo(m_.col < m_.cols() ? m_.col + 1 : 1, m_.row);
                m_.moveTo(m_.col, 1);
            }
        } else {
            if (m_.row > 1) {
                m_.moveTo(m_.col, m_.row - 1);
            } else {
                m_.moveTo(m_.col > 1 ? m_.col - 1 : m_.cols(), m_.row);
                m_.moveTo(m_.col, m_.rows());
            }
        }
        m_.selectAllSwap();
    }

    void tab(bool forward) {
        if (forward)
            QTest::keyClick(editor(), Qt::Key_Tab);
        else if (chance(50))
            QTest::keyClick(editor(), Qt::Key_Backtab, Qt::ShiftModifier);
        else
            QTest::keyClick(editor(), Qt::Key_Tab, Qt::ShiftModifier);
        int c = m_.col, r = m_.row;
        if (forward) {
            if (c < m_.cols()) {
                ++c;
            } else {
                c = 1;
                r = r < m_.rows() ? r + 1 : 1;
            }
        } else {
            if (c > 1) {
                --c;
            } else {
                c = m_.cols();
                r = r > 1 ? r - 1 : m_.rows();
            }
        }
        m_.moveTo(c, r);
    }

    // Arrows, Home, End and Escape. Left and Home go to the grid when the caret is at the
    // text's start (or the whole text is selected), Right and End at its end.
    void walkKey(Op op) {
        const Qt::Key keys[] = {Qt::Key_Up, Qt::Key_Down, Qt::Key_Left, Qt::Key_Right,
                                Qt::Key_Home, Qt::Key_End, Qt::Key_Escape};
        QTest::keyClick(editor(), keys[op - kUp]);
        const int len = static_cast<int>(m_.current().size());
        const bool leftSide = m_.allSelected || m_.caret == 0;
        const bool rightSide = m_.allSelected || m_.caret == len;
        switch (op) {
        case kUp: m_.moveTo(m_.col, std::max(1, m_.row - 1)); break;
        case kDown: m_.moveTo(m_.col, std::min(m_.rows(), m_.row + 1)); break;
        case kLeft:
            if (leftSide) m_.moveTo(std::max(1, m_.col - 1), m_.row);
            else --m_.caret;
            break;
        case kRight:
            if (rightSide) m_.moveTo(std::min(m_.cols(), m_.col + 1), m_.row);
            else ++m_.caret;
            break;
        case kHome:
            if (leftSide) m_.jumpTo(1, m_.row);
            else m_.caret = 0;
            break;
        case kEnd:
            if (rightSide) m_.jumpTo(m_.cols(), m_.row);
            else m_.caret = len;
            break;
        default: break;  // Escape: every change is already stored
        }
    }

    void drag(bool row) {
        const int n = row ? m_.rows() : m_.cols();
        const int from = 1 + pick(n);
        const int to = chance(10) ? from : 1 + pick(n);
        lastOp_ += QStringLiteral(" %1 to %2").arg(from).arg(to);
        QHeaderView* h = row ? Grid(*f_).verticalHeader() : Grid(*f_).horizontalHeader();
        auto at = [&](int i) {
            const int along = h->sectionViewportPosition(i - 1) + h->sectionSize(i - 1) / 2;
            return row ? QPoint(h->width() / 2, along) : QPoint(along, h->height() / 2);
        };
        QTest::mousePress(h->viewport(), Qt::LeftButton, {}, at(from));
        QTest::mouseMove(h->viewport(), at(1 + pick(n)));  // wandering first
        QTest::mouseMove(h->viewport(), at(to));
        QTest::mouseRelease(h->viewport(), Qt::LeftButton, {}, at(to));
        if (from == to) {  // released where it was pressed: a click, which marks the row or column
            if (row) {
                m_.moveTo(m_.col, from);
                m_.marked = QRect(1, from, m_.cols(), 1);
            } else {
                m_.moveTo(from, m_.row);
                m_.marked = QRect(from, 1, 1, m_.rows());
            }
            ++stats_.headerClicks;
            return;
        }
        ++stats_.drags;
        const Model::State before = m_.state();
        if (row) {
            auto moved = std::move(m_.cells[from - 1]);
            m_.cells.erase(m_.cells.begin() + (from - 1));
            m_.cells.insert(m_.cells.begin() + (to - 1), std::move(moved));
            m_.row = Follow(m_.row, from, to);
        } else {
            for (auto& r : m_.cells) {
                QString moved = r[from - 1];
                r.erase(r.begin() + (from - 1));
                r.insert(r.begin() + (to - 1), moved);
            }
            m_.col = Follow(m_.col, from, to);
        }
        m_.marked = row ? QRect(1, to, m_.cols(), 1) : QRect(to, 1, 1, m_.rows());  // where it landed
        m_.changed(before, true);  // the editor stays with its cell, unloaded
    }

    void sort() {
        const bool ascending = chance(50);
        const bool keepFirst = chance(50);
        const bool numeric = chance(30);
        lastOp_ = QStringLiteral("sort %1%2%3 on column %4")
                      .arg(ascending ? "ascending" : "descending", keepFirst ? ", first row kept" : "",
                           numeric ? ", as numbers" : "")
                      .arg(m_.col);
        Part<QCheckBox>(*f_, "cb_sort")->setChecked(keepFirst);
        Part<QCheckBox>(*f_, "cb_num")->setChecked(numeric);
        (ascending ? Part(*f_, "A_SortAsc") : Part(*f_, "A_SortDesc"))->trigger();
        kiv::Document expected = m_.document();
        if (!kiv::SortCommand(expected, ascending, keepFirst, numeric)) {  // refused: nothing
            ++stats_.refusedSorts;
            return;
        }
        ++stats_.sorts;
        const Model::State before = m_.state();
        m_.takeCells(expected);
        m_.col = expected.Col();
        m_.row = expected.Row();
        m_.markCurrent();
        m_.changed(before, false);
        m_.load();  // reloaded, and the reload is no edit of its own
    }

    // A mouse click on another cell (the current one is under the editor): the press hands
    // the text back, the release loads the editor on the cell.
    void click() {
        if (m_.rows() * m_.cols() == 1) return;
        int c, r;
        do {
            c = 1 + pick(m_.cols());
            r = 1 + pick(m_.rows());
        } while (c == m_.col && r == m_.row);
        lastOp_ += QStringLiteral(" on (%1, %2)").arg(c).arg(r);
        const QRect cellRect = Grid(*f_).visualRect(Grid(*f_).model()->index(r - 1, c - 1));
        QTest::mouseClick(Grid(*f_).viewport(), Qt::LeftButton, {}, cellRect.center());
        m_.moveTo(c, r);
        ++stats_.clicks;
    }

    // A search text: part of a cell, in another case or width or kana form, or a miss.
    QString findText() {
        std::vector<QString> texts;
        for (const auto& r : m_.cells)
            for (const QString& t : r)
                if (!t.isEmpty()) texts.push_back(t);
        const int kind = pick(10);
        if (texts.empty() || kind == 0) return QStringLiteral("§");
        if (kind == 1) return QString();
        const QString& t = texts[pick(static_cast<int>(texts.size()))];
        const int start = pick(static_cast<int>(t.size()));
        QString s = t.mid(start, 1 + pick(std::min<int>(3, static_cast<int>(t.size()) - start)));
        const int variant = pick(4);
        for (QChar& ch : s) {
            const char16_t u = ch.unicode();
            if (variant == 1 && ((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z'))) ch = QChar(u ^ 0x20);
            if (variant == 2 && u >= 0x21 && u <= 0x7E) ch = QChar(u + 0xFEE0);
            if (variant == 3 && u == u'ア') ch = QChar(u'ｱ');
            else if (variant == 3 && u == u'ｱ') ch = QChar(u'ア');
        }
        return s;
    }

    void find() {
        const QString text = findText();
        const bool down = chance(60);
        lastOp_ = QStringLiteral("find '%1' %2 from (%3, %4)")
                      .arg(text, down ? "down" : "up").arg(m_.col).arg(m_.row);
        FindDialog* dlg = Part<FindDialog>(*f_, "FindDlg");
        dlg->setFindText(text);
        if (dlg->down() != down) QTest::mouseClick(down ? dlg->downButton() : dlg->upButton(), Qt::LeftButton);
        MCHECK(dlg->down() == down, QStringLiteral("direction not taken"));
        const int startCol = m_.col, startRow = m_.row;
        QTest::mouseClick(dlg->findNextButton(), Qt::LeftButton);
        MCHECK(f_->findStart() == QPoint(startCol, startRow), QStringLiteral("find did not start at the current cell"));
        MCHECK(dlg->isVisible() && dlg->findText() == text && dlg->down() == down,
               QStringLiteral("the dialog did not keep its state"));
        kiv::Document expected = m_.document();
        if (const auto hit = kiv::FindStep(expected, View(text), down)) {
            m_.moveTo(hit->first, hit->second);
            lastOp_ += QStringLiteral(": hit (%1, %2)").arg(hit->first).arg(hit->second);
            ++stats_.findHits;
        } else {
            ++stats_.findMisses;
        }
    }

    // Save As with a format that can carry every cell, then read the file back.
    void saveAndReadBack() {
        bool anyQuote = false, anyComma = false;
        QString all;
        for (const auto& r : m_.cells)
            for (const QString& t : r) {
                anyQuote = anyQuote || t.contains(u'"');
                anyComma = anyComma || t.contains(u',');
                all += t + u'\n';
            }
        std::vector<std::pair<int, bool>> formats;  // separator index, quoting
        for (int sep : {0, 1})
            for (bool quote : {false, true})
                if (!(quote && anyQuote) && !(!quote && sep == 0 && anyComma)) formats.emplace_back(sep, quote);
        std::vector<int> encodings, lossy;
        for (int e = 0; e < 4; ++e) {
            const kiv::TextCodec& codec = kiv::CodecFor(kiv::TextEncodingFromIndex(e));
            (codec.decode(codec.encodeWithSubstitution(View(all))) == View(all) ? encodings : lossy).push_back(e);
        }
        MCHECK(!formats.empty() && !encodings.empty() && encodings.back() == 3, QStringLiteral("no format fits"));
        const auto [sep, quote] = formats[pick(static_cast<int>(formats.size()))];
        // Now and then an encoding that cannot hold every cell: the save asks first.
        const bool isLossy = !lossy.empty() && chance(35);
        const bool answer = chance(60);
        const int enc = isLossy ? lossy[pick(static_cast<int>(lossy.size()))]
                                : encodings[pick(static_cast<int>(encodings.size()))];
        const QString path = tmp_.filePath(QStringLiteral("save %1.csv").arg(++saves_));
        lastOp_ = QStringLiteral("save as %1, encoding %2, separator %3, quoting %4")
                      .arg(path).arg(enc).arg(sep).arg(quote);

        if (isLossy) lastOp_ += answer ? QStringLiteral(", asked, Yes") : QStringLiteral(", asked, No");
        user_->files = {path};
        user_->dialogActions.push_back([sep = sep, quote = quote, enc](FormatDialog& d) {
            d.setEncodingIndex(enc);
            d.setSeparatorIndex(sep);
            static_cast<SaveFormatDialog&>(d).setQuoteAll(quote);
            return QDialog::Accepted;
        });
        const std::size_t dialogs = user_->dialogs.size();
        const int asked = static_cast<int>(user_->questions.size());
        const QString titleBefore = f_->windowTitle(), fileBefore = f_->fileName();
        user_->answers = {answer};
        Trigger(*f_, "A_SaveAs");
        user_->answers.clear();
        MCHECK(static_cast<int>(user_->questions.size()) == asked + (isLossy ? 1 : 0),
               QStringLiteral("%1 question(s) asked").arg(user_->questions.size() - asked));
        if (isLossy && !answer) {  // nothing written, nothing changed
            MCHECK(!QFile::exists(path), QStringLiteral("a file was written after No"));
            MCHECK(f_->isModified() == m_.modified() && f_->fileName() == fileBefore && f_->windowTitle() == titleBefore,
                   QStringLiteral("state changed after No"));
            ++stats_.lossyNo;
            return;
        }
        stats_.lossyYes += isLossy;
        MCHECK(user_->errors.empty(), QStringLiteral("error box: %1").arg(user_->errors.empty() ? QString() : user_->errors[0].text));
        MCHECK(user_->dialogs.size() == dialogs + 1 && user_->dialogs.back().dialog == QStringLiteral("F_SaveType"),
               QStringLiteral("no save-format dialog"));
        MCHECK(!f_->isModified() && !f_->isUntouched() && f_->fileName() == path, QStringLiteral("state after the save"));
        MCHECK(f_->windowTitle() == QStringLiteral("Kiv DIDUrodir ") + path, QStringLiteral("title %1").arg(f_->windowTitle()));
        m_.saved_();  // and what is typed after the save is a step of its own
        ++stats_.saves;
        ++stats_.encodings[enc];
        stats_.quoted += quote;
        stats_.tabs += sep;

        const kiv::TextCodec& codec = kiv::CodecFor(kiv::TextEncodingFromIndex(enc));
        kiv::Document back;
        kiv::ReadCsv(back, QFile::encodeName(path).toStdString(), sep == 1 ? u'\t' : u',', codec);
        MCHECK(back.RowCount() == m_.rows() + 1 && back.ColCount() == m_.cols() + 1,
               QStringLiteral("read back %1x%2").arg(back.ColCount()).arg(back.RowCount()));
        for (int r = 1; r <= m_.rows(); ++r)
            for (int c = 1; c <= m_.cols(); ++c) {
                // What the encoding cannot hold comes back as its substitute.
                const QString want = Text(codec.decode(codec.encodeWithSubstitution(View(m_.at(c, r)))));
                MCHECK(Text(back.Cells(c, r)) == want,
                       QStringLiteral("read back (%1, %2) as '%3', saved '%4'").arg(c).arg(r).arg(Text(back.Cells(c, r)), want));
            }
        if (chance(50)) reopen(path, sep, enc);
    }

    // The saved file opened again through Open, in any encoding that keeps its lines and fields
    // (a JIS file's bytes hold quotes and commas, so it is opened as JIS only). A UTF8 open of
    // other bytes fails with the error box and changes nothing.
    void reopen(const QString& path, int sep, int savedEnc) {
        const int enc = savedEnc == 1 ? 1 : std::vector<int>{0, 2, 3}[pick(3)];
        lastOp_ = QStringLiteral("open %1 as encoding %2").arg(path).arg(enc);
        kiv::Document expected;
        bool fails = false;
        try {
            kiv::ReadCsv(expected, QFile::encodeName(path).toStdString(), sep == 1 ? u'\t' : u',',
                         kiv::CodecFor(kiv::TextEncodingFromIndex(enc)));
        } catch (const kiv::KivError&) {
            fails = true;
        }
        const int asked = static_cast<int>(user_->questions.size());
        user_->files = {path};
        user_->dialogActions.push_back([sep, enc](FormatDialog& d) {
            d.setEncodingIndex(enc);
            d.setSeparatorIndex(sep);
            return QDialog::Accepted;
        });
        const std::size_t errors = user_->errors.size();
        Trigger(*f_, "A_Open");
        MCHECK(static_cast<int>(user_->questions.size()) == asked, QStringLiteral("asked before opening a saved file"));
        MCHECK(user_->errors.size() == errors + (fails ? 1 : 0), QStringLiteral("error boxes %1").arg(user_->errors.size() - errors));
        ++stats_.reopens;
        if (fails) {
            user_->errors.clear();
            ++stats_.reopenErrors;
            return;
        }
        m_.cells.assign(static_cast<std::size_t>(expected.RowCount() - 1),
                        std::vector<QString>(static_cast<std::size_t>(expected.ColCount() - 1)));
        m_.takeCells(expected);
        m_.col = 1;
        m_.row = 1;
        m_.markCurrent();
        m_.numbered = true;
        m_.read();
        m_.load();
        MCHECK(f_->fileName() == path && !f_->isModified(), QStringLiteral("state after the open"));
        MCHECK(!Part(*f_, "A_Undo")->isEnabled(), QStringLiteral("a read left steps to undo"));
    }

    // Undo and redo through the edit menu's items, which are greyed when there is no step and
    // name the step they take back.
    void undoOrRedo(bool undo) {
        QAction* action = Part(*f_, undo ? "A_Undo" : "A_Redo");
        const bool any = undo ? !m_.undo.empty() : !m_.redo.empty();
        MCHECK(action->isEnabled() == any, QStringLiteral("%1 greyed wrongly").arg(action->text()));
        if (!any) return;
        MCHECK(action->text().startsWith(undo ? QStringLiteral("元に戻す: ") : QStringLiteral("やり直し: ")),
               QStringLiteral("menu item '%1'").arg(action->text()));
        lastOp_ += QStringLiteral(" (%1)").arg(action->text());
        action->trigger();
        if (undo) {
            m_.undoStep();
            ++stats_.undos;
        } else {
            m_.redoStep();
            ++stats_.redos;
        }
    }

    // In a quiet stretch nothing changes the cells, so that the edit flag a save cleared shows
    // whether walks, clicks and finds leave it alone.
    void runStep(bool quiet) {
        int total = 0;
        for (int w : kWeights) total += w;
        int op = 0;
        do {
            int roll = pick(total);
            op = 0;
            while (roll >= kWeights[op]) roll -= kWeights[op++];
        } while (quiet && (op == kType || op == kBackspace || op == kDragRow || op == kDragCol || op == kSort ||
                           op == kPaste || op == kColIns || op == kRowIns || op == kColDel || op == kRowDel ||
                           op == kUndo || op == kRedo));
        // Keep the grid small: inserts at the limit delete instead, and the other way round.
        if (op == kColIns && m_.cols() + m_.marked.width() > kMaxCols) op = kColDel;
        if (op == kRowIns && m_.rows() + m_.marked.height() > kMaxRows) op = kRowDel;
        lastOp_ = QString::fromLatin1(kOpNames[op]);
        switch (op) {
        case kColIns: insert(true); break;
        case kRowIns: insert(false); break;
        case kColDel: remove(true); break;
        case kRowDel: remove(false); break;
        case kType: typeKey(false); break;
        case kBackspace: typeKey(true); break;
        case kEnter: enter(false); break;
        case kShiftEnter: enter(true); break;
        case kTab: tab(true); break;
        case kBacktab: tab(false); break;
        case kDragRow: drag(true); break;
        case kDragCol: drag(false); break;
        case kSort: sort(); break;
        case kFind: find(); break;
        case kClick: click(); break;
        case kPaste: paste(); break;
        case kUndo: undoOrRedo(true); break;
        case kRedo: undoOrRedo(false); break;
        default: walkKey(static_cast<Op>(op)); break;
        }
    }

private slots:
    void initTestCase() {
        QVERIFY(tmp_.isValid());
        // Raising a window is a no-op without a window system; the find step asks for it every time.
        static const QtMessageHandler previous = qInstallMessageHandler(nullptr);
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& message) {
            if (!message.startsWith(QStringLiteral("This plugin does not support"))) previous(type, context, message);
        });
    }

    void randomCommandsFollowTheModel_data() {
        QTest::addColumn<unsigned>("seed");
        QTest::addColumn<bool>("fromFile");
        QTest::addColumn<int>("steps");
        const QByteArray soakSeed = qgetenv("KIV_SOAK_SEED");
        if (!soakSeed.isEmpty()) {
            const unsigned seed = soakSeed.toUInt();
            const int steps = qEnvironmentVariableIntValue("KIV_SOAK_STEPS");
            QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << seed << (seed % 2 == 1) << (steps > 0 ? steps : 2500);
            return;
        }
        QTest::newRow("seed 1, a file opened at start") << 1u << true << 2500;
        QTest::newRow("seed 2, a fresh window") << 2u << false << 2500;
        QTest::newRow("seed 3, a file opened at start") << 3u << true << 2500;
        QTest::newRow("seed 4, a fresh window") << 4u << false << 2500;
    }
    void randomCommandsFollowTheModel() {
        QFETCH(unsigned, seed);
        QFETCH(bool, fromFile);
        QFETCH(int, steps);
        rng_.seed(seed);
        ScriptedPrompts user;
        user_ = &user;
        m_ = Model();
        stats_ = Stats();
        step_ = 0;
        lastOp_ = QStringLiteral("start");

        QStringList args{QStringLiteral("/usr/bin/KivDIDUrodir")};
        if (fromFile) {
            const QString words[] = {QStringLiteral("abc"), QStringLiteral("あア"), QStringLiteral("漢字"),
                                     QStringLiteral("10"),  QStringLiteral("9"),    QStringLiteral("Xy"),
                                     QStringLiteral("ｱｲ"),  QString()};
            const int rows = 1 + pick(5), cols = 1 + pick(4);
            QString csv;
            m_.cells.assign(rows, std::vector<QString>(cols));
            for (int r = 0; r < rows; ++r) {
                for (int c = 0; c < cols; ++c) {
                    m_.cells[r][c] = words[pick(8)];
                    csv += (c ? QStringLiteral(",") : QString()) + m_.cells[r][c];
                }
                csv += QStringLiteral("\r\n");
            }
            const QString path = tmp_.filePath(QStringLiteral("start %1.csv").arg(seed));
            WriteBytes(path, "\xEF\xBB\xBF" + csv.toUtf8());
            args << path;
            m_.numbered = true;
        } else {
            m_.cells.assign(1, std::vector<QString>(1));
        }
        f_ = StartUp(args);
        f_->show();
        QVERIFY(QTest::qWaitForWindowExposed(f_.get()));
        // The find dialog stays open for the whole run; the main window is active again.
        Trigger(*f_, "A_Find");
        QVERIFY(Part<FindDialog>(*f_, "FindDlg")->isVisible());
        QVERIFY(Part<FindDialog>(*f_, "FindDlg")->down());
        QVERIFY(QTest::qWaitForWindowActive(Part<FindDialog>(*f_, "FindDlg")));
        f_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f_.get()));
        QTRY_VERIFY(editor()->hasFocus());
        QTest::qWait(20);  // the focus events of the activation, which load the editor again
        QCOMPARE(f_->editorTextAtLoad(), m_.current());
        m_.load();
        check();
        if (QTest::currentTestFailed()) return;

        QElapsedTimer clock;
        clock.start();
        for (step_ = 1; step_ <= steps; ++step_) {
            runStep(step_ % 250 < 60);
            if (QTest::currentTestFailed()) break;
            QCoreApplication::processEvents();

            check();
            if (QTest::currentTestFailed()) break;
            if (step_ % 250 == 0) {
                saveAndReadBack();
                if (QTest::currentTestFailed()) break;
                check();
                if (QTest::currentTestFailed()) break;
            }
        }
        const Stats& st = stats_;
        qInfo("%d steps in %lld ms; %d keys typed, %d inserts, %d deletes (%d refused), %d drags, "
              "%d sorts (%d refused), finds %d hit %d missed, %d clicks (%d on headers), %d pastes, %d undos, %d redos; %d saves (SJIS %d, JIS %d, EUC %d, "
              "UTF8 %d; %d quoted, %d with tabs; lossy: %d Yes, %d No); %d reopens (%d failed); grid %dx%d at the end",
              steps, clock.elapsed(), st.typed, st.inserts, st.deletes, st.refusedDeletes, st.drags, st.sorts,
              st.refusedSorts, st.findHits, st.findMisses, st.clicks, st.headerClicks, st.pastes, st.undos, st.redos, st.saves, st.encodings[0],
              st.encodings[1], st.encodings[2], st.encodings[3], st.quoted, st.tabs, st.lossyYes, st.lossyNo,
              st.reopens, st.reopenErrors, m_.cols(), m_.rows());
        user_->answers.clear();  // Yes to the question on the way out
        QVERIFY(f_->close());
        f_.reset();
        user_ = nullptr;
    }
};

QTEST_MAIN(WindowModelTest)
#include "tst_window_model.moc"
