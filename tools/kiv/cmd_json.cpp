// kiv json: the cells of a file as one line of JSON, or its rows as JSON Lines.
#include <algorithm>
#include <cstdio>
#include <optional>

#include "common/file_io.h"
#include "csv/csv_file.h"
#include "encoding/codec.h"
#include "kiv.h"
#include "messages.h"

namespace kiv::tool {
namespace {

constexpr std::size_t kPiece = 1u << 16;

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

// Rows as they are split, one JSON array each with the row's own fields: nothing is kept but
// the rows being read, so any size works. Only detection needs standard input or a FIFO whole
// first; with the encoding given they are read a piece at a time like a file.
void printLines(const std::string& name, const ReadSettings& settings) {
    std::optional<Input> held;
    std::optional<FileReader> file;
    TextEncoding encoding = TextEncoding::UTF8;
    // A separator judged from standard input needs its first bytes back: it is held too.
    if (!settings.encoding || (settings.judgeSeparator && name == kStandardStream)) {
        held.emplace(name);
        encoding = settings.encoding ? *settings.encoding : DetectEncodingForInput(*held);
        if (!held->held()) held.reset();
    } else {
        encoding = *settings.encoding;
    }
    char16_t separator = settings.separator;
    if (settings.judgeSeparator)
        separator = held ? JudgeSeparator(held->bytes(), name, encoding) : JudgeFileSeparator(name, encoding);
    if (!held && name != kStandardStream) file.emplace(name);
    HugeVector<std::uint8_t> piece;
    piece.resize(kPiece);
    std::size_t at = 0;
    auto next = [&]() -> std::span<const std::uint8_t> {
        if (file) return {piece.data(), file->read({piece.data(), piece.size()})};
        if (held) {
            const auto bytes = held->bytes().subspan(at, std::min(kPiece, held->bytes().size() - at));
            at += bytes.size();
            return bytes;
        }
        return {piece.data(), ReadStandardInput({piece.data(), piece.size()})};
    };
    std::string out;
    std::u16string room;  // a Latin-1 cell as UTF-16
    StreamCsv(separator, CodecFor(encoding), next, [&](const PackedRows& rows) {
        for (const RowHandle& row : rows.rows) {
            out.push_back('[');
            for (std::uint32_t f = 0, n = RowFieldCount(row); f < n; ++f) {
                if (f > 0) out.push_back(',');
                appendJsonString(out, rows.field(row, f).in(room));
                if (out.size() >= kPiece) {
                    WriteOut(out);
                    out.clear();
                }
            }
            out += "]\n";
        }
        WriteOut(out);
        out.clear();
    }, name == kStandardStream ? std::string() : name);
}

int runJson(std::vector<std::string> args) {
    Options options(std::move(args), kReadOptions, {"--lines"});
    if (options.positional().size() != 1) throw UsageError{SayExpected(kOneFile)};
    ReadSettings settings = ParseReadSettings(options);
    if (options.flag("--lines")) {
        printLines(options.positional()[0], settings);
        return 0;
    }
    Document doc;
    ReadDocument(doc, options.positional()[0], settings);
    // Every row is padded to ColCount, so one wide row makes the output far larger than the
    // file: it goes out a piece at a time instead of being built whole.
    std::string out = "{\"rowCount\":" + std::to_string(doc.RowCount()) +
                      ",\"colCount\":" + std::to_string(doc.ColCount()) + ",\"cells\":[";
    std::u16string room;  // a Latin-1 cell as UTF-16
    for (int r = 1; r < doc.RowCount(); ++r) {
        if (r > 1) out.push_back(',');
        out.push_back('[');
        for (int c = 1; c < doc.ColCount(); ++c) {
            if (c > 1) out.push_back(',');
            appendJsonString(out, doc.DataCell(c, r).in(room));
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
    return {"FILE [--lines] [--encoding E|auto] [--separator S|auto]",
            "prints the cells of FILE as one line of JSON: rowCount, colCount and the data rows, each "
            "padded to the widest; with --lines, one JSON array per row with the row's own fields "
            "(JSON Lines), printed as the file is read, for files of any size",
            runJson};
}

}  // namespace kiv::tool
