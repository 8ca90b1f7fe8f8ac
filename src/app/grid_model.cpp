#include "app/grid_model.h"

#include <QColor>

#include <algorithm>
#include <vector>

#include "diamond_style.h"
#include "u16_text.h"

namespace {
// The window's font: header cells may hold any text a file brought along.
QFont makeHeaderFont() { return UiFont(); }

constexpr int kTextAlignment = Qt::AlignLeft | Qt::AlignVCenter;

// A cell is drawn on one line: each line break in it (CR LF, a lone CR or a lone LF) shows as
// one mark, so a cell from a spreadsheet's multi-line field is visibly more than it seems.
QString shownText(std::u16string_view s) {
    if (s.find_first_of(u"\r\n") == std::u16string_view::npos) return ToQString(s);
    QString out;
    out.reserve(static_cast<qsizetype>(s.size()));
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char16_t c = s[i];
        if (c == u'\r' || c == u'\n') {
            out.append(QChar(0x21B5));  // ↵
            if (c == u'\r' && i + 1 < s.size() && s[i + 1] == u'\n') ++i;
        } else {
            out.append(QChar(c));
        }
    }
    return out;
}
}  // namespace

GridModel::GridModel(kiv::Document& doc, QObject* parent)
    : QAbstractTableModel(parent), doc_(doc), headerFont_(makeHeaderFont()) {}

const QColor& GridModel::headerColor() {
    static const QColor grey(128, 128, 128);
    return grey;
}

int GridModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    return reservedRows_ >= 0 ? reservedRows_ : doc_.RowCount() - 1;
}

int GridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : doc_.ColCount() - 1;
}

QVariant GridModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid) ||
        docRow(index) >= doc_.RowCount())  // a reserved row
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return shownText(doc_.DataCell(docCol(index), docRow(index)));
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
    if (section < 0 || section >= count) return {};
    switch (role) {
    case Qt::DisplayRole:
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

bool GridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole ||
        !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return false;
    const QString text = value.toString();
    doc_.SetCells(docCol(index), docRow(index), U16View(text));
    emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    return true;
}

Qt::ItemFlags GridModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable;
}

void GridModel::insertDocColumn(int col) {
    beginInsertColumns(QModelIndex(), col - 1, col - 1);
    doc_.InsertCol(col);
    endInsertColumns();
}

void GridModel::insertDocRow(int row) {
    beginInsertRows(QModelIndex(), row - 1, row - 1);
    doc_.InsertRow(row);
    endInsertRows();
}

bool GridModel::removeDocColumn(int col) {
    if (doc_.ColCount() <= 2 || col < 1 || col >= doc_.ColCount()) return false;
    beginRemoveColumns(QModelIndex(), col - 1, col - 1);
    doc_.RemoveCol(col);
    endRemoveColumns();
    return true;
}

bool GridModel::removeDocRow(int row) {
    if (doc_.RowCount() <= 2 || row < 1 || row >= doc_.RowCount()) return false;
    beginRemoveRows(QModelIndex(), row - 1, row - 1);
    doc_.RemoveRow(row);
    endRemoveRows();
    return true;
}

// Qt names the destination as the place before which the item lands, counted before the
// move; the document names the item's final position.
static int qtDestination(int from, int to) { return to > from ? to : to - 1; }

bool GridModel::moveDocColumn(int from, int to) {
    if (from == to || from < 1 || to < 1 || from >= doc_.ColCount() || to >= doc_.ColCount())
        return false;
    if (!beginMoveColumns(QModelIndex(), from - 1, from - 1, QModelIndex(), qtDestination(from, to)))
        return false;
    doc_.MoveColumn(from, to);
    endMoveColumns();
    return true;
}

bool GridModel::moveDocRow(int from, int to) {
    if (from == to || from < 1 || to < 1 || from >= doc_.RowCount() || to >= doc_.RowCount())
        return false;
    if (!beginMoveRows(QModelIndex(), from - 1, from - 1, QModelIndex(), qtDestination(from, to)))
        return false;
    doc_.MoveRow(from, to);
    endMoveRows();
    return true;
}

bool GridModel::writeBlock(int col, int row, const kiv::PackedRows& rows, int width) {
    const int height = static_cast<int>(rows.rows.size());
    if (height == 0 || width <= 0) return false;
    const int oldCols = doc_.ColCount(), oldRows = doc_.RowCount();
    const int needCols = col + width, needRows = row + height;
    if (needCols > oldCols) {
        beginInsertColumns(QModelIndex(), oldCols - 1, needCols - 2);
        doc_.SetColCount(needCols);
        endInsertColumns();
    }
    std::vector<std::u16string_view> fields;
    auto rowFields = [&](int r) {
        const kiv::RowHandle& h = rows.rows[static_cast<std::size_t>(r)];
        const int n = static_cast<int>(kiv::RowFieldCount(h));
        fields.assign(static_cast<std::size_t>(width), std::u16string_view());
        for (int i = 0; i < std::min(n, width); ++i)
            fields[static_cast<std::size_t>(i)] = kiv::RowField(rows.text.data(), rows.ends.data(), h,
                                                                static_cast<std::uint32_t>(i));
    };
    // Rows inside the grid are written cell by cell; rows beyond it are appended whole.
    const int inside = std::min(needRows, oldRows) - row;
    for (int r = 0; r < inside; ++r) {
        rowFields(r);
        for (int c = 0; c < width; ++c) doc_.SetCells(col + c, row + r, fields[static_cast<std::size_t>(c)]);
    }
    if (needRows > oldRows) {
        beginInsertRows(QModelIndex(), oldRows - 1, needRows - 2);
        std::vector<std::u16string_view> line(static_cast<std::size_t>(col - 1));
        for (int r = inside; r < height; ++r) {
            rowFields(r);
            line.resize(static_cast<std::size_t>(col - 1));
            line.insert(line.end(), fields.begin(), fields.end());
            doc_.AppendRow(line);
        }
        endInsertRows();
    }
    if (inside > 0)
        emit dataChanged(indexOf(col, row), indexOf(col + width - 1, row + inside - 1),
                         {Qt::DisplayRole, Qt::EditRole});
    return needCols > oldCols || needRows > oldRows;
}

bool GridModel::clearBlock(int left, int top, int right, int bottom) {
    bool any = false;
    for (int r = top; r <= bottom; ++r)
        for (int c = left; c <= right; ++c) {
            if (doc_.DataCell(c, r).empty()) continue;
            doc_.SetCells(c, r, {});
            any = true;
        }
    if (any) emit dataChanged(indexOf(left, top), indexOf(right, bottom), {Qt::DisplayRole, Qt::EditRole});
    return any;
}

void GridModel::numberHeaders() {
    doc_.NumberHeaders();
    allHeadersChanged();
}

void GridModel::allHeadersChanged() {
    emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
    emit headerDataChanged(Qt::Vertical, 0, rowCount() - 1);
}

void GridModel::allDataChanged() {
    emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1),
                     {Qt::DisplayRole, Qt::EditRole});
}

void GridModel::reserveRows(int rows) {
    if (rows <= rowCount()) return;
    beginResetModel();
    reservedRows_ = rows;
    endResetModel();
    beginResetModel();
    reservedRows_ = -1;
    endResetModel();
}

void GridModel::resetFromDocument(const std::function<void()>& change) {
    beginResetModel();
    if (change) change();
    endResetModel();
}
