// The header row and column of the grid: grey cells in their own font, drawn here rather than
// by the style so that every style shows them alike, and the drag of a row or column by its
// header cell, done on the mouse events because QHeaderView's own section moving only reorders
// the view, never the document.
#pragma once

#include <QHeaderView>
#include <QTimer>

class GridView;
class QPainter;

// A header cell's look: grey (blue-grey for the current cell's row and column), with dark lines
// at its right and bottom edges. The corner cell and the sections share it.
void PaintHeaderCell(QPainter& painter, const QRect& rect, bool current = false);
// The line that shows where a dragged row or column lands: across `length` pixels at `pos`.
void PaintDropLine(QPainter& painter, Qt::Orientation orientation, int pos, int length);

class GridHeader : public QHeaderView {
public:
    GridHeader(Qt::Orientation orientation, GridView* view);

    bool dragging() const { return dragFrom_ >= 0; }

    // The row header is as wide as the header column, and wider when the largest row number
    // needs it: it is measured from the row count alone, never from the rows.
    QSize sizeHint() const override;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    int along(const QPoint& p) const { return orientation() == Qt::Horizontal ? p.x() : p.y(); }
    int viewLength() const;
    bool onResizeHandle(const QPoint& pos) const;
    void followMouse();
    void autoScrollStep();

    GridView* view_;
    QTimer scrollTimer_;
    int dragFrom_ = -1;
    int dropAt_ = -1;
    QPoint lastPos_;
};
