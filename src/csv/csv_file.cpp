#include "csv/csv_file.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

#include "common/error.h"
#include "common/file_io.h"
#include "common/thread_pool.h"
#include "csv/csv_format.h"

namespace kiv {

namespace {

constexpr std::size_t kPiece = 256u << 10;
// Rows of a part whose starts are kept, to find where a part that began inside a record meets
// the records split into it from the part before.
constexpr std::size_t kStartsKept = 4096;
// Below this the text's pages come from memory the system has just had back, which is cheap.
constexpr std::uint64_t kWarmFrom = 256u << 20;

// Decodes an input handed over in pieces onto `packed.text` and splits its whole lines as
// they come; a quoted field that goes on past them waits for the next piece.
class PieceSplitter {
public:
    PieceSplitter(PackedRows& packed, char16_t separator, const TextCodec& codec)
        : packed_(packed), decoder_(codec.encoding()), splitter_(packed, separator), chosen_(codec.encoding()) {}
    // For the part of an input that starts `offset` bytes in, just after a line end.
    PieceSplitter(PackedRows& packed, char16_t separator, const TextCodec& codec, std::uint64_t offset)
        : packed_(packed), decoder_(codec.encoding(), offset), splitter_(packed, separator),
          chosen_(codec.encoding()) {}

    // Decodes the next piece; an empty one ends the input.
    void decode(std::span<const std::uint8_t> bytes) {
        last_ = bytes.empty();
        HugeVector<char16_t>& text = packed_.text.units();
        const std::size_t before = text.size();
        decoder_.decode(bytes, text, last_);
        if (text.size() > before) {
            lastUnit_ = text[text.size() - 1];
            anyText_ = true;
        }
        if (last_) lastLineEnded_ = !anyText_ || lastUnit_ == u'\r' || lastUnit_ == u'\n';
    }
    // Adds the rows decoded so far to `packed.rows`, their text packed where it was decoded;
    // returns true once the input has ended.
    bool split() {
        splitter_.splitNewText(last_);
        splitter_.reclaimSplitText();
        return last_;
    }
    // Units of text decoded so far (CsvSplitter::unitsSeen).
    std::uint64_t unitsSeen() const { return splitter_.unitsSeen(); }
    // Where the first `rows` records split from now on start (CsvSplitter::recordStarts).
    void recordStarts(std::size_t rows) { splitter_.recordStarts(rows); }
    const std::vector<std::uint64_t>& recordedStarts() const { return splitter_.recordedStarts(); }
    // Forgets the rows split so far (CsvSplitter::forgetSplitRows).
    void forgetSplitRows() { splitter_.forgetSplitRows(); }
    // The undefined bytes decoded as U+FFFD so far.
    Substitutions substitutions() const { return decoder_.substitutions(); }
    // What a part's read must tell the next: its decoder is at rest, its text ends between records.
    bool decoderAtRest() const { return decoder_.atRest(); }
    bool inRecord() const { return splitter_.inRecord(); }
    const Cp932Codes& cp932Codes() const { return decoder_.cp932Codes(); }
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
        const std::u16string_view end = splitter_.firstLineEnd();
        form.lineEnd = end == u"\n" ? LineEnd::LF : end == u"\r" ? LineEnd::CR : LineEnd::CRLF;
        form.lastLineEnded = lastLineEnded_;
        form.noText = !anyText_;
        form.ragged = splitter_.ragged();
        form.cp932Codes = decoder_.cp932Codes();
        return form;
    }

private:
    PackedRows& packed_;
    TextDecoder decoder_;
    CsvSplitter splitter_;
    TextEncoding chosen_;
    bool last_ = false;
    char16_t lastUnit_ = 0;  // the last one decoded
    bool lastLineEnded_ = false;
    bool anyText_ = false;
};

// The bytes are decoded and split a piece at a time, each piece while it is still in the
// cache; the text becomes the grid's own storage. Nothing touches `doc` until the end.
// `next` hands out the next piece of the input, an empty one at its end; `size` is what the
// input is expected to hold. The report's stamp is left to the caller.
ReadReport ReadPieces(Document& doc, std::uint64_t size, char16_t separator, const TextCodec& codec,
                      const std::function<std::span<const std::uint8_t>()>& next, ProgressCounter& counter) {
    PackedRows packed;
    packed.text.reserve(2 * size + 32);  // no encoding yields more units than bytes
    // The header row's place is kept in front, so the handles are not moved for it later.
    packed.rows.push_back(RowHandle{});
    packed.headerSlot = true;
    PieceSplitter pieces(packed, separator, codec);
    // The text of a big file is faulted in ahead of the decoding, on the other core.
    std::optional<PageWarmer> warmer;
    if (size >= kWarmFrom) warmer.emplace();
    for (;;) {
        const std::span<const std::uint8_t> bytes = next();
        counter.add(bytes.size());
        pieces.decode(bytes);
        if (warmer)
            warmer->filling(packed.text.data(), packed.text.units().size() * sizeof(char16_t),
                            static_cast<std::size_t>(packed.text.capacity()));
        if (pieces.split()) break;
    }
    warmer.reset();
    packed.text.discardUnused();  // what was decoded or warmed past the rows' text
    ReadReport report;
    report.form = pieces.form();
    report.substitutions = pieces.substitutions();
    doc.ReplaceContent(std::move(packed));
    doc.NumberHeaders();
    counter.finish();
    return report;
}

std::size_t partBytesWanted = 0;  // UseReadParts

// Where the parts of a read get their bytes: up to `n` from `offset`, read into `scratch` (a
// file) or seen where they lie (bytes in memory); fewer only at the end of the input.
using ByteSource = std::function<std::span<const std::uint8_t>(std::uint64_t offset, std::size_t n,
                                                               HugeVector<std::uint8_t>& scratch)>;

// One part of an input read on its own thread: its bytes start just after a line end, and it
// is split as if a record started there. Whether one did is known only once the parts before
// it are read, and a part found to start inside a record is split again from the record's
// start as far as that split meets a record start of its own.
struct Part {
    Part(const TextCodec& codec, char16_t separator, std::uint64_t from, std::uint64_t to, bool last)
        : from(from), to(to), last(last),
          pieces(from == 0 ? PieceSplitter(rows, separator, codec) : PieceSplitter(rows, separator, codec, from)) {}
    std::uint64_t from, to;  // its bytes; the last part's run on to the end of the input
    bool last;
    PackedRows rows;
    PieceSplitter pieces;
    // Known once the part is read, before any other part's split goes on into its text.
    FileForm form;
    Substitutions substitutions;
    Cp932Codes codes;
    bool atRest = false;
    std::exception_ptr error;
    // The rows before this one are split again by an earlier part, which took over its text.
    std::size_t keepFrom = 0;
};

// Thrown inside a parallel read that cannot give the one-thread result (a JIS shift state or
// a sequence that goes on past a line end): the read starts again on one thread.
struct OneThreadOnly {};

// Decodes and splits the part's bytes as a part.
void readPart(Part& p, const ByteSource& source, const std::atomic<bool>& abandon, std::atomic<std::uint64_t>& done) {
    try {
        HugeVector<std::uint8_t> scratch;
        // Room the part's text cannot outgrow, and room its offsets and handles seldom do: a
        // buffer that grows in small steps first lives on the heap, whose pages fault one by one.
        const std::size_t bytes = static_cast<std::size_t>(p.to - p.from);
        p.rows.text.reserve(2 * std::uint64_t{bytes} + 32);
        p.rows.ends.reserve(bytes / 2 + 16);
        p.rows.rows.reserve(bytes / 32 + 16);
        // Where the first rows start, in case the part turns out to start inside a record.
        p.pieces.recordStarts(kStartsKept);
        for (std::uint64_t at = p.from;;) {
            if (abandon.load(std::memory_order_relaxed)) return;
            const std::size_t want =
                p.last ? kPiece : static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, p.to - at));
            if (want == 0) break;
            const std::span<const std::uint8_t> bytes = source(at, want, scratch);
            if (bytes.empty()) break;
            p.pieces.decode(bytes);
            p.pieces.split();
            at += bytes.size();
            done.fetch_add(bytes.size(), std::memory_order_relaxed);
        }
        if (p.last) {
            p.pieces.decode({});
            p.pieces.split();
        }
        p.form = p.pieces.form();
        p.substitutions = p.pieces.substitutions();
        p.codes = p.pieces.cp932Codes();
        p.atRest = p.pieces.decoderAtRest();
        // The huge pages the arenas end in give back what lies past their ends at once: with
        // many parts read, those tails add up.
        p.rows.text.trimRoom();
        p.rows.ends.trimUnused();
        p.rows.rows.trimUnused();
    } catch (...) {
        p.error = std::current_exception();
    }
}

// `cur` ended inside a record where `p` begins: its split goes on into p's bytes, decoded
// again, until it starts a record where p's own split started one; p's rows from there on
// stand. Returns false when p's bytes ran out first, or p knows too few of its rows' starts to
// tell (p's rows are then all cur's).
bool splitOnInto(Part& cur, Part& p, const ByteSource& source) {
    const std::uint64_t base = cur.pieces.unitsSeen();  // where p's text begins in cur's
    const std::size_t first = cur.rows.rows.size();     // cur's rows from here on start at...
    cur.pieces.recordStarts(SIZE_MAX);                  // ...these units of its text
    const std::vector<std::uint64_t>& starts = cur.pieces.recordedStarts();
    const std::vector<std::uint64_t>& mineStart = p.pieces.recordedStarts();
    std::size_t checked = 0;
    std::size_t mine = 0;
    HugeVector<std::uint8_t> scratch;
    for (std::uint64_t at = p.from;;) {
        const std::size_t want = p.last ? kPiece : static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, p.to - at));
        const std::span<const std::uint8_t> bytes = want == 0 ? std::span<const std::uint8_t>() : source(at, want, scratch);
        if (bytes.empty() && !p.last) return false;
        cur.pieces.decode(bytes);
        const bool ended = cur.pieces.split();
        at += bytes.size();
        for (; checked < starts.size(); ++checked) {
            const std::uint64_t start = starts[checked];
            if (start < base) continue;  // the record that began before p
            while (mine < mineStart.size() && mineStart[mine] < start - base) ++mine;
            if (mine < mineStart.size() && mineStart[mine] == start - base) {
                cur.rows.dropRowsFrom(first + checked);
                cur.pieces.recordStarts(0);
                p.keepFrom = mine;
                return true;
            }
        }
        if (ended) return false;
    }
}

// Just past the first line feed in the bytes [from, limit); nullopt when there is none.
std::optional<std::uint64_t> nextLineStart(const ByteSource& source, std::uint64_t from, std::uint64_t limit) {
    HugeVector<std::uint8_t> scratch;
    constexpr std::size_t kLook = 64u << 10;
    while (from < limit) {
        const std::span<const std::uint8_t> bytes =
            source(from, static_cast<std::size_t>(std::min<std::uint64_t>(kLook, limit - from)), scratch);
        if (bytes.empty()) break;
        if (const void* lf = std::memchr(bytes.data(), '\n', bytes.size()))
            return from + static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(lf) - bytes.data()) + 1;
        from += bytes.size();
    }
    return std::nullopt;
}

// The bytes where the parts of an input of `size` bytes start, each just after a line feed
// (which is that character in every encoding a part can be read in); none when the input is
// read on one thread.
std::vector<std::uint64_t> partStarts(const ByteSource& source, std::uint64_t size, const TextCodec& codec) {
    std::vector<std::uint64_t> starts;
    if (codec.encoding() == TextEncoding::UTF16LE || codec.encoding() == TextEncoding::UTF16BE) return starts;
    // ISO-2022-JP keeps a shift state across lines, and a broken escape can hide where one is
    // open: its reads stay on one thread.
    if (codec.encoding() == TextEncoding::JIS) return starts;
    std::uint64_t partBytes = partBytesWanted;
    if (partBytes == 0) {
        const unsigned threads = ThreadPool::Shared().Threads();
        constexpr std::uint64_t kFrom = 8u << 20, kLeast = 4u << 20, kMost = 1u << 30;
        if (threads <= 1 || size < kFrom) return starts;
        // Several parts a thread, so that a thread slowed by other work is made up for; smaller
        // parts also hold less decoded text in flight at the peak of the read.
        partBytes = std::clamp<std::uint64_t>(size / (threads * 8u), kLeast, kMost);
    }
    partBytes = std::max<std::uint64_t>(partBytes, 4);  // the first holds the marks' four bytes
    if (size <= partBytes) return starts;
    HugeVector<std::uint8_t> scratch;
    const std::span<const std::uint8_t> head = source(0, 4, scratch);
    if (MarkOfBytes(head)) return starts;  // UTF-16 or UTF-32
    starts.push_back(0);
    for (std::uint64_t nominal = partBytes; nominal < size; nominal += partBytes) {
        const auto at = nextLineStart(source, std::max(nominal - 1, starts.back()), std::min(nominal + partBytes, size));
        if (at && *at > starts.back() && *at < size) starts.push_back(*at);
    }
    if (starts.size() == 1) starts.clear();
    return starts;
}

// Reads an input in parts on the pool's threads, with the result of one thread; nullopt when
// it is read on one thread instead (see partStarts, OneThreadOnly). A failure is the one the
// one-thread read meets first.
std::optional<ReadReport> ReadParts(Document& doc, std::uint64_t size, char16_t separator, const TextCodec& codec,
                                    const ByteSource& source, ProgressCounter& counter) {
    const std::vector<std::uint64_t> starts = partStarts(source, size, codec);
    if (starts.empty()) return std::nullopt;
    const std::size_t count = starts.size();
    std::vector<std::unique_ptr<Part>> parts;
    for (std::size_t i = 0; i < count; ++i) {
        const bool last = i + 1 == count;
        parts.push_back(std::make_unique<Part>(codec, separator, starts[i], last ? size : starts[i + 1], last));
    }
    std::atomic<bool> abandon{false};
    std::atomic<std::uint64_t> done{0};
    std::uint64_t told = 0;
    auto tell = [&] {
        const std::uint64_t now = done.load(std::memory_order_relaxed);
        counter.add(now - told);
        told = now;
    };
    std::size_t cur = 0;  // the part whose split is the one-thread split so far
    try {
        ThreadPool::Shared().RunOrdered(
            count, count, [&](std::size_t i) { readPart(*parts[i], source, abandon, done); },
            [&](std::size_t i) {
                try {
                    tell();
                    Part& p = *parts[i];
                    if (i > 0 && !parts[i - 1]->atRest) throw OneThreadOnly{};
                    if (p.error) std::rethrow_exception(p.error);
                    if (i == 0) return;
                    Part& c = *parts[cur];
                    if (c.pieces.inRecord() && !splitOnInto(c, p, source)) {
                        p.rows = PackedRows();  // all split again by `c`
                        return;
                    }
                    cur = i;
                } catch (...) {
                    abandon = true;  // the parts still being read are of no use
                    throw;
                }
            },
            tell);
    } catch (const OneThreadOnly&) {
        return std::nullopt;
    }
    // The arenas are made as big as all parts' at once: pages moved into a buffer make it
    // several mappings, which can only grow by a copy.
    PackedRows joined;
    std::uint64_t textBytes = 0;
    std::size_t endsBytes = 0;
    for (const auto& p : parts) {
        textBytes += p->rows.text.capacity();
        endsBytes += p->rows.ends.capacity();
    }
    joined.text.reserve(textBytes);
    joined.ends.reserve(endsBytes);
    std::uint32_t fewest = UINT32_MAX, most = 0;
    std::vector<PackedRows*> kept;
    std::vector<std::size_t> keptFrom;
    for (const auto& p : parts) {
        p->rows.text.trimUnused();
        p->rows.ends.trimUnused();
        for (std::size_t i = p->keepFrom; i < p->rows.rows.size(); ++i) {
            const std::uint32_t n = RowFieldCount(p->rows.rows[i]);
            fewest = std::min(fewest, n);
            most = std::max(most, n);
        }
        kept.push_back(&p->rows);
        keptFrom.push_back(p->keepFrom);
    }
    // The header row's place is kept in front, so the handles are not moved for it later.
    joined.rows.push_back(RowHandle{});
    joined.headerSlot = true;
    joined.appendAllMoving(kept, keptFrom);
    ReadReport report;
    report.form = parts[0]->form;
    report.form.lineEnd = parts[0]->pieces.form().lineEnd;
    report.form.lastLineEnded = parts.back()->form.lastLineEnded;
    report.form.ragged = most != 0 && fewest != most;
    for (std::size_t i = 0; i < count; ++i) {
        const Part& p = *parts[i];
        if (i > 0) report.form.cp932Codes.addLater(p.codes);
        if (report.substitutions.count == 0) report.substitutions.firstOffset = p.substitutions.firstOffset;
        report.substitutions.count += p.substitutions.count;
    }
    doc.ReplaceContent(std::move(joined));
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

// The decode error again with its place: the file, the line `line` and the byte.
[[noreturn]] void throwDecodeErrorOnLine(const DecodeError& e, const std::string& name, std::uint64_t line) {
    char byte[8];
    std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned>(e.byte()));
    std::string place = "(";
    if (!name.empty()) place += "ファイル \"" + AbsolutePath(name) + "\", ";
    place += "行 " + grouped(line) + ", 位置 " + grouped(e.offset()) + ": " + byte + ")";
    throw KivError(std::string(e.what()) + " " + place);
}

// The same, the line counted over the bytes before the failing one, which `next` hands out
// from the start.
[[noreturn]] void throwDecodeErrorAt(const DecodeError& e, const std::string& name,
                                     const std::function<std::span<const std::uint8_t>()>& next) {
    LineCounter lines;
    std::uint64_t at = 0;
    while (at < e.offset()) {
        const std::span<const std::uint8_t> piece = next();
        if (piece.empty()) break;
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), e.offset() - at));
        lines.add(piece.first(n));
        at += n;
    }
    throwDecodeErrorOnLine(e, name, lines.line());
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
        ProgressCounter counter(progress, file.size(), kPiece);
        const ByteSource source = [&file](std::uint64_t at, std::size_t n, HugeVector<std::uint8_t>& scratch) {
            scratch.resize(n);
            return std::span<const std::uint8_t>(scratch.data(), file.readAt(at, {scratch.data(), n}));
        };
        std::optional<ReadReport> parallel = ReadParts(doc, file.size(), separator, codec, source, counter);
        ReadReport report = parallel ? std::move(*parallel)
                                     : ReadPieces(doc, file.size(), separator, codec, piecesOfFile(file), counter);
        report.stamp = file.stamp();
        // Lines are counted only now, and only up to the first substitute: a read without one
        // pays nothing for them.
        Substitutions& s = report.substitutions;
        if (s.count != 0) {
            std::uint8_t head[4];
            LineCounter lines(codec.encoding(), {head, file.readAt(0, {head, sizeof head})});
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
        const Progress none;
        ProgressCounter counter(none, bytes.size(), kPiece);
        const ByteSource source = [bytes](std::uint64_t at, std::size_t n, HugeVector<std::uint8_t>&) {
            if (at >= bytes.size()) return std::span<const std::uint8_t>();
            return bytes.subspan(static_cast<std::size_t>(at), std::min<std::size_t>(n, bytes.size() - at));
        };
        std::optional<ReadReport> parallel = ReadParts(doc, bytes.size(), separator, codec, source, counter);
        ReadReport report =
            parallel ? std::move(*parallel) : ReadPieces(doc, bytes.size(), separator, codec, piecesOf(bytes), counter);
        Substitutions& s = report.substitutions;
        if (s.count != 0) {
            LineCounter lines(codec.encoding(), bytes.first(std::min<std::size_t>(bytes.size(), 4)));
            lines.add(bytes.first(static_cast<std::size_t>(s.firstOffset)));
            s.firstLine = lines.line();
        }
        return report;
    } catch (const DecodeError& e) {
        throwDecodeErrorAt(e, name, piecesOf(bytes));
    }
}

void UseReadParts(std::size_t bytes) { partBytesWanted = bytes; }

void StreamCsv(char16_t separator, const TextCodec& codec, const std::function<std::span<const std::uint8_t>()>& next,
               const std::function<void(const PackedRows&)>& take, const std::string& name) {
    PackedRows packed;
    PieceSplitter pieces(packed, separator, codec);
    // The input goes by once: its lines are counted as it goes, for the place of an error.
    LineCounter lines;
    std::uint64_t at = 0;
    for (bool last = false; !last;) {
        const std::span<const std::uint8_t> piece = next();
        try {
            pieces.decode(piece);
        } catch (const DecodeError& e) {
            // The bytes before it in this piece; a sequence begun in the last one holds no line end.
            const std::uint64_t before = e.offset() > at ? std::min<std::uint64_t>(piece.size(), e.offset() - at) : 0;
            lines.add(piece.first(static_cast<std::size_t>(before)));
            throwDecodeErrorOnLine(e, name, lines.line());
        }
        lines.add(piece);
        at += piece.size();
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

namespace {

int runRowsWanted = 0;  // UseWriteParts

// Joins and encodes the data rows [first, last) a slice at a time and hands the bytes to
// `sink`. `startsText`: these rows begin the file; `endsText`: they end it (the last line end
// goes where the form has none, and the encoder ends). `rowsDone` hears of each slice's rows.
void encodeRows(const Document& doc, int first, int last, char16_t separator, char16_t quote, const FileForm& form,
                const RowForm& rowForm, TextEncoder& encoder, bool startsText, bool endsText,
                const std::function<void(std::span<const char>)>& sink, UnencodableCount* unencodable,
                const std::function<void(int)>& rowsDone) {
    // Joined and encoded a slice of rows at a time: the whole text never needs to exist at once.
    constexpr std::size_t kSlice = 1u << 18;
    const TextEncoding encoding = form.encoding;
    HugeVector<char> out;
    HugeVector<char16_t> text;
    text.reserve(kSlice * 2);
    int r = first, next = first;  // the rows [r, next) are in `text`, the last one perhaps only in part
    bool firstText = startsText;
    auto encodeText = [&](bool last) {
        // A first U+FEFF would be read back as the mark and dropped: the mark keeps it.
        if (firstText && encoding == TextEncoding::UTF8 && !form.byteOrderMark && !text.empty() && text[0] == 0xFEFF)
            sink(std::string_view("\xEF\xBB\xBF"));
        firstText = false;
        if (unencodable != nullptr) {
            // Counted while the text is in the cache; the first one is placed by its cells (the
            // text's part of those rows before it held none).
            std::uint64_t lookAlike = 0;
            const std::uint64_t n = CountUnencodable({text.data(), text.size()}, encoding, &lookAlike, &form.cp932Codes);
            if (n != 0 && unencodable->count == 0) {
                const UnencodableCount first = CountUnencodable(doc, encoding, r, next, &form.cp932Codes);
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
    while (r < last) {
        next = r + 1;
        JoinCsvRows(doc, r, next, separator, quote, text, spill, rowForm);
        while (next < last && text.size() < kSlice) {
            ++next;
            JoinCsvRows(doc, next - 1, next, separator, quote, text, spill, rowForm);
        }
        const bool end = endsText && next >= last;
        if (end && !form.lastLineEnded) {
            const std::u16string_view lineEnd = rowForm.lineEnd;
            text.resize(text.size() - lineEnd.size());
            // An empty last row would go with its line end: it is written as an empty quoted field.
            const std::u16string_view rest(text.data(), text.size());
            if (rest.empty() || rest.ends_with(lineEnd)) text.append(u"\"\"", 2);
        }
        encodeText(end);
        rowsDone(next - r);
        r = next;
    }
}

// The rows of a save share the pool's threads in runs of this many rows; 0 when one thread
// encodes them all.
int rowsPerRun(const Document& doc) {
    if (runRowsWanted != 0) return runRowsWanted;
    const unsigned threads = ThreadPool::Shared().Threads();
    const std::size_t units = doc.LiveTextBytes();  // as many units as bytes, or fewer
    constexpr std::size_t kFrom = 8u << 20, kRunUnits = 2u << 20;
    if (threads <= 1 || units < kFrom) return 0;
    const double rows = doc.RowCount() - 1;
    return static_cast<int>(std::max(1.0, rows * static_cast<double>(kRunUnits) / static_cast<double>(units)));
}

}  // namespace

void UseWriteParts(int rows) { runRowsWanted = rows; }

void EncodeCsv(const Document& doc, char16_t separator, char16_t quote, const FileForm& form,
               const std::function<void(std::span<const char>)>& sink, UnencodableCount* unencodable,
               const Progress& progress) {
    RowForm rowForm{LineEndText(form.lineEnd), {}};
    if (form.ragged) rowForm.reach = doc.FieldReach();
    const int rows = doc.RowCount();
    ProgressCounter counter(progress, static_cast<std::uint64_t>(std::max(rows - 1, 0)), 1);
    const auto counted = [&counter](int n) { counter.add(static_cast<std::uint64_t>(n)); };
    const int perRun = rows <= 1 ? 0 : rowsPerRun(doc);
    if (form.noText && rows == 2 && doc.ColCount() == 2 && doc.DataCell(1, 1).empty()) {
        TextEncoder encoder(form.encoding, form.byteOrderMark, &form.cp932Codes);
        HugeVector<char> out;
        encoder.encode({}, out, true);  // the mark alone, where the form has one
        sink({out.data(), out.size()});
        counter.finish();
        return;
    }
    if (perRun == 0 || perRun >= rows - 1) {
        TextEncoder encoder(form.encoding, form.byteOrderMark, &form.cp932Codes);
        encodeRows(doc, 1, rows, separator, quote, form, rowForm, encoder, true, true, sink, unencodable, counted);
        if (rows <= 1) {
            HugeVector<char> out;
            encoder.encode({}, out, true);
            sink({out.data(), out.size()});
        }
        counter.finish();
        return;
    }
    // Each run of rows is encoded apart into bytes of its own and written in order: every run
    // but the last ends with a line end, where every encoder is back in its first state.
    struct Run {
        HugeVector<char> bytes;
        UnencodableCount unencodable;
    };
    const std::size_t count = static_cast<std::size_t>((rows - 1 + perRun - 1) / perRun);
    // No run starts before the one `window` places earlier is written, so that many buffers
    // serve them all, and their pages stay in from one run to the next.
    const std::size_t window = 2 * ThreadPool::Shared().Threads() + 2;
    std::vector<Run> runs(std::min(window, count));
    ThreadPool::Shared().RunOrdered(
        count, window,
        [&](std::size_t i) {
            const int first = 1 + static_cast<int>(i) * perRun, last = std::min(rows, first + perRun);
            TextEncoder encoder(form.encoding, form.byteOrderMark, &form.cp932Codes);
            if (i != 0) encoder.omitMark();
            Run& run = runs[i % runs.size()];
            encodeRows(doc, first, last, separator, quote, form, rowForm, encoder, i == 0, i + 1 == count,
                       [&run](std::span<const char> b) { run.bytes.append(b.data(), b.size()); },
                       unencodable != nullptr ? &run.unencodable : nullptr, [](int) {});
        },
        [&](std::size_t i) {
            Run& run = runs[i % runs.size()];
            sink({run.bytes.data(), run.bytes.size()});
            run.bytes.clear();
            if (unencodable != nullptr && run.unencodable.count != 0) {
                if (unencodable->count == 0) {
                    unencodable->col = run.unencodable.col;
                    unencodable->row = run.unencodable.row;
                    unencodable->character = run.unencodable.character;
                }
                unencodable->count += run.unencodable.count;
                unencodable->lookAlike += run.unencodable.lookAlike;
            }
            run.unencodable = {};
            const int first = 1 + static_cast<int>(i) * perRun;
            counted(std::min(rows, first + perRun) - first);
        });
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
