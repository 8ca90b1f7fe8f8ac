/*
 * Builds the save-format dialog on FormatDialog, adding a checkbox near the bottom of its 400×237
 * area that asks for every field to be double-quoted.
 */
#include "usavedlg.h"

#include <QCheckBox>
#include <QFont>

TF_SaveType::TF_SaveType(QWidget* parent)
    : FormatDialog(parent, QStringLiteral("F_SaveType"), QSize(400, 237), 217) {
    setObjectName("F_SaveType");
    QFont f = font();
    f.setPixelSize(11);
    setFont(f);  // the family follows the application's Tahoma substitute

    cb_quote = new QCheckBox(QStringLiteral("ダブルクォートでくくる"), this);
    cb_quote->setObjectName("cb_quote");
    cb_quote->setGeometry(24, 199, 185, 17);
    // Tab order puts the checkbox straight after rg_sep.
    setTabOrder(rg_sep, cb_quote);
}
