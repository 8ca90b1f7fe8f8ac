#include "app/cell_editor.h"

#include <QKeyEvent>
#include <QPainter>

CellEditor::CellEditor(EditorHost* host, QWidget* parent) : QLineEdit(parent), host_(host) {
    setFrame(false);
    setObjectName(QStringLiteral("sgEditor"));
}

bool CellEditor::event(QEvent* e) {
    if (host_ && e->type() == QEvent::KeyPress && host_->handleEditorKey(static_cast<QKeyEvent*>(e))) {
        e->accept();
        return true;
    }
    return QLineEdit::event(e);
}

void CellEditor::focusInEvent(QFocusEvent* e) {
    QLineEdit::focusInEvent(e);
    if (host_) host_->editorFocusIn(e->reason());
}

void CellEditor::focusOutEvent(QFocusEvent* e) {
    QLineEdit::focusOutEvent(e);
    if (host_) host_->editorFocusOut(e->reason());
}

// Without the focus a line edit shows neither caret nor selection, so the current cell would
// look like any other (a find hit would be invisible while the find dialog has the focus): it
// is drawn as a marked cell instead, in the palette's inactive highlight.
void CellEditor::paintEvent(QPaintEvent* e) {
    if (hasFocus()) {
        QLineEdit::paintEvent(e);
        paintFrame();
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
    p.end();
    paintFrame();
}

// The current cell has a frame whatever the focus and the caret's blink, so the eye finds it.
void CellEditor::paintFrame() {
    QPainter p(this);
    p.setPen(QPen(palette().color(QPalette::Active, QPalette::Highlight).darker(130), 2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(rect().adjusted(1, 1, -1, -1));
}

// A key the line edit has no use for stops here: it was already offered to the grid, and
// passed on up it would reach the view a second time.
void CellEditor::keyPressEvent(QKeyEvent* e) {
    QLineEdit::keyPressEvent(e);
    e->accept();
}
