// Find: the find key of a text (ASCII case and half-width/full-width folded) and one search
// step over the data cells of a document, column by column with wrap-around.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/progress.h"
#include "document/document.h"

namespace kiv {

// Every character that has a full-width form becomes that form; the relations come from the
// Unicode data ICU ships (wide and narrow compatibility decompositions):
//  - a character that a wide decomposition names becomes the wide character (A -> Ａ,
//    space -> U+3000, ¥ -> ￥);
//  - a character with a narrow decomposition becomes what it names (ｱ -> ア, ｡ -> 。, and the
//    half-width Hangul letters and symbols FFA0..FFEE likewise);
//  - a half-width katakana letter followed by the half-width voiced or semi-voiced sound mark
//    (U+FF9E, U+FF9F) becomes the one precomposed letter when Unicode has it (ｶﾞ -> ガ,
//    ﾊﾟ -> パ, ｳﾞ -> ヴ); a mark that does not combine becomes the spacing full-width mark
//    U+309B or U+309C (ｲﾞ -> イ゛), never a combining mark.
// Everything else, surrogates included, is unchanged. Texts of any length are mapped whole.
std::u16string ToFullWidth(std::u16string_view text);

// The form in which search text and cells are compared: a-z become A-Z, then ToFullWidth.
// Full-width lower-case letters keep their case.
std::u16string NormalizeForFind(std::u16string_view text);

// One search step from the document's current cell, forwards (`down`) or backwards, wrapping
// at the ends. The start cell itself is never tested; an empty text never matches. On a hit
// the current cell moves there (column, then row) and the hit (col, row) is returned;
// otherwise nothing moves. `progress` hears of the cells tested, out of all data cells.
std::optional<std::pair<int, int>> FindStep(Document& doc, std::u16string_view text, bool down,
                                            const Progress& progress = {});

}  // namespace kiv
