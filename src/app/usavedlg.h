// The save-format dialog: encoding, separator and whether every field is quoted.
#pragma once

#include "okcancl.h"

class QCheckBox;

class TF_SaveType : public FormatDialog {
    Q_OBJECT
public:
    explicit TF_SaveType(QWidget* parent = nullptr);

    QCheckBox* cb_quote = nullptr;
};
