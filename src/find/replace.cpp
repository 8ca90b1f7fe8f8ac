/*
 * Finds and replaces matches in cell texts in one of three ways: an ICU pattern compiled once,
 * whose single matcher is reset to each cell; plain exact comparison of units; or, when case and
 * width are ignored, comparison of find keys through a KeySearch, with each match mapped back to
 * the cell's own characters. A Replacer keeps mutable work space (the matcher, buffer_, origins_,
 * widened_), so ReplaceAllEdit builds a Replacer per part whenever the pool runs more than one
 * thread. ReplaceAllEdit cuts the rows into parts, scans them on the pool and joins their edits in
 * row order. FindMatchStep walks one cell at a time from the current cell.
 */
#include "find/replace.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <vector>

#include "common/error.h"
#include "common/thread_pool.h"
#include "find/find.h"
#include "find/find_key.h"

namespace kiv {

namespace {

// ICU's parse offset counts from 0 and BadRegexError's position from 1, so offset 3 becomes
// position 4; a null `where` or a negative offset gives 0, meaning the place is unknown.
[[noreturn]] void badRegex(UErrorCode status, const UParseError* where) {
    throw BadRegexError(u_errorName(status), where != nullptr && where->offset >= 0 ? where->offset + 1 : 0);
}

// The position is added only when known, so a position of 4 gives kMsgBadRegex followed by "
// (括弧の対応が取れていません, 位置 4)", and a position of 0 gives the reason alone.
std::string badRegexMessage(const std::string& reason, int position) {
    std::string message = std::string(kMsgBadRegex) + " (" + RegexReasonText(reason, Language::Japanese);
    if (position > 0) message += ", 位置 " + std::to_string(position);
    return message + ")";
}

// The returned string points into `text`, so `text` must outlive every use of it, including the
// matcher that is reset to it.
icu::UnicodeString alias(std::u16string_view text) {
    // A read-only alias: the cell's text is not copied.
    return icu::UnicodeString(false, text.data(), static_cast<int32_t>(text.size()));
}

}  // namespace

// A linear search over a short table; a name not in it comes back unchanged, so an ICU error
// without a wording here still reaches the user by its name.
std::string RegexReasonText(const std::string& icuName, Language language) {
    struct Reason {
        const char* icu;
        const char* english;
        const char* japanese;
    };
    static constexpr Reason kReasons[] = {
        {"U_REGEX_RULE_SYNTAX", "a syntax error", "書き方の誤り"},
        {"U_REGEX_MISMATCHED_PAREN", "unbalanced parentheses", "括弧の対応が取れていません"},
        {"U_REGEX_MISSING_CLOSE_BRACKET", "a [ without its ]", "[ に対応する ] がありません"},
        {"U_REGEX_BAD_ESCAPE_SEQUENCE", "an unknown escape after \\", "\\ の後ろの文字が正しくありません"},
        {"U_REGEX_BAD_INTERVAL", "a wrong {n,m} count", "回数 {n,m} の書き方の誤り"},
        {"U_REGEX_MAX_LT_MIN", "a {n,m} count with m below n", "回数 {n,m} の m が n より小さい"},
        {"U_REGEX_INVALID_RANGE", "a character range that runs backwards", "文字の範囲が逆向きです"},
        {"U_REGEX_PROPERTY_SYNTAX", "a wrong \\p{...} property", "\\p{...} の書き方の誤り"},
        {"U_REGEX_INVALID_BACK_REF", "a back reference to a group that is not there", "存在しないグループへの参照"},
        {"U_REGEX_INVALID_CAPTURE_GROUP_NAME", "a wrong group name", "グループ名の誤り"},
        {"U_REGEX_LOOK_BEHIND_LIMIT", "a look-behind of unbounded length", "長さの決まらない後読み"},
        {"U_REGEX_NUMBER_TOO_BIG", "a number too large", "数が大きすぎます"},
        {"U_REGEX_INVALID_FLAG", "an unknown flag", "不明なフラグ"},
        {"U_INDEX_OUTOFBOUNDS_ERROR", "the replacement names a group the pattern lacks",
         "置換後の文字列が、検索する文字列にないグループを指しています"},
        {"U_REGEX_STACK_OVERFLOW", "too deep a pattern for the text", "パターンが複雑すぎます"},
        {"U_REGEX_TIME_OUT", "too slow a pattern for the text", "パターンが複雑すぎます"},
    };
    for (const Reason& r : kReasons)
        if (icuName == r.icu) return language == Language::Japanese ? r.japanese : r.english;
    return icuName;
}

BadRegexError::BadRegexError(std::string reason, int position)
    : KivError(badRegexMessage(reason, position)), reason_(std::move(reason)), position_(position) {}

// When a match call runs past this limit it fails with U_REGEX_TIME_OUT, which badRegex turns into
// a BadRegexError.
constexpr int32_t kRegexStepsPerCell = 5000;

// The matcher is created from the pattern, so it must not outlive it; because the members are
// destroyed in reverse order, the matcher goes before the pattern.
struct Replacer::Regex {
    std::unique_ptr<icu::RegexPattern> pattern;
    std::unique_ptr<icu::RegexMatcher> matcher;
    icu::UnicodeString replacement;
};

// With a regex the pattern is compiled and only regex_ is set. Otherwise key_ is set, and search_
// exists only when case and width are ignored; every use of search_ below is guarded by that
// option or by marksCandidates.
Replacer::Replacer(const ReplaceOptions& options) : options_(options) {
    if (options_.regex) {
        UErrorCode status = U_ZERO_ERROR;
        UParseError where{};
        regex_ = std::make_unique<Regex>();
        // Only case is folded for a pattern; width folding is left out here.
        const uint32_t flags = options_.ignoreCaseAndWidth ? UREGEX_CASE_INSENSITIVE : 0;
        regex_->pattern.reset(icu::RegexPattern::compile(alias(options_.text), flags, where, status));
        if (U_FAILURE(status)) badRegex(status, &where);
        regex_->matcher.reset(regex_->pattern->matcher(status));
        if (U_FAILURE(status)) badRegex(status, nullptr);
        // A pattern that backtracks without end on some text ((x+x+)+y over many x) stops with
        // a reason rather than holding the window: a cell gets this many of ICU's steps, which
        // come to about a second.
        regex_->matcher->setTimeLimit(kRegexStepsPerCell, status);
        if (U_FAILURE(status)) badRegex(status, nullptr);
        // A replacement that names a group the pattern lacks fails where it is first used,
        // before anything is changed (the edit is built aside).
        regex_->replacement = icu::UnicodeString(options_.with.data(), static_cast<int32_t>(options_.with.size()));
    } else {
        // An empty key_ never matches: matches, mayMatch and appendReplaced all return false for
        // it.
        key_ = options_.ignoreCaseAndWidth ? NormalizeForFind(options_.text) : options_.text;
        if (options_.ignoreCaseAndWidth) search_ = std::make_unique<find_detail::KeySearch>(key_);
    }
}

Replacer::~Replacer() = default;

// For a regex, wholeCell uses matches(), which needs the whole cell to match, and otherwise
// find(), which takes any match; a failure such as a time-out throws instead of reporting a miss.
bool Replacer::matches(std::u16string_view cell) const {
    if (regex_) {
        const icu::UnicodeString text = alias(cell);
        regex_->matcher->reset(text);
        UErrorCode status = U_ZERO_ERROR;
        const bool hit = options_.wholeCell ? regex_->matcher->matches(status) : regex_->matcher->find(status);
        if (U_FAILURE(status)) badRegex(status, nullptr);
        return hit;
    }
    if (key_.empty()) return false;
    if (cell.size() < key_.size()) return false;  // a find key is never longer than its text
    // Here a match is an exact unit match, either because no folding was asked for or because
    // KeySearch found that folding changes nothing for this key.
    if (!options_.ignoreCaseAndWidth || search_->matchesAsIs())
        return options_.wholeCell ? cell == key_ : cell.find(key_) != cell.npos;
    return search_->found(cell, options_.wholeCell);
}

// A Latin-1 cell is widened into widened_, which the next call on this Replacer overwrites.
bool Replacer::matches(CellText cell) const { return matches(cell.in(widened_)); }

// The replaced text is built in a HugeVector and then copied into the string.
std::optional<std::u16string> Replacer::replace(std::u16string_view cell) const {
    HugeVector<char16_t> out;
    if (!appendReplaced(cell, out)) return std::nullopt;
    return std::u16string(out.data(), out.size());
}

std::optional<std::u16string> Replacer::replace(CellText cell) const { return replace(cell.in(widened_)); }

// A regex has no cheap test, so every cell may match. An exact search only rules out cells too
// short for the key: with key "ab", a cell "a" is false.
bool Replacer::mayMatch(CellText cell) const {
    if (regex_) return true;
    if (key_.empty() || cell.size() < key_.size()) return false;
    return !search_ || search_->mayHold(cell);
}

// True only for the folded plain search, the only case in which a KeySearch can point at source
// units.
bool Replacer::marksCandidates() const { return search_ != nullptr && !regex_; }

// Callers check marksCandidates first, since search_ is null in every other case.
std::size_t Replacer::firstCandidate(CellText text, std::size_t from) const { return search_->firstSource(text, from); }

bool Replacer::appendReplaced(CellText cell, HugeVector<char16_t>& out) const {
    return appendReplaced(cell.in(widened_), out);
}

// For a regex the result is gathered in `result` and appended only after every step has succeeded,
// so a miss or a throw leaves `out` untouched.
bool Replacer::appendReplaced(std::u16string_view cell, HugeVector<char16_t>& out) const {
    auto put = [&out](std::u16string_view text) { out.append(text.data(), text.size()); };
    if (regex_) {
        const icu::UnicodeString text = alias(cell);
        icu::RegexMatcher& m = *regex_->matcher;
        m.reset(text);
        UErrorCode status = U_ZERO_ERROR;
        icu::UnicodeString result;
        if (options_.wholeCell) {
            if (!m.matches(status)) {
                if (U_FAILURE(status)) badRegex(status, nullptr);
                return false;
            }
            m.appendReplacement(result, regex_->replacement, status);
            m.appendTail(result);
        } else {
            bool any = false;
            while (m.find(status)) {
                any = true;
                m.appendReplacement(result, regex_->replacement, status);
                // Stops at the first failed replacement, for example a group the pattern lacks;
                // the throw below follows.
                if (U_FAILURE(status)) break;
            }
            if (U_FAILURE(status)) badRegex(status, nullptr);  // a find that ran out of time too
            if (!any) return false;
            m.appendTail(result);
        }
        if (U_FAILURE(status)) badRegex(status, nullptr);
        out.append(result.getBuffer(), static_cast<std::size_t>(result.length()));
        return true;
    }
    if (key_.empty() || cell.size() < key_.size()) return false;
    // Where folding changes no match, the cell's own units are matched.
    if (!options_.ignoreCaseAndWidth || search_->matchesAsIs()) {
        if (options_.wholeCell) {
            if (cell != key_) return false;
            put(options_.with);
            return true;
        }
        // Each search resumes at `done`, just past the last match, so matches never overlap. Cell
        // "abab" with key "ab" and with "X" gives X at 0, X at 2, then an empty tail: "XX".
        std::size_t at = cell.find(key_);
        if (at == cell.npos) return false;
        std::size_t done = 0;
        for (; at != cell.npos; at = cell.find(key_, done)) {
            put(cell.substr(done, at - done));
            put(options_.with);
            done = at + key_.size();
        }
        put(cell.substr(done));
        return true;
    }
    // Most cells hold no match: a plain scan of their units tells, without mapping them.
    if (!search_->mayHold(cell)) return false;
    // Matched by the keys, replaced in the cell's own characters: origins[k] is where key unit
    // k's characters begin in the cell. The cell is mapped once, for the test and the replacing.
    if (buffer_.size() < cell.size()) buffer_.resize(cell.size() + cell.size() / 2);
    // The extra slot is a sentinel set to cell.size(), so a match that ends at the key's last unit
    // maps to the end of the cell.
    origins_.resize(cell.size() + 1);
    const std::size_t n = find_detail::MapFindKey(cell, buffer_.data(), origins_.data());
    const std::u16string_view folded(buffer_.data(), n);
    origins_[n] = cell.size();
    if (options_.wholeCell) {
        if (folded != key_) return false;
        put(options_.with);
        return true;
    }
    std::size_t at = folded.find(key_);
    if (at == folded.npos) return false;
    std::size_t done = 0;  // in the cell
    // Take cell "xｶﾞy" (4 units) and key "ガ": folded is "xガy" with n = 3 and origins 0, 1, 3, plus
    // the sentinel 4. The match at 1 puts "x" and `with`, then done = origins_[2] = 3, so both ｶﾞ
    // units are replaced and "y" is kept.
    for (; at != folded.npos; at = folded.find(key_, at + key_.size())) {
        put(cell.substr(done, origins_[at] - done));
        put(options_.with);
        done = origins_[at + key_.size()];
    }
    put(cell.substr(done));
    return true;
}

SetCells ReplaceAllEdit(const Document& doc, const Replacer& replacer, const std::optional<CellBlock>& within,
                        std::uint64_t* changedCells, const Progress& progress) {
    // The range is clamped to indices 1 through count minus 1, leaving index 0 of each axis out;
    // an inverted or empty range gives an empty edit and 0 changed cells.
    const int left = within ? std::max(1, within->left) : 1;
    const int right = within ? std::min(doc.ColCount() - 1, within->right) : doc.ColCount() - 1;
    const int top = within ? std::max(1, within->top) : 1;
    const int bottom = within ? std::min(doc.RowCount() - 1, within->bottom) : doc.RowCount() - 1;
    SetCells edit;
    if (right < left || bottom < top) {
        if (changedCells) *changedCells = 0;
        return edit;
    }
    const auto width = static_cast<std::uint64_t>(right - left + 1);
    ProgressCounter tested(progress, width * static_cast<std::uint64_t>(bottom - top + 1), 1u << 16);

    // Rows are cut into parts scanned on the pool's threads, each with a replacer of its own (a
    // replacer keeps its work space), and their edits joined in row order.
    constexpr int kRowsPerPart = 16384;
    ThreadPool& pool = ThreadPool::Shared();
    // With one thread the whole range is one part, and the caller's replacer is used directly.
    const int rowsPerPart = pool.Threads() == 1 ? bottom - top + 1 : kRowsPerPart;
    // Take rows 1 to 40000 and 16384 rows per part: 39999 / 16384 + 1 = 3 parts, holding rows
    // 1–16384, 16385–32768 and 32769–40000.
    const std::size_t parts = static_cast<std::size_t>((bottom - top) / rowsPerPart) + 1;
    // Part p writes to slot p % window; the join empties each slot after taking it, so a later
    // part that reuses the slot starts from nothing.
    const std::size_t window = 2 * pool.Threads() + 2;
    std::vector<SetCells> found(window);
    const std::vector<int> columnOf = doc.ColumnsOfFields();
    // If an empty cell matches (a pattern such as ^$, say), rows cannot be skipped by their stored
    // text.
    const bool emptyMatches = replacer.matches(std::u16string_view());
    pool.RunOrdered(
        parts, window,
        [&](std::size_t p) {
            std::optional<Replacer> own;
            if (pool.Threads() > 1) own.emplace(replacer.options());
            const Replacer& r = own ? *own : replacer;
            SetCells& part = found[p % window];
            const int first = top + static_cast<int>(p) * rowsPerPart;
            const int last = std::min(bottom, first + rowsPerPart - 1);
            // Written straight into the edit's text; a replacement that changes nothing is taken back.
            auto tryCell = [&](int c, int row) {
                const CellText cell = doc.DataCell(c, row);
                const std::size_t from = part.text.size();
                if (!r.appendReplaced(cell, part.text)) return;
                // Comparing what was just written with the cell catches a replacement that yields
                // the same text, for example "a" replaced by "a", so the cell is not recorded as
                // changed.
                if (std::u16string_view(part.text.data() + from, part.text.size() - from) == cell) {
                    part.text.resize(from);
                    return;
                }
                part.cells.push_back({c, row});
                // ends marks where each changed cell's text stops in part.text, in the same order
                // as cells.
                part.ends.push_back(part.text.size());
            };
            // Row by row: the cells of a row lie together in memory.
            for (int row = first; row <= last; ++row) {
                if (r.marksCandidates()) {
                    // Only the fields whose units may start a match are tried, found in one scan
                    // of the row's text.
                    doc.ForEachMarkedField(
                        row, [&r](CellText run, std::size_t from) { return r.firstCandidate(run, from); },
                        [&](std::uint32_t field) {
                            // A field past the end of columnOf gives column 0, which is always
                            // below `left`, so it is skipped.
                            const int c = field + 1 < columnOf.size() ? columnOf[field + 1] : 0;
                            if (c >= left && c <= right) tryCell(c, row);
                        });
                    continue;
                }
                // A row none of whose text can hold a match has none in any of its cells, unless
                // an empty cell matches.
                if (!emptyMatches && !doc.AnyStoredRun(row, [&r](CellText run) { return r.mayMatch(run); })) continue;
                for (int c = left; c <= right; ++c)
                    if (r.mayMatch(doc.DataCell(c, row))) tryCell(c, row);
            }
        },
        [&](std::size_t p) {
            SetCells& part = found[p % window];
            if (p == 0) {
                // The first part is swapped in rather than appended, which avoids copying it into
                // the empty edit.
                std::swap(edit, part);
            } else {
                edit.append(part);
                part = SetCells{};
            }
            const int first = top + static_cast<int>(p) * rowsPerPart;
            // Progress advances by whole parts, counting rows times width, in the order the parts
            // are joined.
            tested.add(width * static_cast<std::uint64_t>(std::min(bottom, first + rowsPerPart - 1) - first + 1));
        });
    tested.finish();
    if (changedCells) *changedCells = edit.cells.size();
    return edit;
}

std::optional<std::pair<int, int>> FindMatchStep(Document& doc, const Replacer& replacer, bool down,
                                                 const std::optional<CellBlock>& within, const Progress& progress) {
    // The cell is moved only on a hit; when the walk comes back to the start with no match, or a
    // regex failure throws, the current cell stays where it was.
    const int startCol = doc.Col(), startRow = doc.Row();
    int col = startCol, row = startRow;
    // The progress total counts every data cell, even when `within` narrows the search, because
    // the walk can pass through every cell before it wraps back to the start.
    const auto cells = static_cast<std::uint64_t>(std::max(doc.ColCount() - 1, 0)) *
                       static_cast<std::uint64_t>(std::max(doc.RowCount() - 1, 0));
    ProgressCounter tested(progress, cells, 1u << 16);
    auto inside = [&] {
        return !within || (col >= within->left && col <= within->right && row >= within->top && row <= within->bottom);
    };
    for (;;) {
        down ? doc.NextCell(col, row) : doc.PrevCell(col, row);
        tested.add(1);
        // Cells outside `within` are stepped over but still counted, since the walk has to cross
        // them to reach the next cell inside.
        if (inside() && replacer.matches(doc.DataCell(col, row))) {
            doc.SetCol(col);
            doc.SetRow(row);
            tested.finish();
            return std::pair{col, row};
        }
        if (col == startCol && row == startRow) break;  // the start cell is tested last
    }
    tested.finish();
    return std::nullopt;
}

}  // namespace kiv
