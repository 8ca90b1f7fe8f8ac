// kiv's command-line conventions: options as other Unix tools take them, and the names of
// encodings and separators.
#include <algorithm>
#include <cctype>
#include <utility>

#include "kiv.h"
#include "messages.h"

namespace kiv::tool {

// Sorts the arguments into positional words, valued options and flags in a single pass. A repeated
// valued option keeps its last value. Because arguments are handled in order, an earlier bad
// option is reported even if --help follows it.
Options::Options(std::vector<std::string> args, const std::vector<std::string>& valued,
                 const std::vector<std::string>& flags) {
    auto listed = [](const std::vector<std::string>& names, const std::string& name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string a = std::move(args[i]);
        // kStandardStream, an empty word and any word not starting with '-' are positional. After
        // "--", every word is.
        if (optionsEnded || a == kStandardStream || a.empty() || a[0] != '-') {
            positional_.push_back(std::move(a));
            continue;
        }
        if (a == "--") {
            optionsEnded = true;
            continue;
        }
        if (a == "-h" || a == "--help") throw HelpRequested{};
        std::optional<std::string> attached;
        // Only long options split at the first '='. "--encoding=euc-jp" gives the name
        // "--encoding" and the value "euc-jp", "--encoding=" gives an empty value, and a short
        // "-e=x" stays whole.
        if (const std::size_t eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
            attached = a.substr(eq + 1);
            a.resize(eq);
        }
        if (listed(valued, a)) {
            if (attached) {
                values_[a] = std::move(*attached);
            } else {
                if (i + 1 >= args.size()) throw UsageError{Say(kOptionNeedsValue, {a})};
                // The next argument is taken as the value as it stands, even if it starts with
                // '-': "--text -x" searches for "-x".
                values_[a] = std::move(args[++i]);
            }
        } else if (listed(flags, a)) {
            if (attached) throw UsageError{Say(kOptionTakesNoValue, {a})};
            flags_[a] = true;
        } else {
            throw UsageError{SayUnknown(kOptionName, a)};
        }
    }
}

std::optional<std::string> Options::value(const std::string& name) const {
    auto it = values_.find(name);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

// True only if the flag was given; flags have no false form.
bool Options::flag(const std::string& name) const { return flags_.count(name) != 0; }

namespace {
std::string lowered(std::string s) {
    // The unsigned char cast keeps bytes above 127 valid for std::tolower; non-letters pass
    // through unchanged.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
}  // namespace

TextEncoding ParseEncodingName(const std::string& name) {
    // The names iconv, Python and the web use, besides our own, compared as Python compares
    // them: in any case, with "-" and "_" left out (euc_jp, EUC-JP, eucjp).
    static const std::pair<const char*, TextEncoding> kNames[] = {
        {"sjis", TextEncoding::SJIS},       {"shiftjis", TextEncoding::SJIS},   {"cp932", TextEncoding::SJIS},
        {"ms932", TextEncoding::SJIS},      {"windows31j", TextEncoding::SJIS}, {"mskanji", TextEncoding::SJIS},
        {"csshiftjis", TextEncoding::SJIS}, {"cswindows31j", TextEncoding::SJIS},
        {"jis", TextEncoding::JIS},         {"iso2022jp", TextEncoding::JIS},   {"csiso2022jp", TextEncoding::JIS},
        {"cp50220", TextEncoding::JIS},
        {"euc", TextEncoding::EUC},         {"eucjp", TextEncoding::EUC},       {"ujis", TextEncoding::EUC},
        {"eucjpms", TextEncoding::EUC},     {"cp20932", TextEncoding::EUC},
        {"utf8", TextEncoding::UTF8},       {"cp65001", TextEncoding::UTF8},
        {"utf16le", TextEncoding::UTF16LE}, {"cp1200", TextEncoding::UTF16LE},
        {"utf16be", TextEncoding::UTF16BE}, {"cp1201", TextEncoding::UTF16BE},
    };
    // The same families on the JIS X 0213 tables, which give some codes other characters.
    static const char* const kOtherTables[] = {
        "shiftjis2004", "shiftjisx0213", "sjis2004", "eucjis2004", "eucjisx0213", "iso2022jp2004", "iso2022jp3",
    };
    // The key drops case, '-' and '_': "EUC_JP" and "euc-jp" both become "eucjp" and match EUC.
    std::string key;
    for (char c : lowered(name))
        if (c != '-' && c != '_') key.push_back(c);
    for (const auto& [n, e] : kNames)
        if (key == n) return e;
    for (const char* n : kOtherTables)
        if (key == n) throw UsageError{Say(kOtherJisTable, {name}) + Say(kEncodingName.choices)};
    // The message shows the name as given, not the normalised key.
    throw UsageError{SayUnknown(kEncodingName, name)};
}

// Matched in any case. "auto" is not accepted here; ParseReadSettings handles it before calling
// this.
char16_t ParseSeparatorName(const std::string& name) {
    const std::string key = lowered(name);
    if (key == "comma") return u',';
    if (key == "tab") return u'\t';
    throw UsageError{SayUnknown(kSeparatorName, name)};
}

LineEnd ParseLineEndName(const std::string& name) {
    const std::string key = lowered(name);
    if (key == "crlf") return LineEnd::CRLF;
    if (key == "lf") return LineEnd::LF;
    if (key == "cr") return LineEnd::CR;
    throw UsageError{SayUnknown(kLineEndName, name)};
}

ReadSettings ParseReadSettings(const Options& options) {
    ReadSettings s;
    // The default is "auto" when DetectEncodingForInput is set, otherwise "SJIS". "auto" in any
    // case leaves s.encoding at its default. An explicit auto without detection is a usage error.
    const std::string enc = options.value("--encoding").value_or(DetectEncodingForInput ? "auto" : "SJIS");
    if (lowered(enc) != "auto") s.encoding = ParseEncodingName(enc);
    else if (!DetectEncodingForInput) throw UsageError{Say(kNoDetection)};
    // Without --separator the settings keep their defaults. "auto" asks for the separator to be
    // judged instead of setting one.
    if (auto sep = options.value("--separator")) {
        if (lowered(*sep) == "auto")
            s.judgeSeparator = true;
        else
            s.separator = ParseSeparatorName(*sep);
    }
    return s;
}

// Adds the shared read and write options to the command's own, and requires exactly two
// positionals, IN and OUT. It also checks the output choices up front, so a mistake there is a
// usage error before anything is read.
Options ParseInOutOptions(std::vector<std::string> args, std::vector<std::string> valued,
                          std::vector<std::string> flags) {
    valued.insert(valued.end(), kReadOptions.begin(), kReadOptions.end());
    valued.insert(valued.end(), kWriteOptions.begin(), kWriteOptions.end());
    flags.insert(flags.end(), kWriteFlags.begin(), kWriteFlags.end());
    Options options(std::move(args), valued, flags);
    if (options.positional().size() != 2) throw UsageError{SayExpected(kInAndOut)};
    // The --to-encoding name is parsed here only when --to-bom is also given, because of the
    // short-circuit. Alone, a bad name is not caught at this point.
    if (auto e = options.value("--to-encoding");
        e && options.flag("--to-bom") && !IsUnicodeEncoding(ParseEncodingName(*e)))
        throw UsageError{Say(kToBomNeedsUnicode)};
    // The results are discarded: the calls are made for the usage error they throw on an unknown
    // name.
    if (auto s = options.value("--to-separator")) ParseSeparatorName(*s);
    if (auto l = options.value("--to-line-end")) ParseLineEndName(*l);
    return options;
}

}  // namespace kiv::tool
