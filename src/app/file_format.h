// The format a file was read or written in, as one value: its encoding, the byte-order mark
// that decided the read (if one did), the separator, and the mark and line end it has.
#pragma once

#include <QString>

#include "csv/csv_file.h"
#include "encoding/text_encoding.h"

struct FileFormat {
    kiv::TextEncoding encoding = kiv::TextEncoding::SJIS;
    // A UTF-16 or UTF-32 mark's encoding ("UTF-16LE", ...), which decides the read whatever is
    // chosen; nullptr where no such mark did.
    const char* markName = nullptr;
    char16_t separator = u',';
    // What a read found or a save wrote; a format only chosen has none of it yet.
    bool byteOrderMark = false;
    kiv::LineEnd lineEnd = kiv::LineEnd::CRLF;

    int encodingIndex() const { return static_cast<int>(encoding); }
};

// The format of a file read or written in `form`.
FileFormat FormatOf(const kiv::FileForm& form, char16_t separator, const char* markName = nullptr);

// "Shift_JIS (932)・カンマ・CRLF", "UTF-8 BOM付き (65001)・タブ・LF", "UTF-16LE・タブ・CRLF": the
// encoding's common name and code page (or the mark's encoding), the format dialogs' word for
// the separator, and the line end.
QString FormatText(const FileFormat& format);
