// The find-key mapping into a caller's buffer, so the search maps cell after cell without
// allocating. Private to find/.
#pragma once

#include <cstddef>
#include <string_view>

namespace kiv::find_detail {

// Writes the find key of `text` to `out`, which must hold text.size() units (a key is never
// longer than its text), and returns its length.
std::size_t MapFindKey(std::u16string_view text, char16_t* out);

}  // namespace kiv::find_detail
