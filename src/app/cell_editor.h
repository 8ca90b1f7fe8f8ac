// The in-place editor: a one-line text box always open on the grid's current cell. Keys that
// walk the grid are offered to the grid before the line edit sees them (Tab included, which
// QWidget would otherwise spend on moving the focus).
#pragma once

#include <QLineEdit>

class GridView;

class CellEditor : public QLineEdit {
public:
    CellEditor(GridView* view, QWidget* parent);  // objectName "sgEditor"

    // The view is going away: focus changes during its destruction must not reach it.
    void detach() { view_ = nullptr; }

protected:
    bool event(QEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void paintFrame();

    GridView* view_;
};
