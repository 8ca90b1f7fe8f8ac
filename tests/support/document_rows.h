// A document holding given rows as a read makes them: each row keeps its own fields.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "document/document.h"

namespace kiv::test {

inline Document DocumentOfRows(const std::vector<std::vector<std::u16string>>& rows) {
    Document d;
    for (const auto& r : rows) {
        std::vector<std::u16string_view> views(r.begin(), r.end());
        d.AppendRow(views);
    }
    // AppendRow grows from the fresh 2 by 2 grid: drop its empty first data row.
    d.RemoveRow(1);
    return d;
}

}  // namespace kiv::test
