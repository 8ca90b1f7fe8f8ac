// The table model over the grid document. Qt row i is document row i + 1 and Qt column j is
// document column j + 1; the document's header row and column are shown through headerData.
// Every answer is read from the document when asked, so the view's cost follows what is on
// screen, not the size of the document. applyEdit is the one place that writes the document.
#pragma once

#include <QAbstractTableModel>
#include <QFont>

#include "document/document.h"
#include "document/edit.h"

class GridModel : public QAbstractTableModel, private kiv::EditListener {
    Q_OBJECT
public:
    explicit GridModel(kiv::Document& doc, QObject* parent = nullptr);

    const kiv::Document& document() const { return doc_; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The document's own cell address of a model index, and back.
    static int docCol(const QModelIndex& index) { return index.column() + 1; }
    static int docRow(const QModelIndex& index) { return index.row() + 1; }
    QModelIndex indexOf(int col, int row) const { return index(row - 1, col - 1); }

    // Applies `edit` to the document with the precise model signals (one per run of rows or
    // columns, one data signal for the cells however many), numbers the headers again after a
    // change of shape, and returns the edit that takes it back.
    kiv::Edit applyEdit(kiv::Edit&& edit);

    // No cell shows more than this many code units, whatever its text: a wider screen shows fewer,
    // and laying out a cell of millions would take the window's time at every paint.
    static constexpr std::size_t kShownUnits = 2000;
    // A cell's text as the grid shows it: on one line (each line break one mark), at most
    // kShownUnits units, a cut marked with "…".
    static QString ShownText(std::u16string_view text);
    static QString ShownText(kiv::CellText text);

    QFont headerFont() const { return headerFont_; }
    static const QColor& headerColor();

signals:
    // A row or column is about to move. A selection model keeps every selected cell through a
    // move, one by one: a marked column of a million rows would hold the move for a second.
    void aboutToMove();

private:
    void beforeShape(Shape shape, int first, int last) override;
    void afterShape(Shape shape) override;
    void cellsChanged(int left, int top, int right, int bottom) override;
    void allHeadersChanged();

    kiv::Document& doc_;
    QFont headerFont_;
    bool moveStarted_ = false;
};
