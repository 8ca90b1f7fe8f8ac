// The format a file is read in, as one value: its encoding, the byte-order mark that decided
// the read (if one did), and the separator.
#pragma once

#include <QString>
#include <QStringList>

#include "csv/csv_file.h"
#include "encoding/text_encoding.h"

struct FileFormat {
    kiv::TextEncoding encoding = kiv::TextEncoding::SJIS;
    // A UTF-16 or UTF-32 mark's encoding ("UTF-16LE", ...), which decides the read whatever is
    // chosen; nullptr where no such mark did.
    const char* markName = nullptr;
    char16_t separator = u',';

    int encodingIndex() const { return static_cast<int>(encoding); }
};

// The items of the format dialogs' encoding group, by TextEncoding number: the four a file is
// read in (their names as kiv knows them), and the six a save writes (UTF-16 after them). The
// separator group's: comma, tab. The status bar names a separator with the same word.
QStringList EncodingItems();
QStringList SaveEncodingItems();
QStringList SeparatorItems();
// The line ends a save can write, in the order of kiv::LineEnd.
QStringList LineEndItems();

// "Shift_JIS (932)・カンマ・CRLF", "UTF-8 BOM付き (65001)・タブ・LF", "UTF-16LE・タブ・CRLF": the
// encoding's common name and code page, the format dialogs' word for the separator, and the
// line end of a file read or written in `form`. A UTF-32 mark (`markName`), which a read
// takes as UTF-8 with a mark, is named as itself.
QString FormatText(const kiv::FileForm& form, char16_t separator, const char* markName = nullptr);

// The status bar's word on the undefined bytes a read took for U+FFFD; empty when none.
QString SubstitutionsText(const kiv::Substitutions& s);
