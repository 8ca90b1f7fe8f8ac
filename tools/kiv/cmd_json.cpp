// kiv json: the cells of a file as one line of JSON.
#include <cstdio>

#include "encoding/codec.h"
#include "kiv.h"

namespace kiv::tool {
namespace {

// Escapes what JSON needs escaped (quote, backslash, controls, and a surrogate without its
// partner, which has no UTF-8 form); every run between goes through the UTF-8 encoder.
void appendJsonString(std::string& out, std::u16string_view s) {
    static TextEncoder utf8(TextEncoding::UTF8);  // one converter for every cell
    static HugeVector<char> bytes;
    out.push_back('"');
    std::size_t run = 0;
    auto flush = [&](std::size_t end) {
        if (end <= run) return;
        utf8.encode(s.substr(run, end - run), bytes, true);
        out.append(bytes.data(), bytes.size());
        bytes.clear();
    };
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char16_t c = s[i];
        const bool high = c >= 0xD800 && c <= 0xDBFF, low = c >= 0xDC00 && c <= 0xDFFF;
        if (high && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            ++i;  // a whole pair
            continue;
        }
        if (c >= 0x20 && c != u'"' && c != u'\\' && !high && !low) continue;
        flush(i);
        run = i + 1;
        char buf[8];
        switch (c) {
            case u'"': out += "\\\""; break;
            case u'\\': out += "\\\\"; break;
            case u'\n': out += "\\n"; break;
            case u'\r': out += "\\r"; break;
            case u'\t': out += "\\t"; break;
            default:
                std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
                out += buf;
        }
    }
    flush(s.size());
    out.push_back('"');
}

int runJson(std::vector<std::string> args) {
    Options options(std::move(args), kReadOptions, {});
    if (options.positional().size() != 1) throw UsageError{"expected one FILE"};
    ReadSettings settings = ParseReadSettings(options);
    Document doc;
    ReadDocument(doc, options.positional()[0], settings);
    // Every row is padded to ColCount, so one wide row makes the output far larger than the
    // file: it goes out a piece at a time instead of being built whole.
    constexpr std::size_t kPiece = 1u << 16;
    std::string out = "{\"rowCount\":" + std::to_string(doc.RowCount()) +
                      ",\"colCount\":" + std::to_string(doc.ColCount()) + ",\"cells\":[";
    for (int r = 1; r < doc.RowCount(); ++r) {
        if (r > 1) out.push_back(',');
        out.push_back('[');
        for (int c = 1; c < doc.ColCount(); ++c) {
            if (c > 1) out.push_back(',');
            appendJsonString(out, doc.DataCell(c, r));
            if (out.size() >= kPiece) {
                WriteOut(out);
                out.clear();
            }
        }
        out.push_back(']');
    }
    out += "]}\n";
    WriteOut(out);
    return 0;
}

}  // namespace

Command JsonTool() {
    return {"FILE [--encoding E|auto] [--separator S|auto]",
            "prints the cells of FILE as one line of JSON: rowCount, colCount and the data rows",
            runJson};
}

}  // namespace kiv::tool
