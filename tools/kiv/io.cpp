// kiv's inputs and outputs: files as the editor reads and saves them, and standard input and
// output for "-", where every read and write is checked.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "common/error.h"
#include "common/file_io.h"
#include "encoding/codec.h"
#include "csv/csv_file.h"
#include "kiv.h"

namespace kiv::tool {

TextEncoding (*DetectEncodingForInput)(const Input& input) = nullptr;

namespace {

bool wroteOutput = false;

[[noreturn]] void throwOutputError(int err) {
    throw KivError(std::string(kMsgStreamWrite) + ": 標準出力: " + std::strerror(err));
}

HugeVector<std::uint8_t> readStandardInput() {
    HugeVector<std::uint8_t> bytes;
    for (;;) {
        if (bytes.size() == bytes.capacity()) bytes.grow_for(bytes.size() + (1u << 16));
        const ssize_t n = ::read(STDIN_FILENO, bytes.data() + bytes.size(), bytes.capacity() - bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            throw KivError(std::string("ストリームの読み込みエラー: 標準入力: ") + std::strerror(errno));
        }
        if (n == 0) return bytes;
        bytes.resize(bytes.size() + static_cast<std::size_t>(n));
    }
}

// A path that names something other than a regular file or a folder. Anything the check
// cannot see (a missing file) is left to the reader, which raises the editor's open error.
bool isSpecialFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

}  // namespace

Input::Input(const std::string& name) : name_(name) {
    if (name == kStandardStream) {
        held_ = true;
        bytes_ = readStandardInput();
    } else if (isSpecialFile(name)) {
        held_ = true;
        bytes_ = ReadWholeFile(name);
    }
}

ReadResult ReadDocument(Document& doc, const std::string& name, const ReadSettings& settings) {
    const Input input(name);
    const TextEncoding e = settings.encoding ? *settings.encoding : DetectEncodingForInput(input);
    ReadResult read;
    read.separator = settings.separator;
    if (input.held()) {
        if (settings.judgeSeparator) read.separator = JudgeSeparator(input.bytes(), name, e);
        read.form = ReadCsvBytes(doc, input.bytes(), read.separator, CodecFor(e), name == kStandardStream ? "" : name);
    } else {
        if (settings.judgeSeparator) read.separator = JudgeFileSeparator(name, e);
        read.form = ReadCsv(doc, name, read.separator, CodecFor(e));
    }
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
        if (!IsUnicodeEncoding(form.encoding)) throw UsageError{"--to-bom needs UTF8, UTF16LE or UTF16BE"};
        form.byteOrderMark = true;
    }
    if (auto l = options.value("--to-line-end")) form.lineEnd = ParseLineEndName(*l);
    return form;
}
}  // namespace

void WriteDocument(const Document& doc, const std::string& name, const Options& options, const ReadResult& read) {
    const FileForm form = writeForm(options, read.form);
    char16_t sep = read.separator;
    if (auto s = options.value("--to-separator")) sep = ParseSeparatorName(*s);
    const char16_t quote = options.flag("--quote") ? u'"' : 0;
    // What the encoding cannot hold is counted while the output is made, and told after it.
    UnencodableCount lost;
    if (name == kStandardStream)
        EncodeCsv(
            doc, sep, quote, form, [](std::span<const char> bytes) { WriteOut({bytes.data(), bytes.size()}); }, &lost);
    else
        WriteCsv(doc, name, sep, quote, form, [&](const UnencodableCount& count) {
            lost = count;
            return true;
        });
    if (lost.count != 0) std::cerr << "警告: " << DescribeUnencodable(lost, form.encoding) << "\n";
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
