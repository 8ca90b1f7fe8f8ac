// kiv: the editor's reader, writer, detector, sort and find from the command line.
// Errors: the editor's message on stderr, exit 1. A malformed command line: exit 2.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <new>

#include "common/error.h"
#include "common/text.h"
#include "csv/codec.h"
#include "csv/csv_file.h"
#include "kiv.h"

namespace kiv::tool {

std::map<std::string, Command>& Commands() {
    static std::map<std::string, Command> commands;
    return commands;
}

TextEncoding (*DetectEncodingForFile)(const std::string& path) = nullptr;

namespace {
bool wroteOutput = false;

[[noreturn]] void throwOutputError(int err) {
    throw KivError(std::string(kMsgStreamWrite) + ": 標準出力: " + std::strerror(err));
}

// What is still buffered, and what a file system reports only at close, fails here. A
// command that printed nothing may run with standard output closed.
void closeOutput() {
    if (std::fflush(stdout) != 0) throwOutputError(errno);
    if (std::fclose(stdout) != 0 && (errno != EBADF || wroteOutput)) throwOutputError(errno);
}
}  // namespace

void WriteOut(std::string_view bytes) {
    if (bytes.empty()) return;
    wroteOutput = true;
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size()) throwOutputError(errno);
}

Options::Options(std::vector<std::string> args, const std::vector<std::string>& valued,
                 const std::vector<std::string>& flags) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.size() > 2 && a.rfind("--", 0) == 0) {
            if (std::find(valued.begin(), valued.end(), a) != valued.end()) {
                if (i + 1 >= args.size()) throw UsageError{"option " + a + " needs a value"};
                values_[a] = args[++i];
            } else if (std::find(flags.begin(), flags.end(), a) != flags.end()) {
                flags_[a] = true;
            } else {
                throw UsageError{"unknown option " + a};
            }
        } else {
            positional_.push_back(a);
        }
    }
}

std::optional<std::string> Options::value(const std::string& name) const {
    auto it = values_.find(name);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

bool Options::flag(const std::string& name) const { return flags_.count(name) != 0; }

TextEncoding ParseEncodingName(const std::string& name) {
    auto e = TextEncodingFromName(name);
    if (!e) throw UsageError{"unknown encoding " + name};
    return *e;
}

char16_t ParseSeparatorName(const std::string& name) {
    if (name == "comma") return u',';
    if (name == "tab") return u'\t';
    throw UsageError{"unknown separator " + name};
}

ReadSettings ParseReadSettings(const Options& options) {
    ReadSettings s;
    std::string enc = options.value("--encoding").value_or(DetectEncodingForFile ? "auto" : "SJIS");
    if (enc != "auto") s.encoding = ParseEncodingName(enc);
    else if (!DetectEncodingForFile) throw UsageError{"encoding detection is not available"};
    if (auto sep = options.value("--separator")) s.separator = ParseSeparatorName(*sep);
    return s;
}

TextEncoding ReadDocument(Document& doc, const std::string& path, const ReadSettings& settings) {
    TextEncoding e = settings.encoding ? *settings.encoding : DetectEncodingForFile(path);
    ReadCsv(doc, path, settings.separator, CodecFor(e));
    return e;
}

Options ParseInOutOptions(std::vector<std::string> args, std::vector<std::string> valued,
                          std::vector<std::string> flags) {
    valued.insert(valued.end(), kReadOptions.begin(), kReadOptions.end());
    valued.insert(valued.end(), kWriteOptions.begin(), kWriteOptions.end());
    flags.insert(flags.end(), kWriteFlags.begin(), kWriteFlags.end());
    Options options(std::move(args), valued, flags);
    if (options.positional().size() != 2) throw UsageError{"expected IN and OUT"};
    if (auto e = options.value("--to-encoding")) ParseEncodingName(*e);
    if (auto s = options.value("--to-separator")) ParseSeparatorName(*s);
    return options;
}

void WriteDocument(const Document& doc, const std::string& path, const Options& options, TextEncoding readWith,
                   const ReadSettings& read) {
    TextEncoding to = readWith;
    if (auto e = options.value("--to-encoding")) to = ParseEncodingName(*e);
    char16_t sep = read.separator;
    if (auto s = options.value("--to-separator")) sep = ParseSeparatorName(*s);
    WriteCsv(doc, path, sep, options.flag("--quote") ? u'"' : 0, CodecFor(to));
}

namespace {
void printUsage(std::ostream& os) {
    os << "usage:\n";
    for (const auto& [name, cmd] : Commands()) {
        std::string usage = cmd.usage;
        std::size_t start = 0;
        while (start < usage.size()) {
            std::size_t end = usage.find('\n', start);
            if (end == std::string::npos) end = usage.size();
            os << "  kiv " << usage.substr(start, end - start) << "\n";
            start = end + 1;
        }
    }
}
}  // namespace

}  // namespace kiv::tool

int main(int argc, char** argv) {
    using namespace kiv::tool;
    // A file-size limit must surface as a write error, not kill the process.
    std::signal(SIGXFSZ, SIG_IGN);
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || Commands().count(args[0]) == 0) {
        if (!args.empty() && args[0] != "--help" && args[0] != "-h") std::cerr << "kiv: unknown command " << args[0] << "\n";
        printUsage(std::cerr);
        return 2;
    }
    const Command& cmd = Commands().at(args[0]);
    try {
        const int code = cmd.run(std::vector<std::string>(args.begin() + 1, args.end()));
        closeOutput();
        return code;
    } catch (const UsageError& e) {
        std::cerr << "kiv: " << e.message << "\nusage: kiv " << cmd.usage << "\n";
        return 2;
    } catch (const kiv::KivError& e) {
        std::cerr << e.what() << "\n";
        return 1;
    } catch (const std::bad_alloc&) {
        std::cerr << kiv::kMsgOutOfMemory << "\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "kiv: " << e.what() << "\n";
        return 1;
    }
}
