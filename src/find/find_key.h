// The find-key mapping into a caller's buffer, so the search maps cell after cell without
// allocating. Private to find/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "document/cell_text.h"

namespace kiv::find_detail {

// Writes the find key of `text` to `out`, which must hold text.size() units (a key is never
// longer than its text), and returns its length.
std::size_t MapFindKey(std::u16string_view text, char16_t* out);
// The same, and origins[k] is where in `text` the units that key unit k stands for begin
// (a key unit may stand for two: ｶﾞ is one key unit), so that a match in the key can be
// mapped back to the characters it covers.
std::size_t MapFindKey(std::u16string_view text, char16_t* out, std::size_t* origins);

// Every unit whose find key is `unit` or, a half-width letter before a sound mark, may be.
std::vector<char16_t> FindKeySources(char16_t unit);

// Whether cells hold a find key, cell after cell. A cell is mapped only when it holds a unit
// that can become one chosen unit of the key: without one its find key cannot hold the key,
// and most cells of a search that misses are told so by a plain scan of their units.
class KeySearch {
public:
    explicit KeySearch(std::u16string key);  // a find key (NormalizeForFind)
    const std::u16string& key() const { return key_; }
    // True when folding can change no match: a cell holds the key where its own units are the
    // key's (a key of kanji or hiragana, say).
    bool matchesAsIs() const { return asIs_; }
    // Whether the cell's find key holds the key, or is it when `whole`; an empty key never
    // matches.
    bool found(std::u16string_view cell, bool whole) const;
    bool found(CellText cell, bool whole) const {
        // Mapping never lengthens a text, so a shorter cell cannot hold the key.
        if (cell.size() < key_.size()) return false;
        return cell.narrow() ? foundLatin1(cell, whole) : found(cell.units(), whole);
    }
    // False when the cell's find key cannot hold the key; true says only that it may.
    bool mayHold(std::u16string_view cell) const { return firstSource(cell, 0) != kNone; }
    bool mayHold(CellText cell) const { return firstSource(cell, 0) != kNone; }
    // The first place at or after `from` in `text` where a match may begin or lie, or kNone.
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::size_t firstSource(std::u16string_view text, std::size_t from) const;
    std::size_t firstSource(CellText text, std::size_t from) const {
        return text.narrow() ? firstSourceLatin1(text, from) : firstSource(text.units(), from);
    }

private:
    std::size_t firstSourceLatin1(CellText text, std::size_t from) const;
    bool foundLatin1(CellText cell, bool whole) const;

    std::u16string key_;
    // The units that can become the chosen key unit, padded to four by repeating one; empty
    // when there are more (every cell is then mapped).
    std::vector<char16_t> sources_;
    // Those of them below U+0100, padded the same way; empty when there are none, and then no
    // Latin-1 text can hold the key.
    std::vector<std::uint8_t> narrowSources_;
    bool asIs_ = false;
    mutable std::vector<char16_t> buffer_;
    mutable std::u16string widened_;
};

}  // namespace kiv::find_detail
