/*
 * Builds the fixed-layout format dialogs and the radio column they use. RadioGroup numbers its
 * buttons in list order from 0 and starts with the first one checked. FormatDialog places a frame,
 * OK, Cancel and the encoding and separator groups at fixed pixel positions, and every way out
 * ends with result 1 or 2. showModalOver centres the dialog with CentredOver and runs it through
 * prompts(), so a test's Prompts can answer instead of the user.
 */
#include "okcancl.h"

#include <QAbstractButton>
#include <QFrame>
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
    int id = 0;
    for (const QString& text : items) {
        auto* button = new QRadioButton(text, this);
        // Ids follow list order, so the fourth encoding item, UTF8, gets id 3; itemIndex returns
        // -1 once nothing is checked.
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
        // An exclusive group will not uncheck its checked button, so exclusivity is lifted just
        // long enough to clear it.
        group_.setExclusive(false);
        checked->setChecked(false);
        group_.setExclusive(true);
    }
}

FormatDialog::FormatDialog(QWidget* parent, const QString& title, QSize clientSize, int bevelHeight)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint) {
    setWindowTitle(title);
    setFixedSize(clientSize);
    setSizeGripEnabled(false);

    Bevel1 = new QFrame(this);
    Bevel1->setObjectName("Bevel1");
    Bevel1->setFrameStyle(QFrame::Box | QFrame::Sunken);
    Bevel1->setGeometry(8, 8, 281, bevelHeight);

    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName("OKBtn");
    OKBtn->setGeometry(300, 8, 75, 25);
    OKBtn->setDefault(true);
    // The results are 1 and 2, not QDialog's Accepted and Rejected (1 and 0), so both Cancel and
    // reject() give 2.
    connect(OKBtn, &QPushButton::clicked, this, [this] { done(kResultOk); });

    CancelBtn = new QPushButton(QStringLiteral("キャンセル"), this);
    CancelBtn->setObjectName("CancelBtn");
    CancelBtn->setGeometry(300, 38, 75, 25);
    connect(CancelBtn, &QPushButton::clicked, this, [this] { done(kResultCancel); });

    rg_enc = new RadioGroup(QStringLiteral("文字エンコーディング"),
                            {QStringLiteral("SJIS"), QStringLiteral("JIS"), QStringLiteral("EUC"),
                             QStringLiteral("UTF8")},
                            this);
    rg_enc->setObjectName("rg_enc");
    rg_enc->setGeometry(24, 15, 185, 105);

    rg_sep = new RadioGroup(QStringLiteral("区切り文字"),
                            {QStringLiteral("カンマ"), QStringLiteral("タブ")}, this);
    rg_sep->setObjectName("rg_sep");
    rg_sep->setGeometry(24, 126, 185, 67);

    setTabOrder(OKBtn, CancelBtn);
    setTabOrder(CancelBtn, rg_enc);
    setTabOrder(rg_enc, rg_sep);
}

void FormatDialog::reject() { done(kResultCancel); }

int FormatDialog::showModalOver(QWidget* owner) {
    if (owner) move(CentredOver(owner, frameGeometry().size()));
    OKBtn->setFocus();
    return prompts().execDialog(*this);
}

QPoint CentredOver(QWidget* owner, QSize size) {
    const QRect over = owner->frameGeometry();
    // An owner frame centred on (500, 400) puts a 384×211 dialog at (308, 295). Only the left and
    // top edges are clamped to the work area.
    QPoint topLeft(over.center().x() - size.width() / 2, over.center().y() - size.height() / 2);
    if (QScreen* screen = owner->screen()) {
        const QRect work = screen->availableGeometry();
        topLeft.setX(std::max(topLeft.x(), work.left()));
        topLeft.setY(std::max(topLeft.y(), work.top()));
    }
    return topLeft;
}

TF_LoadType::TF_LoadType(QWidget* parent)
    : FormatDialog(parent, QStringLiteral("ファイル形式確認"), QSize(384, 211), 193) {
    setObjectName("F_LoadType");
}
