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
    bool event(QEvent*) override;
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

private:
    void paintFrame();

    GridView* view_;
};
