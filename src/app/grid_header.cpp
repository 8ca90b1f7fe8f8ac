#include "app/grid_header.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>

#include "app/grid_model.h"

namespace {
constexpr int kAutoScrollMs = 60;  // one step of scrolling while a drag is beyond the view
constexpr int kTextMargin = 2;     // between a header cell's text and its edges
const QColor kHeaderLine(64, 64, 64);
const QColor kDropLine(0, 0, 160);
const QColor kCurrentHeader(176, 196, 222);  // the header cells of the current row and column
}  // namespace

void PaintHeaderCell(QPainter& painter, const QRect& rect, bool current) {
    painter.fillRect(rect, current ? kCurrentHeader : GridModel::headerColor());
    painter.setPen(kHeaderLine);
    painter.drawLine(rect.topRight(), rect.bottomRight());
    painter.drawLine(rect.bottomLeft(), rect.bottomRight());
}

void PaintDropLine(QPainter& painter, Qt::Orientation orientation, int pos, int length) {
    painter.setPen(QPen(kDropLine, 2));
    if (orientation == Qt::Vertical)
        painter.drawLine(0, pos, length, pos);
    else
        painter.drawLine(pos, 0, pos, length);
}

GridHeader::GridHeader(Qt::Orientation orientation, HeaderHost* host, QWidget* parent)
    : QHeaderView(orientation, parent), host_(host) {
    setSectionsClickable(false);
    setSectionsMovable(false);
    setHighlightSections(false);
    scrollTimer_.setInterval(kAutoScrollMs);
    QObject::connect(&scrollTimer_, &QTimer::timeout, this, [this] { autoScrollStep(); });
}

QSize GridHeader::sizeHint() const {
    const kiv::Document& doc = host_->document();
    int width = doc.ColWidth(0);
    if (orientation() == Qt::Vertical) {
        const QString widest = QString::fromStdU16String(kiv::FormatHeaderNumber(doc.RowCount() - 1));
        const QFontMetrics metrics(host_->headerFont());
        width = std::max(width, metrics.horizontalAdvance(widest) + kTextMargin * 2 + 1);
    }
    return QSize(width, kiv::kDefaultRowHeight);
}

void GridHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    if (!rect.isValid()) return;
    painter->save();
    const kiv::Document& doc = host_->document();
    PaintHeaderCell(*painter, rect, logicalIndex + 1 == (orientation() == Qt::Horizontal ? doc.Col() : doc.Row()));
    auto* m = static_cast<GridModel*>(model());
    painter->setFont(m->headerFont());
    painter->setPen(palette().color(QPalette::WindowText));
    painter->setClipRect(rect.adjusted(0, 0, -1, -1));
    const QRect textRect = rect.adjusted(kTextMargin, 0, -kTextMargin, -1);
    // A number too wide for its column loses its first digits to "…", never its last: cut at
    // the end, 12499990 would read as 1249999.
    const QString text = painter->fontMetrics().elidedText(
        m->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString(), Qt::ElideLeft, textRect.width());
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    painter->restore();
}

void GridHeader::paintEvent(QPaintEvent* e) {
    QHeaderView::paintEvent(e);
    const int pos = host_->dropLinePos(orientation());
    if (pos < 0) return;
    QPainter p(viewport());
    PaintDropLine(p, orientation(), pos, orientation() == Qt::Vertical ? viewport()->width() : viewport()->height());
}

void GridHeader::mousePressEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    if (e->button() == Qt::LeftButton && !dragging() && !onResizeHandle(pos)) {
        const int section = logicalIndexAt(pos);
        if (section >= 0) {
            dragFrom_ = dropAt_ = section;
            lastPos_ = pos;
            host_->showDropLine(orientation(), dragFrom_, dropAt_);
            e->accept();
            return;
        }
    }
    QHeaderView::mousePressEvent(e);
}

void GridHeader::mouseMoveEvent(QMouseEvent* e) {
    if (!dragging()) {
        QHeaderView::mouseMoveEvent(e);
        return;
    }
    lastPos_ = e->position().toPoint();
    followMouse();
    e->accept();
}

void GridHeader::mouseReleaseEvent(QMouseEvent* e) {
    if (!dragging() || e->button() != Qt::LeftButton) {
        QHeaderView::mouseReleaseEvent(e);
        return;
    }
    lastPos_ = e->position().toPoint();
    followMouse();
    scrollTimer_.stop();
    const int from = dragFrom_, to = dropAt_;
    dragFrom_ = dropAt_ = -1;
    host_->hideDropLine();
    e->accept();
    // Released where it was pressed, a press is a click: it marks the row or column.
    if (from != to)
        host_->finishDrag(orientation(), from, to);
    else
        host_->selectSection(orientation(), from + 1, e->modifiers());
}

int GridHeader::viewLength() const {
    return orientation() == Qt::Horizontal ? viewport()->width() : viewport()->height();
}

// Pressing near the border between two column header cells resizes instead of dragging.
bool GridHeader::onResizeHandle(const QPoint& pos) const {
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

// The drop position is the data row or column under the mouse, or the one at the edge the
// mouse has left the view by; beyond the edge the view scrolls towards the mouse.
void GridHeader::followMouse() {
    const int p = along(lastPos_);
    const int len = viewLength();
    int section = logicalIndexAt(std::clamp(p, 0, std::max(0, len - 1)));
    if (section < 0) section = count() - 1;  // past the last section, inside the view
    if (section != dropAt_) {
        dropAt_ = section;
        host_->showDropLine(orientation(), dragFrom_, dropAt_);
    }
    const bool outside = p < 0 || p >= len;
    if (outside && !scrollTimer_.isActive())
        scrollTimer_.start();
    else if (!outside)
        scrollTimer_.stop();
}

void GridHeader::autoScrollStep() {
    if (!dragging()) {
        scrollTimer_.stop();
        return;
    }
    QScrollBar* bar = host_->scrollBarAlong(orientation());
    bar->triggerAction(along(lastPos_) < 0 ? QAbstractSlider::SliderSingleStepSub : QAbstractSlider::SliderSingleStepAdd);
    followMouse();
}
