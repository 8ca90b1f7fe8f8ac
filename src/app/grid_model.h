// The table model over the grid document. Qt row i is document row i + 1 and Qt column j is
// document column j + 1; the document's header row and column are shown through headerData.
// Every answer is read from the document when asked, so the view's cost follows what is on
// screen, not the size of the document.
#pragma once

#include <QAbstractTableModel>
#include <QFont>

#include <functional>

#include "document/document.h"

class GridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit GridModel(kiv::Document& doc, QObject* parent = nullptr);

    kiv::Document& document() const { return doc_; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The document's own cell address of a model index, and back.
    static int docCol(const QModelIndex& index) { return index.column() + 1; }
    static int docRow(const QModelIndex& index) { return index.row() + 1; }
    QModelIndex indexOf(int col, int row) const { return index(row - 1, col - 1); }

    // Document operations with the matching model signals. Positions are document positions.
    void insertDocColumn(int col);
    void insertDocRow(int row);
    bool removeDocColumn(int col);  // false (nothing changes) when it is the only data column
    bool removeDocRow(int row);
    bool moveDocColumn(int from, int to);  // false when from == to
    bool moveDocRow(int from, int to);
    void numberHeaders();
    // Writes `rows` into the cells from (col, row) on, each row `width` cells wide (fields it
    // lacks are written empty), growing the counts to fit: one insert signal for the columns,
    // one for the rows and one data signal for the block, however large. True when it grew.
    bool writeBlock(int col, int row, const kiv::PackedRows& rows, int width);
    // Empties the cells of columns left..right and rows top..bottom (document positions); true
    // when any held text.
    bool clearBlock(int left, int top, int right, int bottom);
    void allHeadersChanged();
    void allDataChanged();  // the cells were rewritten in place (sort)
    void resetFromDocument(const std::function<void()>& change = {});
    // Shows `rows` empty rows for a moment and then the document's again, so that the views'
    // memory for that many rows is in place (and its pages touched) before a reset brings them.
    // For a hidden view only: those rows have no cells.
    void reserveRows(int rows);

    QFont headerFont() const { return headerFont_; }
    static const QColor& headerColor();

private:
    kiv::Document& doc_;
    QFont headerFont_;
    int reservedRows_ = -1;  // the row count shown during reserveRows
};
