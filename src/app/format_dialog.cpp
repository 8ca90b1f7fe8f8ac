/*
 * Builds the load and save format dialogs. RadioGroup turns a list of captions into one column of
 * exclusive radio buttons numbered from 0, and FormatDialog lays an encoding group and a separator
 * group in a framed column beside OK and Cancel. SaveFormatDialog adds more controls to that
 * column through choices() and rethreads the tab chain around them. Each subclass activates its
 * layout in its constructor, so the fixed size is known before showModalOver centres the dialog
 * with CentredOver and runs it. The save dialog keeps the UTF-8 byte-order-mark choice in
 * utf8Mark_, so passing through another encoding and back restores it.
 */
#include "format_dialog.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFont>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>

#include "prompts.h"

RadioGroup::RadioGroup(const QString& caption, const QStringList& items, QWidget* parent)
    : QGroupBox(caption, parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 2, 8, 2);
    layout->setSpacing(0);
    // Ids follow list order from 0, so an item's index is its place in `items`.
    int id = 0;
    for (const QString& text : items) {
        auto* button = new QRadioButton(text, this);
        group_.addButton(button, id++);
        layout->addWidget(button);
    }
    // Every group starts on its first item; an empty list leaves nothing checked.
    setItemIndex(0);
}

// checkedId gives -1 while no button is checked.
int RadioGroup::itemIndex() const { return group_.checkedId(); }

void RadioGroup::setItemIndex(int index) {
    if (QAbstractButton* b = group_.button(index)) {
        b->setChecked(true);
    } else if (QAbstractButton* checked = group_.checkedButton()) {
        // An exclusive group won't let its checked button be turned off, so exclusivity is lifted
        // for the uncheck and then restored; setItemIndex(-1) on a group showing item 2 leaves
        // none checked.
        group_.setExclusive(false);
        checked->setChecked(false);
        group_.setExclusive(true);
    }
    // The keyboard reaches the group at its checked item, where the arrows move the choice:
    // the toolkit leaves the tab stop on the item last focused, from which they move only the
    // focus frame.
    QAbstractButton* checked = group_.checkedButton();
    for (QAbstractButton* b : group_.buttons()) {
        const Qt::FocusPolicy policy = b->focusPolicy();
        // With nothing checked, every button keeps its tab stop, so the group can still be reached
        // by keyboard.
        b->setFocusPolicy(checked == nullptr || b == checked ? Qt::FocusPolicy(policy | Qt::TabFocus)
                                                             : Qt::FocusPolicy(policy & ~Qt::TabFocus));
    }
    auto* focused = qobject_cast<QAbstractButton*>(window()->focusWidget());
    // Focus moves only when it already sits on another button of this group (id -1 means a button
    // outside it), as after setForm changes a choice under the user's focus; focus elsewhere in
    // the dialog is left alone.
    if (checked != nullptr && focused != nullptr && focused != checked && group_.id(focused) != -1) checked->setFocus();
}

FormatDialog::FormatDialog(QWidget* parent, const QString& title, const QStringList& encodings)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint) {
    setWindowTitle(title);
    setSizeGripEnabled(false);

    frame_ = new QFrame(this);
    frame_->setObjectName("Bevel1");
    frame_->setFrameStyle(QFrame::Box | QFrame::Sunken);

    ok_ = new QPushButton(QStringLiteral("OK"), this);
    ok_->setObjectName("OKBtn");
    // As the default button, OK is pressed by Enter.
    ok_->setDefault(true);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);

    cancel_ = new QPushButton(QStringLiteral("キャンセル"), this);
    cancel_->setObjectName("CancelBtn");
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

    encoding_ = new RadioGroup(QStringLiteral("文字エンコーディング"), encodings, this);
    encoding_->setObjectName("rg_enc");

    separator_ = new RadioGroup(QStringLiteral("区切り文字"), SeparatorItems(), this);
    separator_->setObjectName("rg_sep");

    // Laid out rather than placed, so that the captions fit at any font size; the dialog takes
    // the size its parts need and keeps it. The choices lie over the frame, in its cell.
    choices_ = new QVBoxLayout;
    choices_->setContentsMargins(16, 8, 16, 8);
    choices_->setSpacing(6);
    choices_->addWidget(encoding_);
    choices_->addWidget(separator_);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    buttons->addStretch(1);
    auto* layout = new QGridLayout(this);
    // The dialog takes the layout's size hint and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setHorizontalSpacing(10);
    layout->addWidget(frame_, 0, 0);
    // The frame and the choices share cell 0,0, so the frame is drawn behind them; the margins of
    // choices_ keep the groups inside its border.
    layout->addLayout(choices_, 0, 0);
    layout->addLayout(buttons, 0, 1);

    setTabOrder(ok_, cancel_);
    setTabOrder(cancel_, encoding_);
    setTabOrder(encoding_, separator_);
}

// Any index but 1, including -1 when nothing is checked, gives a comma.
char16_t FormatDialog::separator() const { return separator_->itemIndex() == 1 ? u'\t' : u','; }

int FormatDialog::showModalOver(QWidget* owner) {
    // Uses the frame size, which is right only once the layout has been activated, as both
    // subclass constructors do.
    if (owner) move(CentredOver(owner, frameGeometry().size()));
    ok_->setFocus();
    return prompts().execDialog(*this);
}

QPoint CentredOver(QWidget* owner, QSize size) {
    const QRect over = owner->frameGeometry();
    // For an owner whose frame spans x 100 to 500 (centre 300) and a dialog 200 wide, the left
    // edge is 300 - 100 = 200.
    QPoint topLeft(over.center().x() - size.width() / 2, over.center().y() - size.height() / 2);
    if (QScreen* screen = owner->screen()) {
        const QRect work = screen->availableGeometry();
        // Only the left and top edges are held inside the work area; near the right or bottom the
        // dialog may extend past it.
        topLeft.setX(std::max(topLeft.x(), work.left()));
        topLeft.setY(std::max(topLeft.y(), work.top()));
    }
    return topLeft;
}

LoadFormatDialog::LoadFormatDialog(QWidget* parent)
    : FormatDialog(parent, QStringLiteral("ファイル形式確認")) {
    setObjectName("F_LoadType");
    layout()->activate();  // fixes the size now: the dialog is placed before it first shows
}

SaveFormatDialog::SaveFormatDialog(QWidget* parent)
    : FormatDialog(parent, QStringLiteral("保存形式"), SaveEncodingItems()) {
    setObjectName("F_SaveType");

    byteOrderMark_ = new QCheckBox(QStringLiteral("BOM を付ける"), this);
    byteOrderMark_->setObjectName("cb_bom");
    choices()->insertWidget(1, byteOrderMark_);  // under the encodings it belongs to

    lineEnd_ = new RadioGroup(QStringLiteral("改行"), LineEndItems(), this);
    lineEnd_->setObjectName("rg_eol");
    choices()->addWidget(lineEnd_);

    quoteAll_ = new QCheckBox(QStringLiteral("ダブルクォートでくくる"), this);
    quoteAll_->setObjectName("cb_quote");
    choices()->addWidget(quoteAll_);

    padRows_ = new QCheckBox(QStringLiteral("列数をそろえる"), this);
    padRows_->setObjectName("cb_pad");
    // Padding is on by default, so chosenForm reports ragged as false unless the user unchecks it.
    padRows_->setChecked(true);
    choices()->addWidget(padRows_);

    // A group's place in the chain is that of its last button.
    setTabOrder(encodingGroup()->items().last(), byteOrderMark_);
    setTabOrder(byteOrderMark_, separatorGroup()->items().first());
    setTabOrder(separatorGroup()->items().last(), lineEnd_->items().first());
    setTabOrder(lineEnd_->items().last(), quoteAll_);
    setTabOrder(quoteAll_, padRows_);

    // The mark is a choice in UTF-8 only: UTF-16 is always written with its own, the code pages
    // never with one.
    for (QAbstractButton* b : encodingGroup()->items())
        connect(b, &QAbstractButton::toggled, this, [this](bool on) {
            if (on) showMarkChoice();
        });
    connect(byteOrderMark_, &QCheckBox::toggled, this, [this](bool on) {
        // Only a change the user can make is remembered: showMarkChoice disables the box before
        // checking it for UTF-16, so that forced check never overwrites utf8Mark_.
        if (byteOrderMark_->isEnabled()) utf8Mark_ = on;
    });
    showMarkChoice();
    layout()->activate();  // fixes the size now: the dialog is placed before it first shows
}

void SaveFormatDialog::showMarkChoice() {
    const int index = encodingIndex();
    const auto encoding = kiv::TextEncodingFromIndex(index);
    // With no encoding checked (index -1) the box ends up disabled and unchecked.
    const bool utf8 = index >= 0 && encoding == kiv::TextEncoding::UTF8;
    const bool utf16 = index >= 0 && (encoding == kiv::TextEncoding::UTF16LE || encoding == kiv::TextEncoding::UTF16BE);
    byteOrderMark_->setEnabled(utf8);
    // UTF-16LE gives a disabled, checked box; a code page a disabled, unchecked one; UTF-8 an
    // enabled box with the remembered choice.
    byteOrderMark_->setChecked(utf16 || (utf8 && utf8Mark_));
}

bool SaveFormatDialog::quoteAll() const { return quoteAll_->isChecked(); }

void SaveFormatDialog::setQuoteAll(bool quote) { quoteAll_->setChecked(quote); }

void SaveFormatDialog::setForm(const kiv::FileForm& form) {
    // Set before the encoding is selected, because that selection toggles a button and runs
    // showMarkChoice, which reads utf8Mark_.
    utf8Mark_ = form.encoding == kiv::TextEncoding::UTF8 && form.byteOrderMark;
    // The enum value is used as the item index; a value beyond the list checks nothing.
    setEncodingIndex(static_cast<int>(form.encoding));
    // Called again because an unchanged encoding toggles no button.
    showMarkChoice();
    lineEnd_->setItemIndex(static_cast<int>(form.lineEnd));
    // The check box means the opposite of `ragged`.
    padRows_->setChecked(!form.ragged);
}

// `form` is taken by value; the separator and quoting are left as it had them, and separator() and
// quoteAll() report those choices.
kiv::FileForm SaveFormatDialog::chosenForm(kiv::FileForm form) const {
    form.encoding = kiv::TextEncodingFromIndex(encodingIndex());
    form.byteOrderMark = byteOrderMark_->isChecked();
    form.lineEnd = static_cast<kiv::LineEnd>(lineEnd_->itemIndex());
    form.ragged = !padRows_->isChecked();
    return form;
}
