// kiv replace: the editor's replace-all over a file (plain text with case and width ignored,
// exact, whole cell or a regular expression; all columns or one), written as convert writes.
#include <charconv>
#include <string>

#include "common/text.h"
#include "find/replace.h"
#include "kiv.h"
#include "messages.h"

namespace kiv::tool {
namespace {

// This is added to the missing --with message, since an empty replacement is allowed while an
// empty --text is not.
inline constexpr Text kMayBeEmpty{" (it may be empty: --with '')", " (空でもかまいません: --with '')"};
// The placeholders take the regex reason text and the character position where it failed.
inline constexpr Text kBadPattern{"--text is not a regular expression: {} at character {}",
                                  "--text は正規表現として正しくありません: {} ({} 文字目)"};
inline constexpr Text kBadReplacement{"--with is not a valid replacement: {}", "--with は置換後の文字列として正しくありません: {}"};
inline constexpr Text kPatternTooHard{"--text cannot be matched against the cells: {}",
                                      "--text をセルの文字列と照合できません: {}"};
inline constexpr Text kReplacementGroup{"--with names a group --text does not have",
                                        "--with が --text にないグループを指しています"};
// The single-cell case has its own text, so zero is also reported with the plural form.
inline constexpr Text kReplacedCells{"replaced in {} cells", "{} 個のセルで置換しました"};
inline constexpr Text kReplacedOneCell{"replaced in 1 cell", "1 個のセルで置換しました"};

int parseColumn(const std::string& text) {
    int column = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), column);
    if (error != std::errc() || end != text.data() + text.size()) throw UsageError{Say(kColumnNumber)};
    return column;
}

int runReplace(std::vector<std::string> args) {
    // --text, --with and --column take values, and the three search modes are flags. IN and OUT
    // are checked before anything is read.
    Options options = ParseInOutOptions(std::move(args), {"--text", "--with", "--column"},
                                        {"--exact", "--whole-cell", "--regex"});
    const auto text = options.value("--text");
    if (!text) throw UsageError{SayRequired("--text")};
    if (text->empty()) throw UsageError{Say(kTextEmpty)};
    const auto with = options.value("--with");
    if (!with) throw UsageError{SayRequired("--with", kMayBeEmpty)};
    ReplaceOptions replace;
    replace.text = fromUtf8(*text);
    replace.with = fromUtf8(*with);
    // Case and width are ignored by default, and --exact turns that off.
    replace.ignoreCaseAndWidth = !options.flag("--exact");
    replace.wholeCell = options.flag("--whole-cell");
    replace.regex = options.flag("--regex");
    std::optional<int> column;
    // Only the number's form is checked here. Its range depends on ColCount, which is known only
    // after the read.
    if (auto c = options.value("--column")) column = parseColumn(*c);
    ReadSettings settings = ParseReadSettings(options);

    // A pattern is judged before anything is read: a mistake in it is a mistake of the command line.
    std::optional<Replacer> replacer;
    try {
        // Building the Replacer compiles the pattern. A BadRegexError at this point is reported
        // with its reason in the run's language and its position.
        replacer.emplace(replace);
    } catch (const BadRegexError& e) {
        throw UsageError{Say(kBadPattern, {RegexReasonText(e.reason(), MessageLanguage()), std::to_string(e.position())})};
    }
    Document doc;
    const ReadResult read = ReadDocument(doc, options.positional()[0], settings);
    std::optional<CellBlock> within;
    if (column) {
        // Column 0 is not a data column. With ColCount 4, columns 1 to 3 are accepted.
        if (*column < 1 || *column >= doc.ColCount())
            throw UsageError{Say(kColumnOutside, {std::to_string(*column), std::to_string(doc.ColCount() - 1)})};
        // The block covers that one column from row 1 to the last row.
        within = CellBlock{*column, 1, *column, doc.RowCount() - 1};
    }
    std::uint64_t changed = 0;
    SetCells edit;
    try {
        // The edit is computed without touching the document, and the number of changed cells is
        // written into changed. A regex failure while matching therefore leaves nothing applied
        // and nothing written.
        edit = ReplaceAllEdit(doc, *replacer, within, &changed);
    } catch (const BadRegexError& e) {
        // A pattern too slow or too deep for the text is no mistake of the command line.
        if (e.reason() == "U_REGEX_TIME_OUT" || e.reason() == "U_REGEX_STACK_OVERFLOW")
            throw KivError(Say(kPatternTooHard, {RegexReasonText(e.reason(), MessageLanguage())}));
        // ICU raises this for a capture group number that the pattern lacks, such as $3 when there
        // are two groups.
        if (e.reason() == "U_INDEX_OUTOFBOUNDS_ERROR") throw UsageError{Say(kReplacementGroup)};
        // Any other reason at this stage is put down to the replacement string.
        throw UsageError{Say(kBadReplacement, {RegexReasonText(e.reason(), MessageLanguage())})};
    }
    // The edit is applied only after every error check has passed.
    ApplyEdit(doc, std::move(edit));
    WriteDocument(doc, options.positional()[1], options, read);
    // The count goes to standard error after OUT is written, so standard output carries only the
    // document when OUT is "-".
    Tell(changed == 1 ? Say(kReplacedOneCell) : Say(kReplacedCells, {std::to_string(changed)}));
    return 0;
}

}  // namespace

Command ReplaceTool() {
    return {"IN OUT --text T --with R [--exact] [--whole-cell] [--regex] [--column N] "
            "[--encoding E|auto] [--separator S|auto] [--to-encoding E2] [--to-separator S2] "
            "[--to-line-end crlf|lf|cr] [--to-bom] [--quote] [--keep-form] [--strict] [--quiet]",
            "replaces T by R in every cell (or column N) as the editor's replace-all does, ignoring case and width "
            "unless --exact; --regex takes an ICU regular expression and $1... in R, and ignores case only; the "
            "count goes to stderr",
            runReplace};
}

}  // namespace kiv::tool
