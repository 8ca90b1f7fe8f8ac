// Shared plumbing of the kiv subcommands: registration, argument parsing, reading and
// writing documents exactly as the editor does.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/huge_buffer.h"
#include "csv/csv_file.h"
#include "encoding/text_encoding.h"
#include "document/document.h"

namespace kiv::tool {

// Thrown for a malformed command line: the message and the usage text go to stderr, exit 2.
struct UsageError {
    std::string message;
};

// Thrown for -h or --help among a command's options: its help goes to stdout, exit 0.
struct HelpRequested {};

using CommandFn = std::function<int(std::vector<std::string> args)>;

struct Command {
    std::string synopsis;  // the arguments after "kiv NAME", on one line; printed wrapped
    std::string summary;   // what the command does, one sentence
    CommandFn run;
};

// The commands, one function each in its cmd_*.cpp, and their table by name.
Command ConvertTool();
Command DetectTool();
Command FindTool();
Command JsonTool();
Command ReplaceTool();
Command SortTool();
const std::map<std::string, Command>& Commands();

// Splits a command's arguments into options and positional arguments, as Unix tools do:
// "--name value" or "--name=value" for a valued option, "--flag", "-h"/"--help" (throws
// HelpRequested), "--" ends the options, and "-" alone is positional (standard input or
// output). Any other argument starting with "-" is an unknown option; a file with such a
// name is given after "--" or as "./-name".
class Options {
public:
    Options(std::vector<std::string> args, const std::vector<std::string>& valued,
            const std::vector<std::string>& flags);
    const std::vector<std::string>& positional() const { return positional_; }
    std::optional<std::string> value(const std::string& name) const;
    bool flag(const std::string& name) const;

private:
    std::vector<std::string> positional_;
    std::map<std::string, std::string> values_;
    std::map<std::string, bool> flags_;
};

// The read options shared by the commands that read a file:
// --encoding E|auto (default auto: the encoding the editor would open the file with)
// and --separator comma|tab|auto (default comma; auto judges it from the file as the editor does).
inline const std::vector<std::string> kReadOptions = {"--encoding", "--separator"};

struct ReadSettings {
    std::optional<TextEncoding> encoding;  // empty: detect as the editor does at start-up
    char16_t separator = u',';
    bool judgeSeparator = false;  // --separator auto
};
ReadSettings ParseReadSettings(const Options& options);
// SJIS, JIS, EUC, UTF8, UTF16LE, UTF16BE, or a name people type for one of them (shift_jis,
// cp932, euc-jp, iso-2022-jp, utf-8, utf-16le, ...), in any case.
TextEncoding ParseEncodingName(const std::string& name);
char16_t ParseSeparatorName(const std::string& name);
// crlf, lf or cr, in any case.
LineEnd ParseLineEndName(const std::string& name);

// The write options of the commands that write a file: --to-encoding (default: the encoding
// read with), --to-separator (default: the one read with), --to-line-end (default CR LF),
// --quote, --to-bom (a UTF-8 mark; UTF-16 always has one), and --keep-form: the encoding,
// marks, line ends, last line end, separator and ragged rows of the input, which the other
// write options then change. --strict makes any character the encoding cannot write an
// error, --quiet drops the warning about them.
inline const std::vector<std::string> kWriteOptions = {"--to-encoding", "--to-separator", "--to-line-end"};
inline const std::vector<std::string> kWriteFlags = {"--quote", "--to-bom", "--keep-form", "--strict", "--quiet"};

// The options of a command that reads IN and writes OUT: the read and write options besides
// the command's own `valued` and `flags`; IN and OUT are checked, and so are the write options,
// before anything is read.
Options ParseInOutOptions(std::vector<std::string> args, std::vector<std::string> valued,
                          std::vector<std::string> flags);

// "-" in place of a file name: standard input where a command reads, standard output where
// it writes.
inline constexpr std::string_view kStandardStream = "-";

// What a command reads. A regular file is read from its path a piece at a time, as the editor
// reads it. Standard input and whatever else cannot be read twice or tells no size (a FIFO,
// a terminal, a process substitution) is read whole into memory first, so that detection
// judges the text itself rather than an empty sample.
class Input {
public:
    // Throws the open error (for standard input, the read error) when held bytes cannot be read.
    explicit Input(const std::string& name);
    const std::string& name() const { return name_; }
    bool held() const { return held_; }
    std::span<const std::uint8_t> bytes() const { return {bytes_.data(), bytes_.size()}; }

private:
    std::string name_;
    bool held_ = false;
    HugeVector<std::uint8_t> bytes_;
};

// Reads what standard input has next into `buffer`: 0 at its end. Throws the read error.
std::size_t ReadStandardInput(std::span<std::uint8_t> buffer);

// What a read found: the input's form, and the separator it was read with (judged, for auto).
struct ReadResult {
    FileForm form;
    char16_t separator = u',';
    bool utf32 = false;  // the input had a UTF-32 mark, a form no writer makes
};

// Reads as the editor's reader does; detects the encoding when none was chosen, and the
// separator for auto. Undefined bytes read as U+FFFD are warned of on standard error.
ReadResult ReadDocument(Document& doc, const std::string& name, const ReadSettings& settings);

// Writes as the editor's Save does, with the write options; "-" writes to standard output.
// Without --keep-form: the encoding read with (UTF8 for an input read through a UTF-16 or
// UTF-32 mark), no mark, CR LF, every line ended, rows padded to the widest. The input's
// code page 932 codes are kept either way, as the editor keeps them.
void WriteDocument(const Document& doc, const std::string& name, const Options& options, const ReadResult& read);

// Set by the detection code when it is linked in: the encoding the editor would open the
// input with.
extern TextEncoding (*DetectEncodingForInput)(const Input& input);

// Writes to standard output; a failure ends the command with the write error, since a
// result cut short by a full disk must not look like a whole one.
void WriteOut(std::string_view bytes);
// Flushes and closes standard output, raising the write error for what fails only there.
void CloseOutput();

}  // namespace kiv::tool
