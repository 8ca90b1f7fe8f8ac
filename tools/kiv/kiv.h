// Shared plumbing of the kiv subcommands: registration, argument parsing, reading and
// writing documents exactly as the editor does.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "csv/text_encoding.h"
#include "document/document.h"

namespace kiv::tool {

// Thrown for a malformed command line: the message and the usage text go to stderr, exit 2.
struct UsageError {
    std::string message;
};

using CommandFn = std::function<int(std::vector<std::string> args)>;

struct Command {
    std::string usage;  // one or more lines, without the leading "kiv "
    CommandFn run;
};

std::map<std::string, Command>& Commands();

struct RegisterCommand {
    RegisterCommand(const std::string& name, const std::string& usage, CommandFn fn) {
        Commands()[name] = Command{usage, std::move(fn)};
    }
};

// Parses "--name value" and "--flag" options out of `args`, leaving the positional arguments.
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
// --encoding SJIS|JIS|EUC|UTF8|auto (default auto when detection is built in, else SJIS)
// and --separator comma|tab (default comma).
inline const std::vector<std::string> kReadOptions = {"--encoding", "--separator"};

struct ReadSettings {
    std::optional<TextEncoding> encoding;  // empty: detect as the editor does at start-up
    char16_t separator = u',';
};
ReadSettings ParseReadSettings(const Options& options);
TextEncoding ParseEncodingName(const std::string& name);
char16_t ParseSeparatorName(const std::string& name);

// The write options of the commands that write a file: --to-encoding (default: the encoding
// read with), --to-separator (default: the one read with), --quote.
inline const std::vector<std::string> kWriteOptions = {"--to-encoding", "--to-separator"};
inline const std::vector<std::string> kWriteFlags = {"--quote"};

// The options of a command that reads IN and writes OUT: the read and write options besides
// the command's own `valued` and `flags`; IN and OUT are checked, and so are the write options,
// before anything is read.
Options ParseInOutOptions(std::vector<std::string> args, std::vector<std::string> valued,
                          std::vector<std::string> flags);

// Writes as the editor's Save does, with the write options.
void WriteDocument(const Document& doc, const std::string& path, const Options& options, TextEncoding readWith,
                   const ReadSettings& read);

// Reads as the editor's reader does; detects the encoding when none was chosen.
// Returns the encoding used.
TextEncoding ReadDocument(Document& doc, const std::string& path, const ReadSettings& settings);

// Set by the detection code when it is linked in: path -> encoding, as at start-up.
extern TextEncoding (*DetectEncodingForFile)(const std::string& path);

// Writes to standard output; a failure ends the command with the write error, since a
// result cut short by a full disk must not look like a whole one.
void WriteOut(std::string_view bytes);

}  // namespace kiv::tool
