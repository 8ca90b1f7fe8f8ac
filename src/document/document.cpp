#include "document/document.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "common/error.h"
#include "common/thread_pool.h"

namespace kiv {

using namespace row_layout;

namespace {
void setStarts(RowHandle& h, std::uint64_t text, std::uint64_t ends) {
    // Both arenas stay far below 2^48 entries: that is 512 TiB of text.
    if (text > kTextMask || ends > kTextMask) throw KivError(kMsgRowTooLong);
    h.text = text | (ends >> 32) << 48;
    h.ends = static_cast<std::uint32_t>(ends);
}
// Offsets entries a row uses.
std::uint64_t endsEntries(const RowHandle& h) { return std::uint64_t{fieldCount(h)} * (isWide(h) ? 2 : 1); }
// Text units from a row's start to the end of its last field, separators left in place included.
std::uint64_t textUnits(const RowHandle& h, const std::uint16_t* ends) {
    const std::uint32_t n = fieldCount(h);
    if (n == 0) return 0;
    const std::uint16_t* e = ends + endsStart(h);
    return isWide(h) ? (e[2 * n - 2] | (static_cast<std::uint32_t>(e[2 * n - 1]) << 16)) : e[n - 1];
}

[[noreturn]] void gridIndexError() { throw KivError(kMsgGridIndexOutOfRange); }

template <typename Vec>
void moveElement(Vec& v, std::size_t from, std::size_t to) {
    auto value = v[from];
    v.erase(from);
    v.insert(to, value);
}
}  // namespace

std::u16string FormatHeaderNumber(long long n) {
    char buf[32];
    int len = std::snprintf(buf, sizeof buf, "%10lld", n);
    return std::u16string(buf, buf + len);
}

namespace {
// Lays out a row's field end offsets at the end of `ends` (16 bits each, or 32 when the row's
// text needs them) and returns its handle; its text begins at `start`.
RowHandle appendRowEnds(HugeVector<std::uint16_t>& ends, std::uint64_t start, std::span<const std::uint32_t> fieldEnds,
                        bool separated) {
    RowHandle h;
    if (fieldEnds.size() > kMaxRowFields) throw KivError(kMsgRowTooLong);
    setStarts(h, start, ends.size());
    const auto n = static_cast<std::uint32_t>(fieldEnds.size());
    const std::size_t at = ends.size();
    if (n != 0 && fieldEnds.back() > 0xFFFF) {
        h.count = n | kWideFlag;
        ends.resize(at + 2 * std::size_t{n});
        std::uint16_t* out = ends.data() + at;
        for (std::uint32_t e : fieldEnds) {
            *out++ = static_cast<std::uint16_t>(e & 0xFFFF);
            *out++ = static_cast<std::uint16_t>(e >> 16);
        }
    } else {
        h.count = n;
        ends.resize(at + n);
        std::uint16_t* out = ends.data() + at;
        for (std::uint32_t e : fieldEnds) *out++ = static_cast<std::uint16_t>(e);
    }
    if (separated) h.count |= kSeparatedFlag;
    return h;
}

// Appends a row of `fields` to the arenas: at least the first `keep` of them, and no empty one
// after those; `fieldEnds` is room to work in.
RowHandle packFields(HugeVector<char16_t>& text, HugeVector<std::uint16_t>& ends,
                     std::span<const std::u16string_view> fields, std::uint32_t keep,
                     std::vector<std::uint32_t>& fieldEnds) {
    // Trailing empty fields need no storage, except the row's own: a writer that keeps each
    // row's length writes them.
    std::uint32_t n = std::min<std::uint32_t>(keep, static_cast<std::uint32_t>(fields.size()));
    for (std::uint32_t i = n; i < fields.size(); ++i)
        if (!fields[i].empty()) n = i + 1;
    if (n == 0) return RowHandle{};
    fieldEnds.resize(n);
    const std::uint64_t start = text.size();
    std::uint64_t len = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        text.append(fields[i].data(), fields[i].size());
        len += fields[i].size();
        if (len > kMaxRowUnits) {
            text.resize(start);
            throw KivError(kMsgRowTooLong);
        }
        fieldEnds[i] = static_cast<std::uint32_t>(len);
    }
    try {
        return appendRowEnds(ends, start, {fieldEnds.data(), n}, false);
    } catch (...) {
        text.resize(start);
        throw;
    }
}
}  // namespace

void PackedRows::addRow(std::uint64_t start, std::span<const std::uint32_t> fieldEnds, bool separated) {
    if (rows.size() >= static_cast<std::size_t>(INT_MAX) - 2) throw KivError(kMsgTooManyRows);
    rows.push_back(appendRowEnds(ends, start, fieldEnds, separated));
    const auto n = static_cast<int>(fieldEnds.size());
    if (n + 1 > colCount) colCount = n + 1;
}

void PackedRows::appendMoving(PackedRows& other, std::size_t firstRow) {
    const std::size_t n = other.rows.size() - std::min(firstRow, other.rows.size());
    if (rows.size() + n > static_cast<std::size_t>(INT_MAX) - 2) throw KivError(kMsgTooManyRows);
    int widest = 1;
    for (std::size_t i = firstRow; i < other.rows.size(); ++i)
        widest = std::max(widest, static_cast<int>(fieldCount(other.rows[i])) + 1);
    colCount = std::max(colCount, widest);
    const std::uint64_t textAt = text.appendMoving(other.text);
    const std::uint64_t endsAt = ends.appendMoving(other.ends);
    if (rows.empty() && firstRow == 0 && textAt == 0 && endsAt == 0 && rows.capacity() < other.rows.size()) {
        rows.swap(other.rows);
    } else {
        const std::size_t at = rows.size();
        rows.resize(at + n);
        for (std::size_t i = 0; i < n; ++i) {
            RowHandle h = other.rows[firstRow + i];
            setStarts(h, textStart(h) + textAt, endsStart(h) + endsAt);
            rows[at + i] = h;
        }
    }
    other.rows.release();
    other.colCount = 2;
}

void PackedRows::dropRowsFrom(std::size_t first) {
    if (first >= rows.size()) return;
    ends.resize(static_cast<std::size_t>(endsStart(rows[first])));
    rows.resize(first);
}

Document::Document() {
    rows_.resize(2, RowHandle{});
    rowHeads_.resize(2, kEmptyLabel);
    columns_.push_back({0, kEmptyLabel});
    columns_.push_back({nextPhys_++, kEmptyLabel});
    widths_.resize(2, kDefaultColWidth);
}

void SetCells::add(int col, int row, std::u16string_view value) {
    cells.push_back({col, row});
    text.append(value.data(), value.size());
    ends.push_back(text.size());
}

void SetCells::append(const SetCells& other) {
    const std::uint64_t shift = text.size();
    const std::size_t at = ends.size();
    cells.append(other.cells.data(), other.cells.size());
    text.append(other.text.data(), other.text.size());
    ends.resize(at + other.ends.size());
    for (std::size_t i = 0; i < other.ends.size(); ++i) ends[at + i] = other.ends[i] + shift;
}

std::u16string_view SetCells::textAt(std::size_t i) const {
    const std::uint64_t begin = i == 0 ? 0 : ends[i - 1];
    return {text.data() + begin, static_cast<std::size_t>(ends[i] - begin)};
}

std::u16string Document::labelText(std::int32_t label) const {
    if (label >= 0) return FormatHeaderNumber(label);
    if (label == kEmptyLabel) return {};
    return headTexts_[static_cast<std::size_t>(-2 - label)];
}

std::int32_t Document::makeLabel(std::u16string_view text) {
    if (text.empty()) return kEmptyLabel;
    headTexts_.emplace_back(text);
    return -1 - static_cast<std::int32_t>(headTexts_.size());
}

std::u16string Document::Cells(int col, int row) const {
    if (col < 0 || row < 0 || col >= ColCount() || row >= RowCount()) return {};
    if (col == 0) return labelText(rowHead(static_cast<std::size_t>(row)));
    if (row == 0) return labelText(columns_[static_cast<std::size_t>(col)].head);
    return std::u16string(DataCell(col, row));
}

RowHandle Document::packRow(std::span<const std::u16string_view> fields, std::uint32_t keep) {
    return packFields(text_, ends_, fields, keep, scratchEnds_);
}

RowHandle Document::copyRowInto(HugeVector<char16_t>& text, HugeVector<std::uint16_t>& ends, const RowHandle& h) const {
    if (fieldCount(h) == 0) return h;
    RowHandle moved = h;
    setStarts(moved, text.size(), ends.size());
    text.append(text_.data() + textStart(h), textUnits(h, ends_.data()));
    ends.append(ends_.data() + endsStart(h), endsEntries(h));
    return moved;
}

void Document::SetCells(int col, int row, std::u16string_view text) {
    if (col < 0 || row < 0 || col >= ColCount() || row >= RowCount()) gridIndexError();
    if (col == 0) {
        storedHeads()[static_cast<std::size_t>(row)] = makeLabel(text);
        return;
    }
    if (row == 0) {
        columns_[static_cast<std::size_t>(col)].head = makeLabel(text);
        return;
    }
    const int cols[] = {col};
    const std::u16string_view texts[] = {text};
    SetRowCells(row, cols, texts);
}

void Document::SetRowCells(int row, std::span<const int> cols, std::span<const std::u16string_view> texts) {
    checkDataRow(row);
    const std::size_t r = static_cast<std::size_t>(row);
    const RowHandle h = rows_[r];
    const std::uint32_t n = fieldCount(h);
    std::uint32_t width = n;
    bool changes = false;
    for (std::size_t i = 0; i < cols.size(); ++i) {
        checkDataCol(cols[i]);
        const std::uint32_t phys = columns_[static_cast<std::size_t>(cols[i])].phys;
        if (phys > n ? texts[i].empty() : field(h, phys) == texts[i]) continue;
        changes = true;
        width = std::max(width, phys);
    }
    if (!changes) return;
    // The new row is appended to the arena. Room is made for it first, so that appending moves
    // nothing and the old fields can be copied from where they lie; a new text lying in the
    // arena itself is copied out before the room is made.
    std::vector<int>& newText = scratchNewText_;  // for each field, the text that replaces it
    newText.assign(width, -1);
    std::vector<std::u16string> copies;
    std::vector<std::u16string_view>& values = scratchValues_;
    values.assign(texts.begin(), texts.end());
    const char16_t* arena = text_.data();
    for (std::size_t i = 0; i < cols.size(); ++i) {
        const std::uint32_t phys = columns_[static_cast<std::size_t>(cols[i])].phys;
        if (phys <= width) newText[phys - 1] = static_cast<int>(i);
        if (!values[i].empty() && values[i].data() >= arena && values[i].data() < arena + text_.size()) {
            if (copies.empty()) copies.reserve(texts.size());  // no reallocation may move a copy
            values[i] = copies.emplace_back(values[i]);
        }
    }
    std::uint64_t total = 0;
    for (std::uint32_t f = 0; f < width; ++f)
        total += newText[f] >= 0 ? values[static_cast<std::size_t>(newText[f])].size() : field(h, f + 1).size();
    text_.grow_for(text_.size() + total);
    ends_.grow_for(ends_.size() + 2 * std::size_t{width});
    std::vector<std::u16string_view>& fields = scratchFields_;
    fields.resize(width);
    for (std::uint32_t f = 0; f < width; ++f)
        fields[f] = newText[f] >= 0 ? values[static_cast<std::size_t>(newText[f])] : field(h, f + 1);
    storeRow(r, fields, n);
}

void Document::storeRow(std::size_t row, std::span<const std::u16string_view> fields, std::uint32_t keep) {
    const RowHandle packed = packRow(fields, keep);
    retire(rows_[row]);
    rows_[row] = packed;
    compactIfWasteful();
}

// The cells of a change in row order. They nearly always come so; only otherwise is an order made.
struct Document::ChangeRows {
    const kiv::SetCells& change;
    int keepCols;  // cells at or beyond these keep no text to take back
    int keepRows;
    std::vector<std::size_t> order;  // empty: the cells' own order

    ChangeRows(const kiv::SetCells& change, int keepCols, int keepRows)
        : change(change), keepCols(keepCols), keepRows(keepRows) {
        using At = kiv::SetCells::At;
        if (std::is_sorted(change.cells.begin(), change.cells.end(), [](const At& a, const At& b) { return a.row < b.row; }))
            return;
        order.resize(change.cells.size());
        for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return change.cells[a].row < change.cells[b].row; });
    }
    std::size_t size() const { return change.cells.size(); }
    const kiv::SetCells::At& at(std::size_t m) const { return change.cells[order.empty() ? m : order[m]]; }
    std::u16string_view text(std::size_t m) const { return change.textAt(order.empty() ? m : order[m]); }
    // Past the cells of the row of cell m.
    std::size_t rowEnd(std::size_t m) const {
        const int row = at(m).row;
        while (++m < size() && at(m).row == row) {}
        return m;
    }
};

Document::RowNeeds Document::rowNeeds(const ChangeRows& cells, std::size_t i, std::size_t j) const {
    const RowHandle& h = rows_[static_cast<std::size_t>(cells.at(i).row)];
    RowNeeds needs{textUnits(h, ends_.data()), fieldCount(h)};
    for (std::size_t m = i; m < j; ++m) {
        checkDataCol(cells.at(m).col);
        needs.width = std::max<std::uint64_t>(needs.width, columns_[static_cast<std::size_t>(cells.at(m).col)].phys);
        needs.units += cells.text(m).size();
    }
    return needs;
}

bool Document::layoutRow(const ChangeRows& cells, std::size_t i, std::size_t j, std::vector<std::u16string_view>& fields,
                         kiv::SetCells* before) const {
    const int row = cells.at(i).row;
    const RowHandle& h = rows_[static_cast<std::size_t>(row)];
    std::uint32_t width = fieldCount(h);
    bool changes = false;
    for (std::size_t m = i; m < j; ++m) {
        const int col = cells.at(m).col;
        checkDataCol(col);
        const std::uint32_t phys = columns_[static_cast<std::size_t>(col)].phys;
        const std::u16string_view now = field(h, phys);
        if (now == cells.text(m)) continue;
        changes = true;
        width = std::max(width, phys);
        if (before && col < cells.keepCols && row < cells.keepRows) before->add(col, row, now);
    }
    if (!changes) return false;
    if (width > kMaxRowFields) throw KivError(kMsgRowTooLong);
    fields.resize(width);
    for (std::uint32_t f = 0; f < width; ++f) fields[f] = field(h, f + 1);
    for (std::size_t m = i; m < j; ++m) {
        const std::uint32_t phys = columns_[static_cast<std::size_t>(cells.at(m).col)].phys;
        if (phys <= width) fields[phys - 1] = cells.text(m);
    }
    return true;
}

std::optional<RowHandle> Document::patchRowInto(PackedRows& out, kiv::SetCells& before, const RowHandle& h,
                                                const ChangeRows& cells, std::size_t i, std::size_t j,
                                                RowScratch& scratch) const {
    const std::uint32_t n = fieldCount(h);
    auto& changes = scratch.changes;
    changes.clear();
    for (std::size_t m = i; m < j; ++m) {
        const int col = cells.at(m).col;
        checkDataCol(col);
        const std::uint32_t phys = columns_[static_cast<std::size_t>(col)].phys;
        if (field(h, phys) == cells.text(m)) continue;
        if (phys > n) return std::nullopt;
        // Separators left in place let a writer take the row's text as its line, which holds
        // only while no field needs quoting.
        if (isSeparated(h) && cells.text(m).find_first_of(u",\t\"\r\n") != std::u16string_view::npos)
            return std::nullopt;
        changes.push_back({phys - 1, m});
    }
    if (changes.empty()) return copyRowInto(out.text, out.ends, h);
    std::sort(changes.begin(), changes.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    // The row's text is copied in runs between the changed fields, separators left in place
    // included, and each field end moves by what the fields before it grew.
    const std::uint16_t* e = ends_.data() + endsStart(h);
    auto endOf = [&](std::uint32_t f) -> std::uint64_t {
        return isWide(h) ? (e[2 * f] | (static_cast<std::uint32_t>(e[2 * f + 1]) << 16)) : e[f];
    };
    const char16_t* src = text_.data() + textStart(h);
    const std::uint64_t start = out.text.size();
    std::uint64_t copied = 0;  // of the old row's text
    std::int64_t shift = 0;
    std::vector<std::uint32_t>& newEnds = scratch.ends;
    newEnds.resize(n);
    std::uint32_t f = 0;
    for (const auto& [at, m] : changes) {
        const std::u16string_view now = RowField(text_.data(), ends_.data(), h, at);
        const auto begin = static_cast<std::uint64_t>(now.data() - src);
        for (; f < at; ++f) newEnds[f] = static_cast<std::uint32_t>(endOf(f) + shift);
        out.text.append(src + copied, begin - copied);
        const std::u16string_view text = cells.text(m);
        out.text.append(text.data(), text.size());
        copied = begin + now.size();
        shift += static_cast<std::int64_t>(text.size()) - static_cast<std::int64_t>(now.size());
        if (endOf(at) + shift > kMaxRowUnits) {
            out.text.resize(start);
            throw KivError(kMsgRowTooLong);
        }
        newEnds[f++] = static_cast<std::uint32_t>(endOf(at) + shift);
        if (cells.at(m).col < cells.keepCols && cells.at(m).row < cells.keepRows) before.add(cells.at(m).col, cells.at(m).row, now);
    }
    for (; f < n; ++f) newEnds[f] = static_cast<std::uint32_t>(endOf(f) + shift);
    out.text.append(src + copied, textUnits(h, ends_.data()) - copied);
    return appendRowEnds(out.ends, start, newEnds, isSeparated(h));
}

Document::RowsRoom Document::roomFor(const ChangeRows& cells, std::size_t i, std::size_t iEnd, std::size_t firstRow,
                                     std::size_t endRow) const {
    RowsRoom room;
    for (std::size_t r = firstRow, m = i; r < endRow; ++r) {
        const RowHandle& h = rows_[r];
        if (m < iEnd && static_cast<std::size_t>(cells.at(m).row) == r) {
            const std::size_t j = cells.rowEnd(m);
            const RowNeeds needs = rowNeeds(cells, m, j);
            room.text += needs.units;
            room.ends += 2 * needs.width;
            room.before += textUnits(h, ends_.data());
            m = j;
        } else {
            room.text += textUnits(h, ends_.data());
            room.ends += endsEntries(h);
        }
    }
    return room;
}

void Document::writeRowsInto(PackedRows& out, kiv::SetCells& before, const ChangeRows& cells, std::size_t i,
                             std::size_t iEnd, std::size_t firstRow, std::size_t endRow, const RowsRoom& room,
                             bool warmPages) const {
    out.text.reserve(room.text);
    out.ends.reserve(room.ends);
    out.rows.reserve(endRow - firstRow);
    before.cells.reserve(iEnd - i);
    before.ends.reserve(iEnd - i);
    before.text.reserve(room.before);

    RowScratch scratch;
    // Fresh pages cost as much to fault in as the copying into them: with no other part
    // written at once, another core faults them ahead.
    std::optional<PageWarmer> warmer;
    if (warmPages) warmer.emplace();
    std::size_t m = i;
    for (std::size_t r = firstRow; r < endRow; ++r) {
        if (warmer && r % 8192 == 0)
            warmer->filling(out.text.data(), out.text.size() * sizeof(char16_t), room.text * sizeof(char16_t));
        const RowHandle& h = rows_[r];
        if (m < iEnd && static_cast<std::size_t>(cells.at(m).row) == r) {
            const std::size_t j = cells.rowEnd(m);
            const std::optional<RowHandle> patched = patchRowInto(out, before, h, cells, m, j, scratch);
            if (patched) {
                out.rows.push_back(*patched);
            } else {
                layoutRow(cells, m, j, scratch.fields, &before);
                out.rows.push_back(packFields(out.text, out.ends, scratch.fields, fieldCount(h), scratch.ends));
            }
            m = j;
            continue;
        }
        out.rows.push_back(copyRowInto(out.text, out.ends, h));
    }
}

void Document::SetManyCells(const kiv::SetCells& change, kiv::SetCells& before, int keepCols, int keepRows) {
    const std::size_t count = change.cells.size();
    if (count == 0) return;
    const ChangeRows cells(change, keepCols, keepRows);
    checkDataRow(cells.at(0).row);  // in row order, so every row lies between these two
    checkDataRow(cells.at(count - 1).row);
    std::size_t rowsNamed = 0;
    for (std::size_t m = 0; m < count; m = cells.rowEnd(m)) ++rowsNamed;

    // Few rows, or a small document: each row is packed anew at the end of the arenas, which
    // are compacted now and then. Everything is checked first, so a bad cell changes nothing.
    constexpr std::size_t kRewriteFloor = 4096;
    if (rowsNamed < rows_.size() / 8 || rows_.size() < kRewriteFloor) {
        for (std::size_t i = 0; i < count;) {
            const std::size_t j = cells.rowEnd(i);
            const RowNeeds needs = rowNeeds(cells, i, j);
            // Only a row that may grow too long is laid out to tell.
            if ((needs.units > kMaxRowUnits || needs.width > kMaxRowFields) && layoutRow(cells, i, j, scratchFields_, nullptr)) {
                std::uint64_t units = 0;
                for (const std::u16string_view& f : scratchFields_) units += f.size();
                if (units > kMaxRowUnits) throw KivError(kMsgRowTooLong);
            }
            i = j;
        }
        for (std::size_t i = 0; i < count;) {
            const std::size_t j = cells.rowEnd(i);
            const auto row = static_cast<std::size_t>(cells.at(i).row);
            // Room before the fields are taken: appending then moves no field still to copy.
            const RowNeeds needs = rowNeeds(cells, i, j);
            text_.grow_for(text_.size() + needs.units);
            ends_.grow_for(ends_.size() + 2 * needs.width);
            if (layoutRow(cells, i, j, scratchFields_, &before)) storeRow(row, scratchFields_, fieldCount(rows_[row]));
            i = j;
        }
        return;
    }

    // Many rows: every row is written once into fresh arenas, as a compaction would, the changed
    // ones with their new fields. Parts of the rows are written on the pool's threads, each into
    // arenas of its own, joined in order by moving their pages. Nothing here changes until all
    // are written, so a failure (memory, a row grown too long) changes nothing.
    ThreadPool& pool = ThreadPool::Shared();
    const std::size_t rowTotal = rows_.size();
    const std::size_t parts = pool.Threads() == 1 ? 1 : std::clamp<std::size_t>(rowTotal / kRewriteFloor, 1, 4 * pool.Threads());
    std::vector<std::size_t> rowCut(parts + 1), cellCut(parts + 1);
    for (std::size_t p = 0, m = 0; p <= parts; ++p) {
        rowCut[p] = rowTotal * p / parts;
        while (m < count && static_cast<std::size_t>(cells.at(m).row) < rowCut[p]) ++m;
        cellCut[p] = m;
    }
    struct Part {
        RowsRoom room;
        PackedRows rows;
        kiv::SetCells before;
    };
    std::vector<Part> written(parts);
    pool.RunOrdered(
        parts, parts, [&](std::size_t p) { written[p].room = roomFor(cells, cellCut[p], cellCut[p + 1], rowCut[p], rowCut[p + 1]); },
        [](std::size_t) {});
    // The joined arenas take every part's pages where they lie; room for all of them is made
    // first, since an arena made of moved pages can only grow by a copy.
    PackedRows joined;
    auto roomToJoin = [&](auto member, std::size_t unit) {
        constexpr std::uint64_t step = RawBuffer::kPageStep;
        std::uint64_t bytes = 0;
        for (const Part& part : written) bytes += (part.room.*member * unit + step - 1) / step * step + step;
        return bytes / unit;
    };
    joined.text.reserve(roomToJoin(&RowsRoom::text, sizeof(char16_t)));
    joined.ends.reserve(roomToJoin(&RowsRoom::ends, sizeof(std::uint16_t)));
    joined.rows.reserve(rowTotal);
    std::uint64_t usedText = 0, usedEnds = 0;
    const std::size_t beforeCells = before.cells.size(), beforeUnits = before.text.size();
    try {
        pool.RunOrdered(
            parts, parts,
            [&](std::size_t p) {
                writeRowsInto(written[p].rows, written[p].before, cells, cellCut[p], cellCut[p + 1], rowCut[p],
                              rowCut[p + 1], written[p].room, parts == 1);
            },
            [&](std::size_t p) {
                usedText += written[p].rows.text.size();
                usedEnds += written[p].rows.ends.size();
                joined.appendMoving(written[p].rows);
                before.append(written[p].before);
                written[p] = Part{};
            });
    } catch (...) {
        before.cells.resize(beforeCells);
        before.ends.resize(beforeCells);
        before.text.resize(beforeUnits);
        throw;
    }
    joined.rows[0] = rows_[0];
    rows_.swap(joined.rows);
    text_.swap(joined.text);
    ends_.swap(joined.ends);
    // Between two parts' pages lies a gap no row uses.
    deadText_ = text_.size() - usedText;
    deadEnds_ = ends_.size() - usedEnds;
}

void Document::retire(const RowHandle& h) {
    deadText_ += textUnits(h, ends_.data());
    deadEnds_ += endsEntries(h);
}

void Document::compactIfWasteful() {
    constexpr std::size_t kSlack = 4096;
    const bool textWaste = deadText_ > kSlack && deadText_ * 2 > text_.size() - deadText_;
    const bool endsWaste = deadEnds_ > kSlack && deadEnds_ * 2 > ends_.size() - deadEnds_;
    if (!textWaste && !endsWaste) return;
    HugeVector<char16_t> text;
    HugeVector<std::uint16_t> ends;
    text.reserve(text_.size() - deadText_);
    ends.reserve(ends_.size() - deadEnds_);
    for (RowHandle& h : rows_) h = copyRowInto(text, ends, h);
    text_.swap(text);
    ends_.swap(ends);
    deadText_ = 0;
    deadEnds_ = 0;
}

void Document::SetColCount(int n) {
    // A grid always has one data column: below that, find and the walks have nowhere to go.
    n = std::max(n, 2);
    if (n == ColCount()) return;
    while (ColCount() < n) {
        columns_.push_back({nextPhys_++, kEmptyLabel});
        widths_.push_back(kDefaultColWidth);
    }
    if (ColCount() > n) {
        columns_.resize(static_cast<std::size_t>(n));
        widths_.resize(static_cast<std::size_t>(n));
        col_ = std::min(col_, n - 1);
    }
}

void Document::SetRowCount(int n) {
    n = std::max(n, 2);
    if (n == RowCount()) return;
    if (RowCount() < n) {
        storedHeads();
        rows_.resize(static_cast<std::size_t>(n), RowHandle{});
        rowHeads_.resize(static_cast<std::size_t>(n), kEmptyLabel);
    } else {
        for (std::size_t r = static_cast<std::size_t>(n); r < rows_.size(); ++r) retire(rows_[r]);
        rows_.resize(static_cast<std::size_t>(n));
        if (heads_ == Heads::Stored) rowHeads_.resize(static_cast<std::size_t>(n));
        row_ = std::min(row_, n - 1);
        compactIfWasteful();
    }
}

void Document::SetFixedRows(int n) {
    if (n == fixedRows_) return;
    if (n < 0) gridIndexError();
    if (n >= RowCount()) throw KivError(kMsgFixedRowsTooMany);
    fixedRows_ = n;
    col_ = fixedCols_;
    row_ = fixedRows_;
}

void Document::SetCol(int col) {
    if (col < fixedCols_ || col >= ColCount()) gridIndexError();
    col_ = col;
}

void Document::SetRow(int row) {
    if (row < fixedRows_ || row >= RowCount()) gridIndexError();
    row_ = row;
}

void Document::NumberHeaders() {
    if (heads_ != Heads::Stored) {
        heads_ = Heads::Numbered;
    } else {
        std::int32_t* heads = rowHeads_.data();
        heads[0] = kEmptyLabel;
        for (std::size_t r = 1; r < rowHeads_.size(); ++r) heads[r] = static_cast<std::int32_t>(r);
    }
    columns_[0].head = kEmptyLabel;
    for (std::size_t c = 1; c < columns_.size(); ++c) columns_[c].head = static_cast<std::int32_t>(c);
}

void Document::NextCell(int& col, int& row) const {
    if (row < RowCount() - 1) {
        ++row;
    } else if (col < ColCount() - 1) {
        ++col;
        row = fixedRows_;
    } else {
        col = fixedCols_;
        row = fixedRows_;
    }
}

void Document::PrevCell(int& col, int& row) const {
    if (row > fixedRows_) {
        --row;
    } else if (col > fixedCols_) {
        --col;
        row = RowCount() - 1;
    } else {
        col = ColCount() - 1;
        row = RowCount() - 1;
    }
}

void Document::checkDataRow(int index) const {
    if (index < 1 || index >= RowCount()) gridIndexError();
}

void Document::checkDataCol(int index) const {
    if (index < 1 || index >= ColCount()) gridIndexError();
}

void Document::InsertCol(int index) { InsertCols(index, 1); }

void Document::InsertRow(int index) { InsertRows(index, 1); }

void Document::RemoveCol(int index) {
    checkDataCol(index);
    if (ColCount() <= 2) return;  // the last data column stays
    RemoveCols(index, 1);
}

void Document::RemoveRow(int index) {
    checkDataRow(index);
    if (RowCount() <= 2) return;  // the last data row stays
    RemoveRows(index, 1);
}

namespace {
void appendStoredRow(PackedRows& out, const char16_t* text, const std::uint16_t* ends, const RowHandle& h) {
    const std::uint32_t n = fieldCount(h);
    std::vector<std::uint32_t> fieldEnds(n);
    const std::uint64_t start = out.text.size();
    std::uint32_t len = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::u16string_view f = RowField(text, ends, h, i);
        out.text.append(f.data(), f.size());
        len += static_cast<std::uint32_t>(f.size());
        fieldEnds[i] = len;
    }
    out.addRow(start, fieldEnds);
}
}  // namespace

void Document::RemoveRows(int first, int count, PackedRows* keep) {
    if (count <= 0) return;
    if (first < 1 || first + count > RowCount() || RowCount() - count < 2) gridIndexError();
    const std::size_t from = static_cast<std::size_t>(first), n = static_cast<std::size_t>(count);
    for (std::size_t r = from; r < from + n; ++r) {
        if (keep) appendStoredRow(*keep, text_.data(), ends_.data(), rows_[r]);
        retire(rows_[r]);
    }
    storedHeads();
    rows_.erase(from, n);
    rowHeads_.erase(from, n);
    row_ = std::min(row_, RowCount() - 1);
    compactIfWasteful();
}

void Document::InsertRows(int first, int count, const PackedRows* content, std::size_t from) {
    if (first < 1 || first > RowCount() || count < 0) gridIndexError();
    if (count == 0) return;
    if (static_cast<std::size_t>(RowCount()) + static_cast<std::size_t>(count) >= static_cast<std::size_t>(INT_MAX))
        throw KivError(kMsgTooManyRows);
    std::vector<RowHandle> packed;
    if (content) {
        // Packed before anything moves, so that a failure leaves the rows as they were.
        packed.reserve(static_cast<std::size_t>(count));
        std::vector<std::u16string_view> fields;
        for (std::size_t k = 0; k < static_cast<std::size_t>(count); ++k) {
            const RowHandle& h = content->rows[from + k];
            fields.resize(fieldCount(h));
            for (std::uint32_t i = 0; i < fields.size(); ++i)
                fields[i] = RowField(content->text.data(), content->ends.data(), h, i);
            packed.push_back(packRow(fields));
        }
    }
    storedHeads();
    const std::size_t at = static_cast<std::size_t>(first);
    rows_.insert(at, static_cast<std::size_t>(count), RowHandle{});
    rowHeads_.insert(at, static_cast<std::size_t>(count), kEmptyLabel);
    for (std::size_t k = 0; k < packed.size(); ++k) rows_[at + k] = packed[k];
}

void Document::RemoveCols(int first, int count, std::vector<ColumnSlot>* keep, std::vector<int>* keepWidths) {
    if (count <= 0) return;
    if (first < 1 || first + count > ColCount() || ColCount() - count < 2) gridIndexError();
    if (keep) keep->assign(columns_.begin() + first, columns_.begin() + first + count);
    if (keepWidths) keepWidths->assign(widths_.end() - count, widths_.end());
    columns_.erase(static_cast<std::size_t>(first), static_cast<std::size_t>(count));
    widths_.resize(widths_.size() - static_cast<std::size_t>(count));
    col_ = std::min(col_, ColCount() - 1);
}

void Document::InsertCols(int first, int count, const ColumnSlot* content, const int* widths) {
    if (first < 1 || first > ColCount() || count < 0) gridIndexError();
    const std::size_t at = static_cast<std::size_t>(first), n = static_cast<std::size_t>(count);
    columns_.insert(at, n, ColumnInfo{});
    for (std::size_t k = 0; k < n; ++k) columns_[at + k] = content ? content[k] : ColumnInfo{nextPhys_++, kEmptyLabel};
    for (std::size_t k = 0; k < n; ++k) widths_.push_back(widths ? widths[k] : kDefaultColWidth);
}

void Document::PermuteRows(std::span<const std::int32_t> order) {
    if (order.size() != rows_.size() || order.empty() || order[0] != 0) gridIndexError();
    HugeVector<RowHandle> moved;
    moved.resize(rows_.size());
    moved[0] = rows_[0];
    for (std::size_t i = 1; i < order.size(); ++i) {
        const std::int32_t from = order[i];
        if (from < 1 || static_cast<std::size_t>(from) >= rows_.size()) gridIndexError();
        moved[i] = rows_[static_cast<std::size_t>(from)];
    }
    rows_.swap(moved);
}

namespace {
// Where a current index goes when the element at `from` is taken out and put at `to`.
int followMove(int current, int from, int to) {
    if (current == from) return to;
    if (from < to && current > from && current <= to) return current - 1;
    if (to < from && current >= to && current < from) return current + 1;
    return current;
}
}  // namespace

void Document::MoveColumn(int fromIndex, int toIndex) {
    checkDataCol(fromIndex);
    checkDataCol(toIndex);
    if (fromIndex == toIndex) return;
    moveElement(columns_, static_cast<std::size_t>(fromIndex), static_cast<std::size_t>(toIndex));
    moveElement(widths_, static_cast<std::size_t>(fromIndex), static_cast<std::size_t>(toIndex));
    col_ = followMove(col_, fromIndex, toIndex);
}

void Document::MoveRow(int fromIndex, int toIndex) {
    checkDataRow(fromIndex);
    checkDataRow(toIndex);
    if (fromIndex == toIndex) return;
    storedHeads();
    moveElement(rows_, static_cast<std::size_t>(fromIndex), static_cast<std::size_t>(toIndex));
    moveElement(rowHeads_, static_cast<std::size_t>(fromIndex), static_cast<std::size_t>(toIndex));
    row_ = followMove(row_, fromIndex, toIndex);
}

void Document::SwapDataRows(int i, int j) {
    std::swap(rows_[static_cast<std::size_t>(i)], rows_[static_cast<std::size_t>(j)]);
}

std::int32_t Document::rowHead(std::size_t row) const {
    switch (heads_) {
        case Heads::Stored: return rowHeads_[row];
        case Heads::Numbered: return row == 0 ? kEmptyLabel : static_cast<std::int32_t>(row);
        default: return kEmptyLabel;
    }
}

std::int32_t* Document::storedHeads() {
    if (heads_ != Heads::Stored) {
        const bool numbered = heads_ == Heads::Numbered;
        heads_ = Heads::Stored;
        rowHeads_.clear();
        rowHeads_.resize(rows_.size(), kEmptyLabel);
        if (numbered)
            for (std::size_t r = 1; r < rowHeads_.size(); ++r) rowHeads_[r] = static_cast<std::int32_t>(r);
    }
    return rowHeads_.data();
}

void Document::SetColWidth(int col, int width) {
    if (col < 0 || col >= ColCount()) gridIndexError();
    widths_[static_cast<std::size_t>(col)] = width;
}

void Document::ReplaceContent(PackedRows&& packed) {
    text_.swap(packed.text);
    ends_.swap(packed.ends);
    deadText_ = 0;
    deadEnds_ = 0;
    packed.text.release();
    packed.ends.release();
    // The header row goes in front where the handles lie: a second copy of millions of them
    // would be fresh memory for nothing.
    packed.rows.insert(0, RowHandle{});
    rows_.swap(packed.rows);
    packed.rows.release();
    if (rows_.size() < 2) rows_.push_back(RowHandle{});
    rowHeads_.release();
    heads_ = Heads::Empty;
    headTexts_.clear();
    // The count falls to 2 first, so positions 0 and 1 keep their widths.
    int cols = std::max(2, packed.colCount);
    widths_.resize(2);
    widths_.resize(static_cast<std::size_t>(cols), kDefaultColWidth);
    columns_.resize(static_cast<std::size_t>(cols));
    for (int c = 0; c < cols; ++c) columns_[static_cast<std::size_t>(c)] = {static_cast<std::uint32_t>(c), kEmptyLabel};
    nextPhys_ = static_cast<std::uint32_t>(cols);
    col_ = fixedCols_;
    row_ = fixedRows_;
}

void Document::AppendRow(std::span<const std::u16string_view> fields) {
    int r = RowCount();
    SetRowCount(r + 1);
    if (static_cast<int>(fields.size()) >= ColCount()) SetColCount(static_cast<int>(fields.size()) + 1);
    std::uint32_t maxPhys = 0;
    for (std::size_t c = 0; c < fields.size(); ++c) maxPhys = std::max(maxPhys, columns_[c + 1].phys);
    std::vector<std::u16string_view> byPhys(maxPhys);
    for (std::size_t c = 0; c < fields.size(); ++c) byPhys[columns_[c + 1].phys - 1] = fields[c];
    rows_[static_cast<std::size_t>(r)] = packRow(byPhys);
}

std::u16string_view Document::StoredRowText(int row) const {
    const RowHandle& h = rows_[static_cast<std::size_t>(row)];
    return {text_.data() + textStart(h), static_cast<std::size_t>(textUnits(h, ends_.data()))};
}

std::uint32_t Document::StoredFields(int row) const { return fieldCount(rows_[static_cast<std::size_t>(row)]); }

std::vector<int> Document::FieldReach() const {
    std::vector<int> reach(1, 0);
    for (std::size_t c = 1; c < columns_.size(); ++c) {
        const std::uint32_t phys = columns_[c].phys;
        if (phys >= reach.size()) reach.resize(phys + 1, 0);
        reach[phys] = static_cast<int>(c);
    }
    for (std::size_t n = 1; n < reach.size(); ++n) reach[n] = std::max(reach[n], reach[n - 1]);
    return reach;
}

std::optional<std::u16string_view> Document::JoinedRowText(int row, char16_t separator, int& fields) const {
    const RowHandle& h = rows_[static_cast<std::size_t>(row)];
    const std::uint32_t n = fieldCount(h);
    if (!isSeparated(h) || n < 2 || n >= columns_.size()) return std::nullopt;
    for (std::uint32_t c = 1; c <= n; ++c)
        if (columns_[c].phys != c) return std::nullopt;
    const char16_t* t = text_.data() + textStart(h);
    std::u16string_view last = RowField(text_.data(), ends_.data(), h, n - 1);
    for (std::uint32_t i = 0; i + 1 < n; ++i) {
        std::u16string_view f = RowField(text_.data(), ends_.data(), h, i);
        if (f.data()[f.size()] != separator) return std::nullopt;
    }
    fields = static_cast<int>(n);
    return std::u16string_view(t, static_cast<std::size_t>(last.data() + last.size() - t));
}

void Document::PrefetchRow(int row) const {
    if (row < 1 || row >= RowCount()) return;
    const RowHandle& h = rows_[static_cast<std::size_t>(row)];
    if (fieldCount(h) == 0) return;
    const char16_t* text = text_.data() + textStart(h);
    __builtin_prefetch(text);
    __builtin_prefetch(text + 32);  // a row of a few fields spans two cache lines
    __builtin_prefetch(ends_.data() + endsStart(h));
}

std::size_t Document::MemoryBytes() const {
    return text_.capacity() * sizeof(char16_t) + ends_.capacity() * sizeof(std::uint16_t) +
           rows_.capacity() * sizeof(RowHandle) + rowHeads_.capacity() * sizeof(std::int32_t);
}

}  // namespace kiv
