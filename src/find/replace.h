// Replace: the cells' texts searched for a text (plain, or an ICU regular expression) and the
// matches replaced, in one cell or in all of them at once as one edit.
//
// How a match is found, and what it replaces:
//  - plain text, case and width ignored (the default, as find compares): the cell and the text
//    are compared by their find keys (NormalizeForFind), and a match replaces the characters of
//    the cell it covers, whatever their width: "ｶﾞ" (two units) is one match of "ガ" and both
//    units go;
//  - plain text, exact: unit by unit;
//  - a regular expression: ICU's syntax, matched against the cell as it is; ignoring case
//    means ICU's case-insensitive matching (width is not folded: a pattern's own characters
//    would change their meaning). The replacement names groups as $1, $2, ... (\$ for "$").
//    A match of the empty text is replaced once where it stands and the search goes on past
//    it, so no pattern makes the search loop;
//  - whole cell: the whole cell must be one match.
// Matches never overlap; the search goes on after each.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.h"
#include "common/error_text.h"
#include "common/huge_buffer.h"
#include "common/progress.h"
#include "document/document.h"
#include "document/edit.h"

namespace kiv {

namespace find_detail {
class KeySearch;
}

// ICU's reason for a bad pattern or replacement (its error name), in words; the name itself
// for one not described.
std::string RegexReasonText(const std::string& icuName, Language language);

// A pattern that is not a regular expression, or a replacement naming a group it lacks: the
// message is kMsgBadRegex with the reason in words and the place; ICU's reason and the place
// are kept for other wordings.
class BadRegexError : public KivError {
public:
    BadRegexError(std::string reason, int position);  // position: 1-based, 0 when unknown
    const std::string& reason() const { return reason_; }
    int position() const { return position_; }

private:
    std::string reason_;
    int position_;
};

struct ReplaceOptions {
    std::u16string text;       // what to find; an empty plain text finds nothing
    std::u16string with;       // what the matches become
    bool ignoreCaseAndWidth = true;
    bool wholeCell = false;
    bool regex = false;
};

class Replacer {
public:
    // Throws BadRegexError for a pattern that is not a regular expression; replace() throws it
    // for a replacement that names a group the pattern lacks.
    explicit Replacer(const ReplaceOptions& options);
    ~Replacer();
    Replacer(const Replacer&) = delete;
    Replacer& operator=(const Replacer&) = delete;

    const ReplaceOptions& options() const { return options_; }
    // True when the cell holds a match.
    bool matches(std::u16string_view cell) const;
    bool matches(CellText cell) const;
    // The cell with every match replaced; nullopt when it holds none.
    std::optional<std::u16string> replace(std::u16string_view cell) const;
    std::optional<std::u16string> replace(CellText cell) const;
    // False when the cell (or a stretch of a row's text) surely holds no match: a cheap test
    // that spares most cells of a replace-all the full one.
    bool mayMatch(CellText cell) const;
    // True when firstCandidate tells where in a text a match may lie; a match then holds one of
    // the units it finds.
    bool marksCandidates() const;
    // The first place at or after `from` in `text` that a match may hold, or CellText::npos.
    std::size_t firstCandidate(CellText text, std::size_t from) const;
    // The same appended to `out`; false (and `out` as it was) when the cell holds no match.
    bool appendReplaced(std::u16string_view cell, HugeVector<char16_t>& out) const;
    bool appendReplaced(CellText cell, HugeVector<char16_t>& out) const;

private:
    struct Regex;

    ReplaceOptions options_;
    std::u16string key_;  // the text's find key, or the text itself when exact
    std::unique_ptr<find_detail::KeySearch> search_;  // for the find key
    std::unique_ptr<Regex> regex_;
    mutable std::u16string buffer_;
    mutable std::vector<std::size_t> origins_;
    mutable std::u16string widened_;  // a Latin-1 cell as UTF-16
};

// The edit that replaces the matches in every data cell, or in the cells of `within`; the number
// of cells it changes goes to `changedCells`. `progress` hears of the cells tested. The rows are
// shared among the pool's threads.
SetCells ReplaceAllEdit(const Document& doc, const Replacer& replacer, const std::optional<CellBlock>& within,
                        std::uint64_t* changedCells = nullptr, const Progress& progress = {});

// One search step for a cell with a match, as FindStep walks (from the current cell, wrapping at
// the ends), among the cells of `within` when given; the start cell is tested last, so a single
// match is found wherever the search starts. On a hit the current cell moves there and the hit
// (col, row) is returned.
std::optional<std::pair<int, int>> FindMatchStep(Document& doc, const Replacer& replacer, bool down,
                                                 const std::optional<CellBlock>& within = std::nullopt,
                                                 const Progress& progress = {});

}  // namespace kiv
