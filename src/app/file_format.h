// The format a file was read or written in, as one value: its encoding, the byte-order mark
// that decided the read (if one did), and the separator.
#pragma once

#include <QString>

#include "encoding/text_encoding.h"

struct FileFormat {
    kiv::TextEncoding encoding = kiv::TextEncoding::SJIS;
    // A UTF-16 or UTF-32 mark's encoding ("UTF-16LE", ...), which decides the read whatever is
    // chosen; nullptr where no such mark did.
    const char* markName = nullptr;
    char16_t separator = u',';

    int encodingIndex() const { return static_cast<int>(encoding); }
};

// "Shift_JIS (932)・カンマ": the encoding's common name and code page (or the mark's encoding),
// and the format dialogs' word for the separator.
QString FormatText(const FileFormat& format);
