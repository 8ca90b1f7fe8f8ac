// The modeless replace dialog: the text to find and its replacement, find-next, replace and
// replace-all, and the options (case and width ignored, on by default as find compares; whole
// cell; regular expression; only the cells marked). Enter finds the next cell with a match.
#pragma once

#include <QDialog>

#include "find/replace.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

class ReplaceDialog : public QDialog {
    Q_OBJECT
public:
    explicit ReplaceDialog(QWidget* parent);  // objectName "ReplaceDlg"

    kiv::ReplaceOptions options() const;
    void setFindText(const QString& text);
    void setReplaceText(const QString& text);
    bool selectionOnly() const;
    void setSelectionOnly(bool on);

    QLineEdit* findEdit() const { return find_; }
    QLineEdit* replaceEdit() const { return with_; }
    QPushButton* findNextButton() const { return findNext_; }
    QPushButton* replaceButton() const { return replace_; }
    QPushButton* replaceAllButton() const { return replaceAll_; }
    QCheckBox* ignoreCaseBox() const { return ignoreCase_; }
    QCheckBox* wholeCellBox() const { return wholeCell_; }
    QCheckBox* regexBox() const { return regex_; }
    QCheckBox* selectionBox() const { return selection_; }

signals:
    void findNext();
    void replaceOne();
    void replaceAll();

private:
    QLineEdit* find_;
    QLineEdit* with_;
    QPushButton* findNext_;
    QPushButton* replace_;
    QPushButton* replaceAll_;
    QCheckBox* ignoreCase_;
    QCheckBox* wholeCell_;
    QCheckBox* regex_;
    QCheckBox* selection_;
};
