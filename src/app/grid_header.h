// The header row and column of the grid: grey cells in their own font, drawn here rather than
// by the style so that every style shows them alike, and the drag of a row or column by its
// header cell, done on the mouse events because QHeaderView's own section moving only reorders
// the view, never the document.
#pragma once

#include <QHeaderView>
#include <QTimer>

#include "document/document.h"

class QPainter;
class QScrollBar;

// A header cell's look: grey (blue-grey for the current cell's row and column), with dark lines
// at its right and bottom edges. The corner cell and the sections share it.
void PaintHeaderCell(QPainter& painter, const QRect& rect, bool current = false);
// The line that shows where a dragged row or column lands: across `length` pixels at `pos`.
void PaintDropLine(QPainter& painter, Qt::Orientation orientation, int pos, int length);

// What a header needs of the grid it stands at. A drag's moves and a click's marks are the
// grid's commands; the header only follows the mouse. Sections are Qt positions (document
// position - 1).
class HeaderHost {
public:
    virtual const kiv::Document& document() const = 0;
    virtual QFont headerFont() const = 0;
    virtual QScrollBar* scrollBarAlong(Qt::Orientation orientation) const = 0;
    virtual int dropLinePos(Qt::Orientation orientation) const = 0;
    virtual void showDropLine(Qt::Orientation orientation, int from, int to) = 0;
    virtual void hideDropLine() = 0;
    virtual void finishDrag(Qt::Orientation orientation, int from, int to) = 0;
    // A click on a header cell; `position` is the document's.
    virtual void selectSection(Qt::Orientation orientation, int position, Qt::KeyboardModifiers modifiers) = 0;

protected:
    ~HeaderHost() = default;
};

class GridHeader : public QHeaderView {
public:
    GridHeader(Qt::Orientation orientation, HeaderHost* host, QWidget* parent);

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

    HeaderHost* host_;
    QTimer scrollTimer_;
    int dragFrom_ = -1;
    int dropAt_ = -1;
    QPoint lastPos_;
};
