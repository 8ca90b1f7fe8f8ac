/*
 * Builds the modeless replace dialog and turns its fields into kiv::ReplaceOptions. The buttons
 * only emit findNext, replaceOne and replaceAll. Whoever listens reads options() and
 * selectionOnly() when a signal arrives, since the selection-only box is not part of
 * ReplaceOptions. Cancel hides the dialog rather than closing it, so the texts and options are
 * still there the next time it is shown.
 */
#include "app/replace_dialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "u16_text.h"

ReplaceDialog::ReplaceDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint) {
    setObjectName("ReplaceDlg");
    setWindowTitle(QStringLiteral("置換"));
    // Modeless, so the other windows keep taking input while the dialog stays open.
    setModal(false);

    auto* findLabel = new QLabel(QStringLiteral("検索する文字列(&N):"), this);
    find_ = new QLineEdit(this);
    find_->setObjectName("ReplaceFindText");
    // With a buddy set, the label's Alt mnemonic moves the focus into the edit.
    findLabel->setBuddy(find_);
    auto* withLabel = new QLabel(QStringLiteral("置換後の文字列(&P):"), this);
    with_ = new QLineEdit(this);
    with_->setObjectName("ReplaceWithText");
    withLabel->setBuddy(with_);

    ignoreCase_ = new QCheckBox(QStringLiteral("英大文字と小文字・全角と半角を区別しない(&I)"), this);
    ignoreCase_->setObjectName("ReplaceIgnoreCase");
    ignoreCase_->setChecked(true);
    wholeCell_ = new QCheckBox(QStringLiteral("セル全体が一致(&O)"), this);
    wholeCell_->setObjectName("ReplaceWholeCell");
    regex_ = new QCheckBox(QStringLiteral("正規表現(&E)"), this);
    regex_->setObjectName("ReplaceRegex");
    selection_ = new QCheckBox(QStringLiteral("選択範囲のみ(&L)"), this);
    selection_->setObjectName("ReplaceSelectionOnly");

    findNext_ = new QPushButton(QStringLiteral("次を検索(&F)"), this);
    findNext_->setObjectName("ReplaceFindNext");
    replace_ = new QPushButton(QStringLiteral("置換(&R)"), this);
    replace_->setObjectName("ReplaceOne");
    replaceAll_ = new QPushButton(QStringLiteral("すべて置換(&A)"), this);
    replaceAll_->setObjectName("ReplaceAll");
    auto* cancel = new QPushButton(QStringLiteral("キャンセル"), this);
    cancel->setObjectName("ReplaceCancel");
    // Enter finds the next match wherever the focus is in the dialog.
    for (QPushButton* b : {findNext_, replace_, replaceAll_, cancel}) b->setAutoDefault(false);
    findNext_->setDefault(true);

    auto* grid = new QGridLayout(this);
    grid->addWidget(findLabel, 0, 0);
    grid->addWidget(find_, 0, 1);
    grid->addWidget(withLabel, 1, 0);
    grid->addWidget(with_, 1, 1);
    auto* options = new QVBoxLayout;
    for (QCheckBox* box : {ignoreCase_, wholeCell_, regex_, selection_}) options->addWidget(box);
    options->addStretch(1);
    // Labels sit in column 0 and edits in column 1, with the options across both in row 2. The
    // buttons fill column 2 over rows 0 to 2. Only column 1 stretches, so widening the dialog
    // widens the edits.
    grid->addLayout(options, 2, 0, 1, 2);
    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {findNext_, replace_, replaceAll_, cancel}) buttons->addWidget(b);
    buttons->addStretch(1);
    grid->addLayout(buttons, 0, 2, 3, 1);
    grid->setColumnStretch(1, 1);

    connect(findNext_, &QPushButton::clicked, this, &ReplaceDialog::findNext);
    connect(replace_, &QPushButton::clicked, this, &ReplaceDialog::replaceOne);
    connect(replaceAll_, &QPushButton::clicked, this, &ReplaceDialog::replaceAll);
    connect(cancel, &QPushButton::clicked, this, &QDialog::hide);
}

kiv::ReplaceOptions ReplaceDialog::options() const {
    kiv::ReplaceOptions o;
    // The texts are copied into std::u16string, so the options stay valid after the edits change;
    // selection_ is left out and read through selectionOnly().
    o.text = std::u16string(U16View(find_->text()));
    o.with = std::u16string(U16View(with_->text()));
    o.ignoreCaseAndWidth = ignoreCase_->isChecked();
    o.wholeCell = wholeCell_->isChecked();
    o.regex = regex_->isChecked();
    return o;
}

void ReplaceDialog::setFindText(const QString& text) { find_->setText(text); }
void ReplaceDialog::setReplaceText(const QString& text) { with_->setText(text); }
bool ReplaceDialog::selectionOnly() const { return selection_->isChecked(); }
void ReplaceDialog::setSelectionOnly(bool on) { selection_->setChecked(on); }
