/*
 * Builds everything kiv writes to stderr in one language, chosen once per run from the
 * environment. Say fills a two-language Text. SayUnknown, SayRequired and SayExpected compose the
 * usage wordings from Say. Describe, the unencodable messages and StandardStreamError put the
 * core's texts into the same language. Tell is where every message reaches stderr, each line
 * prefixed with "kiv: ".
 */
#include "messages.h"

#include <cstdlib>
#include <cstring>
#include <iostream>

namespace kiv::tool {

Language MessageLanguage() {
    // Evaluated once, so later changes to the environment are ignored. The first variable that is
    // set and not empty decides: LC_ALL=C with LANG=ja_JP gives English.
    static const Language language = [] {
        // The order in which the C library looks for the language of messages.
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
            const char* value = std::getenv(name);
            if (value != nullptr && *value != '\0')
                return std::strncmp(value, "ja", 2) == 0 ? Language::Japanese : Language::English;
        }
        return Language::English;
    }();
    return language;
}

// Each "{}" takes the next argument in order. A "{}" left over after the arguments run out is
// copied literally, extra arguments are dropped, and the arguments themselves are not searched for
// placeholders.
std::string Say(const Text& text, std::initializer_list<std::string_view> args) {
    const std::string_view format = MessageLanguage() == Language::Japanese ? text.japanese : text.english;
    std::string out;
    auto arg = args.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        // At the last character the comparison sees only one character and fails, so a trailing
        // '{' is copied as is.
        if (format.compare(i, 2, "{}") == 0 && arg != args.end()) {
            out += *arg++;
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

std::string SayUnknown(const NameKind& kind, std::string_view name) {
    // The languages put the kind and the name in opposite orders.
    const std::string what = Say(kind.what), listed = Say(kind.choices);
    // An empty value (--encoding=) is shown as one.
    const std::string shown = name.empty() ? std::string("''") : std::string(name);
    if (MessageLanguage() == Language::Japanese) return shown + " という" + what + "はありません" + listed;
    // For example: "unknown encoding foo (SJIS, JIS, EUC, UTF8, UTF16LE or UTF16BE)".
    return "unknown " + what + " " + shown + listed;
}

std::string SayRequired(std::string_view option, const Text& note) {
    // An empty note adds nothing, giving e.g. "--column is required".
    return Say({"{} is required{}", "{} を指定してください{}"}, {option, Say(note)});
}

std::string SayExpected(const Text& what) { return Say({"expected {}", "{}指定してください"}, {Say(what)}); }

std::string Describe(const KivError& e) { return ErrorMessage(e, MessageLanguage()); }

namespace {

// What the encoding writes for a character it has no code for.
std::string substitute(TextEncoding encoding) { return encoding == TextEncoding::UTF8 ? "U+FFFD" : "\"?\""; }

}  // namespace

std::string UnencodableWarning(const UnencodableCount& lost, TextEncoding encoding) {
    // The characters not replaced by a similar character got the encoding's mark. With count 5 and
    // lookAlike 2, the English tail is " 3 became U+FFFD and 2 a similar character". With
    // lookAlike 0 it is " 5 became U+FFFD", and with both 2 it is " 2 became a similar character".
    const std::string marks = std::to_string(lost.count - lost.lookAlike), alike = std::to_string(lost.lookAlike);
    const std::string said = DescribeUnencodable(lost, encoding, MessageLanguage());
    const bool someMarks = lost.count != lost.lookAlike, someAlike = lost.lookAlike != 0;
    if (MessageLanguage() == Language::Japanese) {
        std::string how;
        if (someMarks) how += marks + " 文字は " + substitute(encoding) + " に" + (someAlike ? "、" : "");
        if (someAlike) how += alike + " 文字は近い文字に";
        return "警告: " + said + how + "置き換えました。";
    }
    std::string how;
    if (someMarks) how += " " + marks + " became " + substitute(encoding) + (someAlike ? " and" : "");
    if (someAlike) how += " " + alike + (someMarks ? "" : " became") + " a similar character";
    return "warning: " + said + how + ".";
}

std::string UnencodableError(const UnencodableCount& lost, TextEncoding encoding) {
    return DescribeUnencodable(lost, encoding, MessageLanguage()) +
           Say({" Nothing was written.", "何も書き込んでいません。"});
}

std::string StandardStreamError(bool output, int err) {
    // The core's message for a stream, in the run's language, and where it failed.
    const KivError stream(output ? kMsgStreamWrite : kMsgStreamRead);
    // Composed as "CORE MESSAGE: standard output: REASON", or with standard input for a read.
    return Describe(stream) + ": " + Say(output ? Text{"standard output", "標準出力"} : Text{"standard input", "標準入力"}) +
           ": " + SystemErrorText(err, MessageLanguage());
}

void Tell(std::string_view message) {
    std::string out;
    // A final newline adds no extra line, and an empty message writes nothing. All lines are
    // assembled first and written with one flush.
    while (!message.empty()) {
        const std::size_t end = message.find('\n');
        std::string_view line = message.substr(0, end);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
        out.append("kiv: ").append(line).push_back('\n');
        if (end == std::string_view::npos) break;
        message.remove_prefix(end + 1);
    }
    std::cerr << out << std::flush;
}

}  // namespace kiv::tool
