// The two format dialogs asked before a file is read or written: the encoding and the
// separator, and on saving whether every field is quoted. Both are OK/Cancel dialogs of the
// size their captions need, whose result is QDialog::Accepted or Rejected.
#pragma once

#include <QButtonGroup>
#include <QDialog>
#include <QGroupBox>
#include <QStringList>

#include "csv/csv_file.h"
#include "file_format.h"

class QCheckBox;
class QFrame;
class QPushButton;
class QVBoxLayout;

// A captioned group of radio buttons in one column, read and set by item index.
class RadioGroup : public QGroupBox {
    Q_OBJECT
public:
    RadioGroup(const QString& caption, const QStringList& items, QWidget* parent);
    int itemIndex() const;
    void setItemIndex(int index);  // -1 or out of range selects nothing
    QList<QAbstractButton*> items() const { return group_.buttons(); }

private:
    QButtonGroup group_;
};

// What both dialogs share: the encoding group (SJIS, JIS, EUC, UTF8, by item index), the
// separator group (comma, tab) and the buttons, OK on Enter, Cancel on Esc and the close box
// (QDialog's own reject).
class FormatDialog : public QDialog {
    Q_OBJECT
public:
    // Shows the dialog modally, centred over `owner`; returns QDialog::Accepted or Rejected.
    int showModalOver(QWidget* owner);

    int encodingIndex() const { return encoding_->itemIndex(); }
    void setEncodingIndex(int index) { encoding_->setItemIndex(index); }
    int separatorIndex() const { return separator_->itemIndex(); }
    void setSeparatorIndex(int index) { separator_->setItemIndex(index); }
    // The separator chosen: tab for the second item, comma otherwise.
    char16_t separator() const;

protected:
    FormatDialog(QWidget* parent, const QString& title, const QStringList& encodings = EncodingItems());

    RadioGroup* encodingGroup() const { return encoding_; }
    RadioGroup* separatorGroup() const { return separator_; }
    // The column of choices inside the frame, top to bottom.
    QVBoxLayout* choices() const { return choices_; }

private:
    QFrame* frame_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
    RadioGroup* encoding_ = nullptr;
    RadioGroup* separator_ = nullptr;
    QVBoxLayout* choices_ = nullptr;
};

class LoadFormatDialog : public FormatDialog {
    Q_OBJECT
public:
    explicit LoadFormatDialog(QWidget* parent = nullptr);
};

// Besides the encoding (UTF-16LE and UTF-16BE too) and the separator: the UTF-8 mark (UTF-16
// always has its own), the line end, quoting, and whether every row is padded to the widest.
class SaveFormatDialog : public FormatDialog {
    Q_OBJECT
public:
    explicit SaveFormatDialog(QWidget* parent = nullptr);

    bool quoteAll() const;
    void setQuoteAll(bool quote);
    // Shows every choice as `form` has it (the form a file was read in, or a new document's).
    void setForm(const kiv::FileForm& form);
    // `form` with the choices made: encoding, mark, line end, ragged rows; the rest as it was.
    kiv::FileForm chosenForm(kiv::FileForm form) const;

private:
    void showMarkChoice();

    QCheckBox* quoteAll_ = nullptr;
    QCheckBox* byteOrderMark_ = nullptr;
    bool utf8Mark_ = false;  // the check box's UTF-8 choice, while a UTF-16 one shows it fixed
    RadioGroup* lineEnd_ = nullptr;
    QCheckBox* padRows_ = nullptr;
};

// Centres a top-level widget of `size` over `owner`, kept inside the work area at top and left.
QPoint CentredOver(QWidget* owner, QSize size);
