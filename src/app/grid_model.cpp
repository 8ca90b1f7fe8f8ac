/*
 * Presents a kiv::Document as a Qt table model, shifting every row and column by one so that the
 * document's row 0 and column 0 become header text. Cell text is read on each data call:
 * DisplayRole gives it cut to one line and kShownUnits code units, EditRole gives it whole. Edits
 * go through applyEdit, which passes this model as the EditListener to kiv::ApplyEdit. beforeShape
 * opens and afterShape closes the matching Qt begin/end signals, with moveStarted_ carrying
 * between them which pair a move began, and cellsChanged reports changed cells as one rectangle.
 * Shape changes other than a whole-document replacement then renumber the headers and announce
 * them.
 */
#include "app/grid_model.h"

#include <QColor>

#include <variant>

#include "diamond_style.h"
#include "u16_text.h"

namespace {
// The window's font: header cells may hold any text a file brought along.
QFont makeHeaderFont() { return UiFont(); }

constexpr int kTextAlignment = Qt::AlignLeft | Qt::AlignVCenter;

}  // namespace

// A cell is drawn on one line: each line break in it (CR LF, a lone CR or a lone LF) shows as
// one mark, so a cell from a spreadsheet's multi-line field is visibly more than it seems.
QString GridModel::ShownText(std::u16string_view s) {
    bool cut = false;
    // Only text longer than kShownUnits is cut.
    if (s.size() > kShownUnits) {
        std::size_t keep = kShownUnits;
        // If the last kept unit is a high surrogate, it is dropped with its pair: of 2000 units,
        // unit 1999 goes and 1999 are kept.
        if (keep > 0 && (s[keep - 1] & 0xFC00) == 0xD800) --keep;  // never half a surrogate pair
        s = s.substr(0, keep);
        cut = true;
    }
    QString out;
    // Text without line breaks is converted in one step.
    if (s.find_first_of(u"\r\n") == std::u16string_view::npos) {
        out = ToQString(s);
    } else {
        out.reserve(static_cast<qsizetype>(s.size()));
        for (std::size_t i = 0; i < s.size(); ++i) {
            const char16_t c = s[i];
            if (c == u'\r' || c == u'\n') {
                out.append(QChar(0x21B5));  // ↵
                // A CR LF pair makes one mark and two lone breaks make two: "a\r\nb" shows as
                // "a↵b", "a\r\rb" as "a↵↵b".
                if (c == u'\r' && i + 1 < s.size() && s[i + 1] == u'\n') ++i;
            } else {
                out.append(QChar(c));
            }
        }
    }
    if (cut) out.append(QChar(0x2026));  // …
    return out;
}

QString GridModel::ShownText(kiv::CellText text) {
    std::u16string room;
    // One unit more than is shown is taken, so the view overload still finds the text too long and
    // marks the cut.
    return ShownText(text.substr(0, kShownUnits + 1).in(room));
}

GridModel::GridModel(kiv::Document& doc, QObject* parent)
    : QAbstractTableModel(parent), doc_(doc), headerFont_(makeHeaderFont()) {}

const QColor& GridModel::headerColor() {
    // Built once, on the first call.
    static const QColor grey(128, 128, 128);
    return grey;
}

int GridModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    // The document's row 0 holds the column headers and is not a model row.
    return doc_.RowCount() - 1;
}

int GridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : doc_.ColCount() - 1;
}

QVariant GridModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid) ||
        docRow(index) >= doc_.RowCount())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        // The view gets the shortened one-line text; the editor gets the full text, line breaks
        // included.
        return ShownText(doc_.DataCell(docCol(index), docRow(index)));
    case Qt::EditRole:
        return ToQString(doc_.DataCell(docCol(index), docRow(index)));
    case Qt::TextAlignmentRole:
        return kTextAlignment;
    default:
        return {};
    }
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    int count = orientation == Qt::Horizontal ? columnCount() : rowCount();
    // A section outside the model gives an empty variant.
    if (section < 0 || section >= count) return {};
    switch (role) {
    case Qt::DisplayRole:
        // Column headers come from document row 0 and row headers from column 0, at the section's
        // document position, section + 1.
        return orientation == Qt::Horizontal ? ToQString(doc_.Cells(section + 1, 0))
                                             : ToQString(doc_.Cells(0, section + 1));
    case Qt::BackgroundRole:
        return headerColor();
    case Qt::FontRole:
        return headerFont_;
    case Qt::TextAlignmentRole:
        return kTextAlignment;
    default:
        return {};
    }
}

Qt::ItemFlags GridModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    // Without ItemIsEditable, the view's own editing never opens.
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

// Qt names a move's destination as the place before which the item lands, counted before the
// move; the document names the item's final position.
static int qtDestination(int from, int to) { return to > from ? to : to - 1; }

void GridModel::beforeShape(Shape shape, int first, int last) {
    const QModelIndex root;
    switch (shape) {
    // Document positions count from 1 for data, so each is lowered by one for Qt.
    case Shape::InsertRows: beginInsertRows(root, first - 1, last - 1); break;
    case Shape::RemoveRows: beginRemoveRows(root, first - 1, last - 1); break;
    case Shape::InsertCols: beginInsertColumns(root, first - 1, last - 1); break;
    case Shape::RemoveCols: beginRemoveColumns(root, first - 1, last - 1); break;
    case Shape::MoveRow:
        emit aboutToMove();
        // Moving document row 3 to 5 gives Qt source 2 and destination 5, before which it lands as
        // Qt row 4; moving row 5 to 2 gives source 4 and destination 1.
        moveStarted_ = beginMoveRows(root, first - 1, first - 1, root, qtDestination(first, last));
        // Qt refuses a move that changes nothing, such as from 3 to 3 (destination 2, the source
        // itself); a reset then brackets the change instead, and moveStarted_ tells afterShape
        // which end to call.
        if (!moveStarted_) beginResetModel();
        break;
    case Shape::MoveCol:
        emit aboutToMove();
        moveStarted_ = beginMoveColumns(root, first - 1, first - 1, root, qtDestination(first, last));
        if (!moveStarted_) beginResetModel();
        break;
    case Shape::Reset: beginResetModel(); break;
    }
}

void GridModel::afterShape(Shape shape) {
    switch (shape) {
    case Shape::InsertRows: endInsertRows(); break;
    case Shape::RemoveRows: endRemoveRows(); break;
    case Shape::InsertCols: endInsertColumns(); break;
    case Shape::RemoveCols: endRemoveColumns(); break;
    case Shape::MoveRow:
        if (moveStarted_) endMoveRows(); else endResetModel();
        break;
    case Shape::MoveCol:
        if (moveStarted_) endMoveColumns(); else endResetModel();
        break;
    case Shape::Reset: endResetModel(); break;
    }
}

void GridModel::cellsChanged(int left, int top, int right, int bottom) {
    // One signal covers the whole rectangle, limited to the two roles the text affects.
    emit dataChanged(indexOf(left, top), indexOf(right, bottom), {Qt::DisplayRole, Qt::EditRole});
}

kiv::Edit GridModel::applyEdit(kiv::Edit&& edit) {
    // A read brings its own numbers; every other change of shape numbers the headers anew.
    const bool renumber = kiv::ChangesShape(edit) && !std::holds_alternative<kiv::ReplaceDocument>(edit);
    kiv::Edit inverse = kiv::ApplyEdit(doc_, std::move(edit), this);
    if (renumber) {
        // Renumbering writes the header cells directly, after the counts have changed, so
        // headerDataChanged is sent here by hand.
        doc_.NumberHeaders();
        allHeadersChanged();
    }
    return inverse;
}

void GridModel::allHeadersChanged() {
    // An empty model would give a last section of -1, so no signal is sent.
    if (columnCount() > 0) emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
    if (rowCount() > 0) emit headerDataChanged(Qt::Vertical, 0, rowCount() - 1);
}

