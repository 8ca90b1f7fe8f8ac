#include "format_dialog.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFont>
#include <QFrame>
#include <QGuiApplication>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>

#include "prompts.h"

QStringList EncodingItems() {
    return {QStringLiteral("SJIS"), QStringLiteral("JIS"), QStringLiteral("EUC"), QStringLiteral("UTF8")};
}

QStringList SeparatorItems() { return {QStringLiteral("カンマ"), QStringLiteral("タブ")}; }

RadioGroup::RadioGroup(const QString& caption, const QStringList& items, QWidget* parent)
    : QGroupBox(caption, parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 2, 8, 2);
    layout->setSpacing(0);
    int id = 0;
    for (const QString& text : items) {
        auto* button = new QRadioButton(text, this);
        group_.addButton(button, id++);
        layout->addWidget(button);
    }
    setItemIndex(0);
}

int RadioGroup::itemIndex() const { return group_.checkedId(); }

void RadioGroup::setItemIndex(int index) {
    if (QAbstractButton* b = group_.button(index)) {
        b->setChecked(true);
    } else if (QAbstractButton* checked = group_.checkedButton()) {
        group_.setExclusive(false);
        checked->setChecked(false);
        group_.setExclusive(true);
    }
}

FormatDialog::FormatDialog(QWidget* parent, const QString& title, QSize clientSize, int frameHeight)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint) {
    setWindowTitle(title);
    setFixedSize(clientSize);
    setSizeGripEnabled(false);

    frame_ = new QFrame(this);
    frame_->setObjectName("Bevel1");
    frame_->setFrameStyle(QFrame::Box | QFrame::Sunken);
    frame_->setGeometry(8, 8, 281, frameHeight);

    ok_ = new QPushButton(QStringLiteral("OK"), this);
    ok_->setObjectName("OKBtn");
    ok_->setGeometry(300, 8, 75, 25);
    ok_->setDefault(true);
    connect(ok_, &QPushButton::clicked, this, [this] { done(kResultOk); });

    cancel_ = new QPushButton(QStringLiteral("キャンセル"), this);
    cancel_->setObjectName("CancelBtn");
    cancel_->setGeometry(300, 38, 75, 25);
    connect(cancel_, &QPushButton::clicked, this, [this] { done(kResultCancel); });

    encoding_ = new RadioGroup(QStringLiteral("文字エンコーディング"), EncodingItems(), this);
    encoding_->setObjectName("rg_enc");
    encoding_->setGeometry(24, 15, 185, 105);

    separator_ = new RadioGroup(QStringLiteral("区切り文字"), SeparatorItems(), this);
    separator_->setObjectName("rg_sep");
    separator_->setGeometry(24, 126, 185, 67);

    setTabOrder(ok_, cancel_);
    setTabOrder(cancel_, encoding_);
    setTabOrder(encoding_, separator_);
}

// Esc and the close box cancel as the Cancel button does.
void FormatDialog::reject() { done(kResultCancel); }

char16_t FormatDialog::separator() const { return separator_->itemIndex() == 1 ? u'\t' : u','; }

int FormatDialog::showModalOver(QWidget* owner) {
    if (owner) move(CentredOver(owner, frameGeometry().size()));
    ok_->setFocus();
    return prompts().execDialog(*this);
}

QPoint CentredOver(QWidget* owner, QSize size) {
    const QRect over = owner->frameGeometry();
    QPoint topLeft(over.center().x() - size.width() / 2, over.center().y() - size.height() / 2);
    if (QScreen* screen = owner->screen()) {
        const QRect work = screen->availableGeometry();
        topLeft.setX(std::max(topLeft.x(), work.left()));
        topLeft.setY(std::max(topLeft.y(), work.top()));
    }
    return topLeft;
}

LoadFormatDialog::LoadFormatDialog(QWidget* parent)
    : FormatDialog(parent, QStringLiteral("ファイル形式確認"), QSize(384, 211), 193) {
    setObjectName("F_LoadType");
}

SaveFormatDialog::SaveFormatDialog(QWidget* parent)
    : FormatDialog(parent, QStringLiteral("F_SaveType"), QSize(400, 237), 217) {
    setObjectName("F_SaveType");

    quoteAll_ = new QCheckBox(QStringLiteral("ダブルクォートでくくる"), this);
    quoteAll_->setObjectName("cb_quote");
    quoteAll_->setGeometry(24, 199, 185, 17);
    setTabOrder(separatorGroup(), quoteAll_);
}

bool SaveFormatDialog::quoteAll() const { return quoteAll_->isChecked(); }

void SaveFormatDialog::setQuoteAll(bool quote) { quoteAll_->setChecked(quote); }
