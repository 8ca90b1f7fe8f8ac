/*
 * Builds the modeless find dialog: a text line, an up/down direction group, find-next and cancel.
 * Find-next emits find(); cancel only hides the dialog, so its text and direction are still there
 * the next time it shows. The accessors read and set the widgets directly, and the object names
 * let the widgets be looked up by name.
 */
#include "find_dialog.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

FindDialog::FindDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::CustomizeWindowHint) {
    setObjectName("FindDlg");
    setWindowTitle(QStringLiteral("検索"));
    // Being modeless, the dialog leaves the grid usable while it is open.
    setModal(false);

    auto* label = new QLabel(QStringLiteral("検索する文字列(&N):"), this);
    text_ = new QLineEdit(this);
    text_->setObjectName("FindText");
    // The buddy lets the label's &N mnemonic move the focus into the text line.
    label->setBuddy(text_);

    auto* direction = new QGroupBox(QStringLiteral("検索する方向"), this);
    up_ = new QRadioButton(QStringLiteral("上へ(&U)"), direction);
    up_->setObjectName("FindUp");
    down_ = new QRadioButton(QStringLiteral("下へ(&D)"), direction);
    down_->setObjectName("FindDown");
    // Both radio buttons share the group box, so they are exclusive: checking one unchecks the
    // other.
    down_->setChecked(true);
    auto* dirLayout = new QHBoxLayout(direction);
    dirLayout->addWidget(up_);
    dirLayout->addWidget(down_);

    findNext_ = new QPushButton(QStringLiteral("次を検索(&F)"), this);
    findNext_->setObjectName("FindNext");
    // As the default button, find-next is pressed by Enter.
    findNext_->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("キャンセル"), this);
    cancel->setObjectName("FindCancel");
    // Enter finds the next hit wherever the focus is in the dialog.
    cancel->setAutoDefault(false);

    // Row 0 holds label, text and find-next; row 1 puts the direction under the text and cancel
    // under find-next.
    auto* grid = new QGridLayout(this);
    grid->addWidget(label, 0, 0);
    grid->addWidget(text_, 0, 1);
    grid->addWidget(findNext_, 0, 2);
    grid->addWidget(direction, 1, 1);
    grid->addWidget(cancel, 1, 2, Qt::AlignTop);

    connect(findNext_, &QPushButton::clicked, this, &FindDialog::find);
    // Hiding keeps the dialog and its state; it is not deleted.
    connect(cancel, &QPushButton::clicked, this, &QDialog::hide);
}

QString FindDialog::findText() const { return text_->text(); }
void FindDialog::setFindText(const QString& text) { text_->setText(text); }
bool FindDialog::down() const { return down_->isChecked(); }
// setDown(false) checks up, and the group's exclusivity clears down.
void FindDialog::setDown(bool down) { (down ? down_ : up_)->setChecked(true); }
