// The in-place editor: a one-line text box always open on the grid's current cell. Keys that
// walk the grid are offered to the grid before the line edit sees them (Tab included, which
// QWidget would otherwise spend on moving the focus).
#pragma once

#include <QLineEdit>

// What the editor tells the grid it stands on.
class EditorHost {
public:
    // Every key press, before the line edit sees it; true when the grid took it.
    virtual bool handleEditorKey(QKeyEvent* event) = 0;
    virtual void editorFocusIn(Qt::FocusReason reason) = 0;
    virtual void editorFocusOut(Qt::FocusReason reason) = 0;

protected:
    ~EditorHost() = default;
};

class CellEditor : public QLineEdit {
public:
    CellEditor(EditorHost* host, QWidget* parent);  // objectName "sgEditor"

    // The grid is going away: focus changes during its destruction must not reach it.
    void detach() { host_ = nullptr; }

protected:
    bool event(QEvent*) override;
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

private:
    void paintFrame();

    EditorHost* host_;
};
