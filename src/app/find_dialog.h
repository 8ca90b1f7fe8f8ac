// The modeless find dialog: the search text, the direction (down preselected) and find-next.
// Match case and whole word are not offered.
#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;
class QRadioButton;

class FindDialog : public QDialog {
    Q_OBJECT
public:
    explicit FindDialog(QWidget* parent);

    QString findText() const;
    void setFindText(const QString& text);
    bool down() const;  // towards the end of the grid; the other way is up
    void setDown(bool down);

    QLineEdit* textEdit() const { return text_; }
    QPushButton* findNextButton() const { return findNext_; }
    QRadioButton* upButton() const { return up_; }
    QRadioButton* downButton() const { return down_; }

signals:
    void find();  // one press of find-next

private:
    QLineEdit* text_;
    QRadioButton* up_;
    QRadioButton* down_;
    QPushButton* findNext_;
};
