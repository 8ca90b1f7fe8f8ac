// kiv's inputs and outputs: files as the editor reads and saves them, and standard input and
// output for "-", where every read and write is checked.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>

#include "common/error.h"
#include "common/file_io.h"
#include "encoding/codec.h"
#include "csv/csv_file.h"
#include "kiv.h"
#include "messages.h"

namespace kiv::tool {

TextEncoding (*DetectEncodingForInput)(const Input& input) = nullptr;

namespace {

bool wroteOutput = false;

// kiv's own failures are KivErrors whose message is already in the run's language.
[[noreturn]] void throwOutputError(int err) { throw KivError(StandardStreamError(true, err)); }

// A path that names something other than a regular file or a folder. Anything the check
// cannot see (a missing file) is left to the reader, which raises the editor's open error.
bool isSpecialFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

}  // namespace

std::size_t ReadStandardInput(std::span<std::uint8_t> buffer) {
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer.data(), buffer.size());
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) throw KivError(StandardStreamError(false, errno));
    }
}

Input::Input(const std::string& name) : name_(name) {
    if (name == kStandardStream) {
        held_ = true;
        bytes_ = ReadToEnd(ReadStandardInput);
    } else if (isSpecialFile(name)) {
        held_ = true;
        bytes_ = ReadWholeFile(name);
    }
}

namespace {
// Undefined bytes read as U+FFFD are said once, on standard error; the result stands.
void warnOfSubstitutions(const Substitutions& s, TextEncoding e) {
    if (s.count == 0) return;
    const bool japanese = MessageLanguage() == Language::Japanese;
    const std::string count = std::to_string(s.count), name = TextEncodingName(e);
    Tell(Say(s.count == 1 ? kSubstitutedOnce : kSubstituted,
             {japanese ? name : count, japanese ? count : name, std::to_string(s.firstLine),
              std::to_string(s.firstOffset)}));
}
}  // namespace

ReadResult ReadDocument(Document& doc, const std::string& name, const ReadSettings& settings) {
    const Input input(name);
    const TextEncoding e = settings.encoding ? *settings.encoding : DetectEncodingForInput(input);
    ReadResult read;
    read.separator = settings.separator;
    ReadReport report;
    if (input.held()) {
        if (settings.judgeSeparator) read.separator = JudgeSeparator(input.bytes(), name, e);
        report = ReadCsvBytes(doc, input.bytes(), read.separator, CodecFor(e), name == kStandardStream ? "" : name);
    } else {
        if (settings.judgeSeparator) read.separator = JudgeFileSeparator(name, e);
        report = ReadCsv(doc, name, read.separator, CodecFor(e));
    }
    warnOfSubstitutions(report.substitutions, report.form.encoding);  // a mark may have chosen another
    read.form = report.form;
    std::uint8_t head[4] = {};
    std::span<const std::uint8_t> first(head, 0);
    if (input.held())
        first = input.bytes().first(std::min<std::size_t>(input.bytes().size(), 4));
    else
        first = {head, FileReader(name).readAt(0, {head, sizeof head})};
    const std::optional<UnicodeMark> mark = MarkOfBytes(first);
    read.utf32 = mark == UnicodeMark::UTF32LE || mark == UnicodeMark::UTF32BE;
    return read;
}

namespace {
// The form a write gives: the input's with --keep-form, else the plain one; then the write
// options.
FileForm writeForm(const Options& options, const FileForm& input) {
    FileForm form;
    if (options.flag("--keep-form")) {
        form = input;
    } else {
        // A UTF-16 input goes out in UTF-8 unless asked otherwise, as it always has.
        const bool marked = input.byteOrderMark && input.encoding != TextEncoding::UTF8;
        form.encoding = marked ? TextEncoding::UTF8 : input.encoding;
        form.cp932Codes = input.cp932Codes;
    }
    if (auto e = options.value("--to-encoding")) form.encoding = ParseEncodingName(*e);
    if (options.flag("--to-bom")) {
        if (!IsUnicodeEncoding(form.encoding)) throw UsageError{Say(kToBomNeedsUnicode)};
        form.byteOrderMark = true;
    }
    if (auto l = options.value("--to-line-end")) form.lineEnd = ParseLineEndName(*l);
    return form;
}
}  // namespace

void WriteDocument(const Document& doc, const std::string& name, const Options& options, const ReadResult& read) {
    const FileForm form = writeForm(options, read.form);
    const TextEncoding to = form.encoding;
    char16_t sep = read.separator;
    if (auto s = options.value("--to-separator")) sep = ParseSeparatorName(*s);
    const char16_t quote = options.flag("--quote") ? u'"' : 0;
    // With --strict nothing may be lost: the target stays untouched if anything would be.
    const bool strict = options.flag("--strict");
    // What the encoding cannot hold is counted while the output is made, and told after it.
    UnencodableCount lost;
    if (name == kStandardStream) {
        // Standard output cannot be taken back, so it is judged before the first byte.
        if (strict) lost = CountUnencodable(doc, to);
        if (lost.count == 0)
            EncodeCsv(
                doc, sep, quote, form, [](std::span<const char> bytes) { WriteOut({bytes.data(), bytes.size()}); },
                &lost);
    } else {
        WriteCsv(doc, name, sep, quote, form, [&](const UnencodableCount& count) {
            lost = count;
            return !strict || count.count == 0;
        });
    }
    // Kept as far as the writers can: UTF-32 becomes UTF-8 with its mark, and says so.
    if (read.utf32 && options.flag("--keep-form") && !options.value("--to-encoding") && !options.flag("--quiet"))
        Tell(Say(kUtf32NotWritten));
    if (lost.count == 0) return;
    if (strict) throw KivError(UnencodableError(lost, to));
    if (!options.flag("--quiet")) Tell(UnencodableWarning(lost, to));
}

void WriteOut(std::string_view bytes) {
    if (bytes.empty()) return;
    wroteOutput = true;
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size()) throwOutputError(errno);
}

// What is still buffered, and what a file system reports only at close, fails here. A
// command that printed nothing may run with standard output closed.
void CloseOutput() {
    if (std::fflush(stdout) != 0) throwOutputError(errno);
    if (std::fclose(stdout) != 0 && (errno != EBADF || wroteOutput)) throwOutputError(errno);
}

}  // namespace kiv::tool
