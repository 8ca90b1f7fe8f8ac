// The width mapping and the find key on any text, unpaired surrogates included:
//  - both are idempotent, and never make a text longer;
//  - nothing that has a full-width form is left: no ASCII from the space to the tilde and no
//    half-width katakana;
//  - the find key is ToFullWidth after a-z become A-Z, and the search's buffer mapping gives
//    the same key;
//  - both map a text piece by piece, except where a half-width letter meets the sound mark
//    after it;
//  - the search's test of a cell, which maps only the cells that could hold the key, says
//    what comparing the whole find keys says (for the text's tail, often held, and its head).
//
// Input: byte 0 = where the text is cut in two; the rest = the text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "find/find.h"
#include "find/find_key.h"
#include "fuzz_check.h"

namespace {

using namespace kiv;
using fuzz::check;

// Half-width katakana and sound marks, their full-width forms, and other narrow or wide forms.
constexpr char16_t kOthers[] = {0xFF76, 0xFF9E, 0xFF8A, 0xFF9F, 0xFF73, 0xFF61, 0xFF9D, 0xFF66, 0x30AB, 0x30AC,
                                0xFF21, 0xFF41, 0x3000, 0x00A5, 0xFFE5, 0x20A9, 0xFFA0, 0xFFE8, 0x2502,
                                0xD800, 0xDFFF, 0x309B, 0x3099};

bool hasNarrowForm(std::u16string_view t) {
    return std::any_of(t.begin(), t.end(), [](char16_t c) { return (c >= 0x20 && c <= 0x7E) || (c >= 0xFF61 && c <= 0xFF9F); });
}

bool endsInHalfKana(std::u16string_view t) { return !t.empty() && t.back() >= 0xFF61 && t.back() <= 0xFF9D; }
bool startsWithSoundMark(std::u16string_view t) { return !t.empty() && (t[0] == 0xFF9E || t[0] == 0xFF9F); }

template <typename Map>
void checkMapping(Map map, std::u16string_view text, std::size_t cut, const char* name) {
    const std::u16string once = map(text);
    check(once.size() <= text.size(), name);
    check(map(once) == once, name);
    check(!hasNarrowForm(once), name);
    const std::u16string_view head = text.substr(0, cut), tail = text.substr(cut);
    if (!(endsInHalfKana(head) && startsWithSoundMark(tail))) check(map(head) + map(tail) == once, name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    fuzz::Bytes in(data + 1, size - 1);
    const std::u16string text = in.text(0xFE, kOthers);
    const std::size_t cut = data[0] % (text.size() + 1);

    checkMapping([](std::u16string_view t) { return ToFullWidth(t); }, text, cut, "ToFullWidth broke a property");
    checkMapping([](std::u16string_view t) { return NormalizeForFind(t); }, text, cut,
                 "NormalizeForFind broke a property");

    std::u16string upper(text);
    for (char16_t& c : upper)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 0x20);
    const std::u16string key = NormalizeForFind(text);
    check(key == ToFullWidth(upper), "the find key is not ToFullWidth of the upper-cased text");
    std::u16string buffer(text.size(), u'\0');
    buffer.resize(find_detail::MapFindKey(text, buffer.data()));
    check(buffer == key, "the search's mapping differs from NormalizeForFind");

    for (const std::u16string_view needle : {std::u16string_view(text).substr(cut), std::u16string_view(text).substr(0, cut)}) {
        const find_detail::KeySearch search(NormalizeForFind(needle));
        const std::u16string& k = search.key();
        const bool held = !k.empty() && key.find(k) != std::u16string::npos;
        check(search.found(text, false) == held, "the search's test differs from comparing find keys");
        check(search.found(text, true) == (!k.empty() && key == k), "the search's whole-cell test differs");
        check(!held || search.mayHold(text), "a cell holding the key was passed over");
    }
    return 0;
}
