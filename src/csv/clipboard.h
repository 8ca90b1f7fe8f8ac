// A block of cells as other programs put it on the clipboard and take it from there: rows end
// in line ends, fields in tabs, and a field with a tab, a quote or a line break inside is
// quoted, as the file writer quotes it. So a copied block comes back whole; a text that only
// starts with a quote is pasted as it stands.
#pragma once

#include <string>
#include <string_view>

#include "document/document.h"
#include "document/edit.h"

namespace kiv {

// The data cells of columns left..right and rows top..bottom as clipboard text.
std::u16string CopyBlockText(const Document& doc, int left, int top, int right, int bottom);

// The edit that pastes clipboard `text` with its first cell at (col, row), growing the grid to
// fit; the block is as wide as the text's widest row. `pasted` receives the block's cells (an
// empty text pastes nothing: the edit is empty and `pasted` untouched).
SetCells PasteBlockEdit(const Document& doc, int col, int row, std::u16string_view text, CellBlock* pasted = nullptr);

}  // namespace kiv
