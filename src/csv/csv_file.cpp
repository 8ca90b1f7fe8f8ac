#include "csv/csv_file.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "common/error.h"
#include "common/file_io.h"
#include "csv/csv_format.h"

namespace kiv {

namespace {

constexpr std::size_t kPiece = 256u << 10;
// Below this the text's pages come from memory the system has just had back, which is cheap.
constexpr std::uint64_t kWarmFrom = 256u << 20;

// Decodes an input handed over in pieces onto `packed.text` and splits its whole lines as
// they come; a quoted field that goes on past them waits for the next piece.
class PieceSplitter {
public:
    PieceSplitter(PackedRows& packed, char16_t separator, const TextCodec& codec)
        : packed_(packed), decoder_(codec.encoding()), splitter_(packed, separator), chosen_(codec.encoding()) {}

    // Decodes the next piece; an empty one ends the input.
    void decode(std::span<const std::uint8_t> bytes) {
        last_ = bytes.empty();
        const std::size_t before = packed_.text.size();
        decoder_.decode(bytes, packed_.text, last_);
        if (last_) {
            limit_ = packed_.text.size();
            lastLineEnded_ = limit_ != 0 && (packed_.text[limit_ - 1] == u'\r' || packed_.text[limit_ - 1] == u'\n');
        } else {
            // Only the new text can hold a new line end (or the CR just before it its LF).
            const std::size_t from = std::max(limit_, before == 0 ? 0 : before - 1);
            const std::size_t end = CompleteLinesEnd(packed_.text.data(), from, packed_.text.size());
            if (end > from) limit_ = end;
        }
    }
    // Adds the rows decoded so far to `packed.rows`; returns true once the input has ended.
    bool split() {
        splitter_.split(limit_, last_);
        return last_;
    }
    // Forgets the rows split so far (CsvSplitter::forgetSplitRows).
    void forgetSplitRows() { limit_ -= splitter_.forgetSplitRows(); }
    // The undefined bytes decoded as U+FFFD so far.
    Substitutions substitutions() const { return decoder_.substitutions(); }
    // The input's form, once it has ended.
    FileForm form() const {
        FileForm form;
        form.encoding = chosen_;
        if (const auto mark = decoder_.mark()) {
            form.byteOrderMark = true;
            form.encoding = *mark == UnicodeMark::UTF16LE   ? TextEncoding::UTF16LE
                            : *mark == UnicodeMark::UTF16BE ? TextEncoding::UTF16BE
                                                            : TextEncoding::UTF8;
        } else {
            form.byteOrderMark = decoder_.utf8Mark();
        }
        form.lineEnd = splitter_.firstLineEnd() == u"\n" ? LineEnd::LF : LineEnd::CRLF;
        form.lastLineEnded = lastLineEnded_;
        form.ragged = splitter_.ragged();
        form.cp932Codes = decoder_.cp932Codes();
        return form;
    }

private:
    PackedRows& packed_;
    TextDecoder decoder_;
    CsvSplitter splitter_;
    TextEncoding chosen_;
    std::size_t limit_ = 0;  // end of the whole lines decoded so far
    bool last_ = false;
    bool lastLineEnded_ = false;
};

// The bytes are decoded and split a piece at a time, each piece while it is still in the
// cache; the text becomes the grid's own storage. Nothing touches `doc` until the end.
// `next` hands out the next piece of the input, an empty one at its end; `size` is what the
// input is expected to hold. The report's stamp is left to the caller.
ReadReport ReadPieces(Document& doc, std::uint64_t size, char16_t separator, const TextCodec& codec,
                      const std::function<std::span<const std::uint8_t>()>& next, const Progress& progress) {
    ProgressCounter counter(progress, size, kPiece);
    PackedRows packed;
    packed.text.reserve(size + 16);  // no encoding yields more units than bytes
    PieceSplitter pieces(packed, separator, codec);
    // The text of a big file is faulted in ahead of the decoding, on the other core.
    std::optional<PageWarmer> warmer;
    if (size >= kWarmFrom) warmer.emplace();
    for (;;) {
        const std::span<const std::uint8_t> bytes = next();
        counter.add(bytes.size());
        pieces.decode(bytes);
        if (warmer)
            warmer->filling(packed.text.data(), packed.text.size() * sizeof(char16_t),
                            packed.text.capacity() * sizeof(char16_t));
        if (pieces.split()) break;
    }
    if (warmer) {
        warmer.reset();
        packed.text.discardUnused();  // what was warmed past the end of the text
    }
    ReadReport report;
    report.form = pieces.form();
    report.substitutions = pieces.substitutions();
    doc.ReplaceContent(std::move(packed));
    doc.NumberHeaders();
    counter.finish();
    return report;
}

// "3,456"
std::string grouped(std::uint64_t n) {
    std::string digits = std::to_string(n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i != 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

// The decode error with its place: the line is counted over the bytes before the failing one,
// which `next` hands out from the start.
[[noreturn]] void throwDecodeErrorAt(const DecodeError& e, const std::string& name,
                                     const std::function<std::span<const std::uint8_t>()>& next) {
    std::uint64_t line = 1, at = 0;
    bool afterCR = false;
    while (at < e.offset()) {
        const std::span<const std::uint8_t> piece = next();
        if (piece.empty()) break;
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), e.offset() - at));
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint8_t b = piece[i];
            if (b == '\n' ? !afterCR : b == '\r') ++line;  // CR LF is one line end
            afterCR = b == '\r';
        }
        at += n;
    }
    char byte[8];
    std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned>(e.byte()));
    std::string place = "(";
    if (!name.empty()) place += "ファイル \"" + AbsolutePath(name) + "\", ";
    place += "行 " + grouped(line) + ", 位置 " + grouped(e.offset()) + ": " + byte + ")";
    throw KivError(std::string(e.what()) + " " + place);
}

// Hands out `bytes` a piece at a time, then empty pieces.
std::function<std::span<const std::uint8_t>()> piecesOf(std::span<const std::uint8_t> bytes) {
    return [bytes, at = std::size_t{0}]() mutable {
        const std::span<const std::uint8_t> piece = bytes.subspan(at, std::min(kPiece, bytes.size() - at));
        at += piece.size();
        return piece;
    };
}

}  // namespace

ReadReport ReadCsv(Document& doc, const std::string& path, char16_t separator, const TextCodec& codec,
                   const Progress& progress) {
    HugeVector<std::uint8_t> piece;
    piece.resize(kPiece);
    auto piecesOfFile = [&piece](FileReader& file) {
        return [&piece, &file]() -> std::span<const std::uint8_t> {
            return {piece.data(), file.read({piece.data(), piece.size()})};
        };
    };
    try {
        FileReader file(path);
        ReadReport report = ReadPieces(doc, file.size(), separator, codec, piecesOfFile(file), progress);
        report.stamp = file.stamp();
        // Lines are counted only now, and only up to the first substitute: a read without one
        // pays nothing for them.
        Substitutions& s = report.substitutions;
        if (s.count != 0) {
            LineCounter lines;
            std::uint64_t at = 0;
            while (at < s.firstOffset) {
                const std::size_t want =
                    static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), s.firstOffset - at));
                const std::size_t got = file.readAt(at, {piece.data(), want});
                if (got == 0) break;
                lines.add({piece.data(), got});
                at += got;
            }
            if (at == s.firstOffset) s.firstLine = lines.line();
        }
        return report;
    } catch (const DecodeError& e) {
        FileReader again(path);
        throwDecodeErrorAt(e, path, piecesOfFile(again));
    }
}

ReadReport ReadCsvBytes(Document& doc, std::span<const std::uint8_t> bytes, char16_t separator,
                        const TextCodec& codec, const std::string& name) {
    try {
        ReadReport report = ReadPieces(doc, bytes.size(), separator, codec, piecesOf(bytes), {});
        Substitutions& s = report.substitutions;
        if (s.count != 0) {
            LineCounter lines;
            lines.add(bytes.first(static_cast<std::size_t>(s.firstOffset)));
            s.firstLine = lines.line();
        }
        return report;
    } catch (const DecodeError& e) {
        throwDecodeErrorAt(e, name, piecesOf(bytes));
    }
}

void StreamCsv(char16_t separator, const TextCodec& codec, const std::function<std::span<const std::uint8_t>()>& next,
               const std::function<void(const PackedRows&)>& take) {
    PackedRows packed;
    PieceSplitter pieces(packed, separator, codec);
    for (bool last = false; !last;) {
        pieces.decode(next());
        last = pieces.split();
        if (!packed.rows.empty()) take(packed);
        pieces.forgetSplitRows();
    }
}

char16_t JudgeSeparator(std::span<const std::uint8_t> bytes, std::string_view fileName, TextEncoding encoding) {
    const std::span<const std::uint8_t> sample = bytes.first(std::min(bytes.size(), kSeparatorSampleBytes));
    const bool whole = sample.size() == bytes.size();
    HugeVector<char16_t> text;
    try {
        TextDecoder(encoding).decode(sample, text, whole);
    } catch (const KivError&) {
        return u',';  // the read will say why
    }
    const std::size_t end = whole ? text.size() : CompleteLinesEnd(text.data(), 0, text.size());
    // A first line longer than the sample is judged by the part there is.
    return JudgeSeparator(std::u16string_view(text.data(), end == 0 ? text.size() : end), fileName);
}

char16_t JudgeFileSeparator(const std::string& path, TextEncoding encoding) {
    FileReader file(path);
    HugeVector<std::uint8_t> bytes;
    bytes.resize(kSeparatorSampleBytes + 1);  // one more tells whether the sample is the whole file
    bytes.resize(file.read({bytes.data(), bytes.size()}));
    return JudgeSeparator({bytes.data(), bytes.size()}, path, encoding);
}

void EncodeCsv(const Document& doc, char16_t separator, char16_t quote, const FileForm& form,
               const std::function<void(std::span<const char>)>& sink, UnencodableCount* unencodable,
               const Progress& progress) {
    HugeVector<char> out;
    // Joined and encoded a slice of rows at a time: the whole text never needs to exist at once.
    constexpr std::size_t kSlice = 1u << 18;
    const TextEncoding encoding = form.encoding;
    TextEncoder encoder(encoding, form.byteOrderMark, &form.cp932Codes);
    RowForm rowForm{form.lineEnd == LineEnd::LF, {}};
    if (form.ragged) rowForm.reach = doc.FieldReach();
    HugeVector<char16_t> text;
    text.reserve(kSlice * 2);
    const int rows = doc.RowCount();
    ProgressCounter counter(progress, static_cast<std::uint64_t>(std::max(rows - 1, 0)), 1);
    int r = 1, next = 1;  // the rows [r, next) are in `text`, the last one perhaps only in part
    bool first = true;
    auto encodeText = [&](bool last) {
        // A first U+FEFF would be read back as the mark and dropped: the mark keeps it.
        if (first && encoding == TextEncoding::UTF8 && !form.byteOrderMark && !text.empty() && text[0] == 0xFEFF)
            sink(std::string_view("\xEF\xBB\xBF"));
        first = false;
        if (unencodable != nullptr) {
            // Counted while the text is in the cache; the first one is placed by its cells (the
            // text's part of those rows before it held none).
            std::uint64_t lookAlike = 0;
            const std::uint64_t n = CountUnencodable({text.data(), text.size()}, encoding, &lookAlike);
            if (n != 0 && unencodable->count == 0) {
                const UnencodableCount first = CountUnencodable(doc, encoding, r, next);
                unencodable->col = first.col;
                unencodable->row = first.row;
                unencodable->character = first.character;
            }
            unencodable->count += n;
            unencodable->lookAlike += lookAlike;
        }
        encoder.encode({text.data(), text.size()}, out, last);
        text.clear();
        sink({out.data(), out.size()});
        out.clear();
    };
    // A row longer than a few slices goes out in parts, so memory stays bounded however long it is.
    const Spill spill{kSlice * 4, [&](HugeVector<char16_t>&) { encodeText(false); }};
    while (r < rows) {
        next = r + 1;
        JoinCsvRows(doc, r, next, separator, quote, text, spill, rowForm);
        while (next < rows && text.size() < kSlice) {
            ++next;
            JoinCsvRows(doc, next - 1, next, separator, quote, text, spill, rowForm);
        }
        if (next >= rows && !form.lastLineEnded) text.resize(text.size() - (rowForm.lf ? 1 : 2));
        encodeText(next >= rows);
        counter.add(static_cast<std::uint64_t>(next - r));
        r = next;
    }
    if (rows <= 1) {
        encoder.encode({}, out, true);
        sink({out.data(), out.size()});
    }
    counter.finish();
}

void EncodeCsv(const Document& doc, char16_t separator, char16_t quote, const TextCodec& codec,
               const std::function<void(std::span<const char>)>& sink, UnencodableCount* unencodable,
               const Progress& progress) {
    EncodeCsv(doc, separator, quote, FileForm{.encoding = codec.encoding()}, sink, unencodable, progress);
}

void WriteCsv(const Document& doc, const std::string& path, char16_t separator, char16_t quote,
              const FileForm& form) {
    // Slices go straight to the temporary file; the file appears whole only at the rename.
    WriteFileAtomically(path, [&](const ByteSink& sink) { EncodeCsv(doc, separator, quote, form, sink); });
}

bool WriteCsv(const Document& doc, const std::string& path, char16_t separator, char16_t quote,
              const FileForm& form, const std::function<bool(const UnencodableCount&)>& confirm,
              const Progress& progress, FileStamp* written) {
    UnencodableCount unencodable;
    return WriteFileAtomically(
        path, [&](const ByteSink& sink) { EncodeCsv(doc, separator, quote, form, sink, &unencodable, progress); },
        [&] { return confirm(unencodable); }, written);
}

void WriteCsv(const Document& doc, const std::string& path, char16_t separator, char16_t quote,
              const TextCodec& codec) {
    WriteCsv(doc, path, separator, quote, FileForm{.encoding = codec.encoding()});
}

bool WriteCsv(const Document& doc, const std::string& path, char16_t separator, char16_t quote,
              const TextCodec& codec, const std::function<bool(const UnencodableCount&)>& confirm,
              const Progress& progress, FileStamp* written) {
    return WriteCsv(doc, path, separator, quote, FileForm{.encoding = codec.encoding()}, confirm, progress, written);
}

}  // namespace kiv
