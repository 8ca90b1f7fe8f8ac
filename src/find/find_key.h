// The find-key mapping into a caller's buffer, so the search maps cell after cell without
// allocating. Private to find/.
#pragma once

#include <cstddef>
#include <string_view>

namespace kiv::find_detail {

// Writes the find key of `text` to `out`, which must hold text.size() units (a key is never
// longer than its text), and returns its length.
std::size_t MapFindKey(std::u16string_view text, char16_t* out);
// The same, and origins[k] is where in `text` the units that key unit k stands for begin
// (a key unit may stand for two: ｶﾞ is one key unit), so that a match in the key can be
// mapped back to the characters it covers.
std::size_t MapFindKey(std::u16string_view text, char16_t* out, std::size_t* origins);

}  // namespace kiv::find_detail
