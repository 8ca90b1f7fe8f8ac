// Qt's strings and the core's text hold the same UTF-16 code units: each way is a copy or a
// view, never a conversion.
#pragma once

#include <QString>

#include <cstddef>
#include <string_view>

#include "document/cell_text.h"

inline QString ToQString(std::u16string_view s) {
    return QString(reinterpret_cast<const QChar*>(s.data()), static_cast<qsizetype>(s.size()));
}

// A cell kept one byte a character is Latin-1, as Qt reads it.
inline QString ToQString(kiv::CellText s) {
    if (!s.narrow()) return ToQString(s.units());
    return QString::fromLatin1(reinterpret_cast<const char*>(s.bytes()), static_cast<qsizetype>(s.size()));
}

// Valid while `s` is alive and unchanged.
inline std::u16string_view U16View(const QString& s) {
    return {reinterpret_cast<const char16_t*>(s.utf16()), static_cast<std::size_t>(s.size())};
}
