// Conversions between the UTF-16 text of cells and the UTF-8 of paths, messages and the
// command line. An unpaired surrogate becomes U+FFFD; invalid UTF-8 bytes become U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace kiv {

std::string toUtf8(std::u16string_view text);
std::u16string fromUtf8(std::string_view text);

}  // namespace kiv
