// The load-format dialog TF_LoadType and what it shares with the save-format dialog: a radio
// group with an item index, and a fixed-size OK/Cancel dialog that returns 1 or 2.
#pragma once

#include <QButtonGroup>
#include <QDialog>
#include <QGroupBox>
#include <QStringList>

class QFrame;
class QPushButton;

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

inline constexpr int kResultOk = 1;
inline constexpr int kResultCancel = 2;

// Encoding and separator choice with OK (result 1, Enter) and Cancel (result 2, Esc, close box).
class FormatDialog : public QDialog {
    Q_OBJECT
public:
    // Shows the dialog modally, centred over `owner`; returns 1 or 2.
    int showModalOver(QWidget* owner);
    void reject() override;  // Esc and the close box give result 2

    QFrame* Bevel1 = nullptr;
    QPushButton* OKBtn = nullptr;
    QPushButton* CancelBtn = nullptr;
    RadioGroup* rg_enc = nullptr;
    RadioGroup* rg_sep = nullptr;

protected:
    FormatDialog(QWidget* parent, const QString& title, QSize clientSize, int bevelHeight);
};

class TF_LoadType : public FormatDialog {
    Q_OBJECT
public:
    explicit TF_LoadType(QWidget* parent = nullptr);
};

// Centres a top-level widget of `size` over `owner`, kept inside the work area at top and left.
QPoint CentredOver(QWidget* owner, QSize size);
