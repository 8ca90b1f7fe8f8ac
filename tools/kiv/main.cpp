// kiv: the editor's reader, writer, detector, sort and find from the command line.
// Errors: the editor's message on stderr (messages.h), exit 1. A malformed command line:
// exit 2. Help and version: stdout, exit 0.
#include <csignal>
#include <new>
#include <sstream>

#include "common/error.h"
#include "kiv.h"
#include "messages.h"

namespace kiv::tool {

// Declared ahead of the command table, which calls it; the definition comes after the anonymous
// namespace so that it can name runHelp.
Command HelpTool();

// Built on the first call and shared by every later lookup. Because std::map keeps its keys
// sorted, the overview and the missing-command list show the names alphabetically.
const std::map<std::string, Command>& Commands() {
    static const std::map<std::string, Command> commands = {
        {"convert", ConvertTool()}, {"detect", DetectTool()}, {"find", FindTool()},
        {"help", HelpTool()},       {"json", JsonTool()},     {"replace", ReplaceTool()},
        {"sort", SortTool()},
    };
    return commands;
}

namespace {

// Folded lines stay within this width. A single word longer than the room left is still kept whole
// on a line of its own.
constexpr std::size_t kLineWidth = 79;

// `text` after `head`, folded at spaces outside brackets (an option and its value stay on one
// line); the lines after the first start with `indent`.
std::string folded(const std::string& head, const std::string& indent, const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    // Nesting depth of square brackets. A space splits words only at depth 0, so "[--encoding E]"
    // stays one word.
    int depth = 0;
    for (char c : text) {
        if (c == '[') ++depth;
        if (c == ']') --depth;
        if (c == ' ' && depth == 0) {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word.push_back(c);
        }
    }
    if (!word.empty()) words.push_back(word);
    // A head made only of spaces (the summary indent) takes its first word without a separating
    // blank, so the summary starts at the indent. Any other head, such as "kiv sort", gets a blank
    // before the first word.
    const bool blankHead = head.find_first_not_of(' ') == std::string::npos;
    std::string out, line = head;
    bool started = false;
    for (const std::string& w : words) {
        // The first word always joins the head. A later word starts a new line when line, blank
        // and word would pass the width: a 75-character line plus a 5-character word makes 81, so
        // the word wraps.
        if (started && line.size() + 1 + w.size() > kLineWidth) {
            out += line + "\n";
            line = indent + w;
        } else {
            line += (blankHead && !started ? "" : " ") + w;
        }
        started = true;
    }
    // Every line, the last included, ends in a newline. With no words at all, the result is the
    // head and a newline.
    return out + line + "\n";
}

std::string synopsisLines(const std::string& lead, const std::string& name, const Command& cmd) {
    const std::string head = lead + "kiv " + name;
    // The continuation indent is one wider than the head, so wrapped words line up under the first
    // synopsis word. For "usage: kiv sort" (15 characters) that is 16 spaces.
    return folded(head, std::string(head.size() + 1, ' '), cmd.synopsis);
}

const char* const kConventions =
    "FILE and IN may be - for standard input, OUT - for standard output.\n"
    "E: SJIS (also shift_jis, cp932, ms932, windows-31j, ms_kanji, csshiftjis),\n"
    "   JIS (iso-2022-jp, csiso2022jp), EUC (euc-jp, eucjp, ujis, eucjp-ms),\n"
    "   UTF8 (utf-8), UTF16LE (utf-16le), UTF16BE (utf-16be), in any case, - and _\n"
    "   ignored; auto (the default) detects the encoding as the editor does when it\n"
    "   opens a file.\n"
    "S: comma (the default) or tab; for reading also auto (.tsv and .tab files are\n"
    "   tab, others by the counts of tabs and commas on their first lines).\n"
    "--opt=value works as well as --opt value; -- ends the options.\n"
    "Messages on stderr start with \"kiv: \", in Japanese when LC_ALL, LC_MESSAGES or\n"
    "LANG (the first one set) starts with \"ja\", in English otherwise.\n"
    "Exit status: 0 done, 1 error (the editor's message on stderr), 2 bad usage.\n";

std::string overview() {
    std::ostringstream os;
    os << "usage: kiv COMMAND [ARGUMENTS]\n"
          "       kiv COMMAND --help | kiv help COMMAND | kiv --help | kiv --version\n\n"
          "Reads and writes delimited text (CSV, TSV) exactly as the KivDIDUrodir editor\ndoes.\n\n";
    // Each command gets its synopsis led by two spaces, then its summary indented by six.
    for (const auto& [name, cmd] : Commands())
        os << synopsisLines("  ", name, cmd) << folded("      ", "      ", cmd.summary);
    os << "\n" << kConventions;
    return os.str();
}

// The same text serves both "kiv help COMMAND" and "kiv COMMAND --help".
std::string commandHelp(const std::string& name, const Command& cmd) {
    return synopsisLines("usage: ", name, cmd) + folded("", "", cmd.summary) + "\n" + kConventions;
}

// Help and version go to standard output like any result, so a failed write fails them too.
int printResult(const std::string& text) {
    // Returns 0 once the text is written and the output closed. If either step throws a KivError,
    // the core's message goes to stderr and the result is 1.
    try {
        WriteOut(text);
        CloseOutput();
        return 0;
    } catch (const KivError& e) {
        Tell(Describe(e));
        return 1;
    }
}

std::string tryHelp(const std::string& command) { return Say(kTryHelp, {command + " --help"}); }

int runHelp(std::vector<std::string> args) {
    // No valued options or flags are listed, so -h or --help throws HelpRequested and any other
    // option is a usage error.
    Options options(std::move(args), {}, {});
    if (options.positional().size() > 1) throw UsageError{Say(kExpectedOneCommand)};
    if (options.positional().empty()) {
        // Output is not closed here; main closes it after run returns.
        WriteOut(overview());
        return 0;
    }
    const std::string& name = options.positional()[0];
    const auto found = Commands().find(name);
    // The name must match a table key exactly, in the same case.
    if (found == Commands().end()) throw UsageError{SayUnknown(kCommandName, name)};
    WriteOut(commandHelp(found->first, found->second));
    return 0;
}

}  // namespace

Command HelpTool() {
    return {"[COMMAND]", "prints the help of COMMAND, as kiv COMMAND --help does, or this overview", runHelp};
}

}  // namespace kiv::tool

int main(int argc, char** argv) {
    using namespace kiv::tool;
    // A file-size limit must surface as a write error, not kill the process.
    std::signal(SIGXFSZ, SIG_IGN);
    // The program name is dropped; every later step works on the user's words only.
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        std::string names;
        // Names are joined with ", " in the table's order, e.g. "convert, detect, find, …".
        for (const auto& [name, cmd] : Commands()) names += (names.empty() ? "" : ", ") + name;
        Tell(Say(kMissingCommand, {names}) + "\n" + tryHelp("kiv"));
        return 2;
    }
    // Only recognised as the first argument. "kiv sort --help" is handled by the command's own
    // option parsing.
    if (args[0] == "--help" || args[0] == "-h") return printResult(overview());
    if (args[0] == "--version") return printResult("kiv (KivDIDUrodir) " KIV_VERSION "\n");
    const auto found = Commands().find(args[0]);
    if (found == Commands().end()) {
        // A first word starting with '-' is reported as an unknown option, any other as an unknown
        // command; either way the exit is 2.
        Tell(SayUnknown(args[0].rfind('-', 0) == 0 ? kOptionName : kCommandName, args[0]) + "\n" + tryHelp("kiv"));
        return 2;
    }
    const auto& [name, cmd] = *found;
    try {
        // Output is closed only after a successful run, so a failure to close reaches the handlers
        // below like any other error.
        const int code = cmd.run(std::vector<std::string>(args.begin() + 1, args.end()));
        CloseOutput();
        return code;
    } catch (const HelpRequested&) {
        // Options throws HelpRequested for -h or --help among a command's arguments; that
        // command's help is printed and the exit is 0.
        return printResult(commandHelp(name, cmd));
    } catch (const UsageError& e) {
        // Each line gets "kiv: " from Tell, giving e.g. "kiv: sort: …" and then "kiv: Try 'kiv
        // sort --help'.".
        Tell(name + ": " + e.message + "\n" + tryHelp("kiv " + name));
        return 2;
    } catch (const kiv::KivError& e) {
        Tell(Describe(e));
        return 1;
    } catch (const std::bad_alloc&) {
        Tell(Describe(kiv::KivError(kiv::kMsgOutOfMemory)));
        return 1;
    } catch (const std::exception& e) {
        Tell(e.what());
        return 1;
    }
}
