// kiv json: the cells of a file as one line of JSON.
#include <cstdio>

#include "kiv.h"

namespace kiv::tool {
namespace {

void appendJsonString(std::string& out, std::u16string_view s) {
    out.push_back('"');
    for (std::size_t i = 0; i < s.size(); ++i) {
        char16_t c = s[i];
        char buf[8];
        if (c == u'"') out += "\\\"";
        else if (c == u'\\') out += "\\\\";
        else if (c == u'\n') out += "\\n";
        else if (c == u'\r') out += "\\r";
        else if (c == u'\t') out += "\\t";
        else if (c < 0x20) {
            std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
            out += buf;
        } else if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            char32_t cp = 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));  // unpaired surrogate
            out += buf;
        } else {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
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

RegisterCommand reg("json", "FILE [--encoding E|auto] [--separator S]",
                    "prints the cells of FILE as one line of JSON: rowCount, colCount and the data rows", runJson);

}  // namespace
}  // namespace kiv::tool
