// Which of code page 932's twin codes a file used: what a read notes and a write gives back.
#pragma once

#include <cstdint>
#include <vector>

namespace kiv {

namespace detail {
struct Cp932CodesAccess;
}

// Code page 932 has two or three codes for 396 characters: the NEC row 13 and JIS X 0208 forms
// (87 90 and 81 E0 are both ≒), and the NEC-selected IBM rows against the IBM rows (ED 40 and
// FA 5C are both 纊). Windows writes one of each; a file from a system that chose the other
// would come back changed although nothing was edited. This is the code a file used for each
// such character, the first one met: a read fills it, and a write in SJIS (in EUC and JIS,
// where the choice lies inside the JIS rows) gives every occurrence of the character that
// code, typed ones too. A character it names no code for gets Windows' code.
// In EUC-JP some 300 characters of the JIS rows (the IBM ones among them) have a JIS X 0212
// code as well, which the writer would not choose: the JIS X 0212 code a file used for each
// character is kept too, and an EUC-JP write gives it again.
class Cp932Codes {
public:
    // No character gets another code than Windows'.
    bool empty() const;
    // The code chosen for `c` (lead byte high), 0 when none was.
    std::uint16_t codeOf(char16_t c) const;
    // Makes `code` the code of `c` when it is one of its codes, as if a file had used it first;
    // returns whether it is.
    bool choose(char16_t c, std::uint16_t code);
    // Takes the codes of `later` (the codes a later part of the same input used) for the
    // characters that have none here.
    void addLater(const Cp932Codes& later);
    // Notes that the file wrote `c` as JIS X 0212 row and cell `rowCell` (each 21-7E), unless
    // it wrote it so before.
    void chooseJisX0212(char16_t c, std::uint16_t rowCell);
    struct JisX0212Choice {
        char16_t c;
        std::uint16_t rowCell;
        bool operator==(const JisX0212Choice&) const = default;
    };
    // In the order of the characters, each once.
    const std::vector<JisX0212Choice>& jisX0212Choices() const { return jisX0212_; }
    // The row and cell chosen for `c`, 0 when none was.
    std::uint16_t jisX0212Of(char16_t c) const;
    bool operator==(const Cp932Codes&) const = default;

private:
    friend struct detail::Cp932CodesAccess;
    std::vector<std::uint16_t> codes_;  // by the character's place among those with several codes
    std::vector<JisX0212Choice> jisX0212_;
};

}  // namespace kiv
