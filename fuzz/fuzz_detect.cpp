// Fuzzes the detector: the decision, every step at an arbitrary last index L, and
// sampling, each checked against the literal reference and the score bounds; and the
// shortcut judgment of a whole file against the full decision. The sample is
// a heap block of exactly its size, so any read past it is caught by ASan.
//
// Input: byte 0 = flags, bytes 1-2 = a last index and a sample maximum, the rest = sample.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "detect_reference.h"
#include "encoding/encode_detect.h"

namespace {

using namespace kiv;
// The verdicts and the steps by their own names, keeping the tables narrow.
using enum DetectedEncoding;
using enum DetectFlags;

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "fuzz_detect: %s\n", what);
        std::abort();
    }
}

void checkStep(const std::uint8_t* s, std::int64_t L, DetectFlags f) {
    const std::uint64_t n = L < 0 ? 0 : static_cast<std::uint64_t>(L + 1);
    const ScorerResult sj = ScoreShiftJis(s, L, f), eu = ScoreEucJp(s, L, f), u8 = ScoreUtf8(s, L, f),
                       u7 = ScoreUtf7(s, L, f);
    check(sj == reference::sjis(s, L, f), "ScoreShiftJis differs from the reference");
    check(eu == reference::euc(s, L, f), "ScoreEucJp differs from the reference");
    check(u8 == reference::utf8(s, L, f), "ScoreUtf8 differs from the reference");
    check(u7 == reference::utf7(s, L, f), "ScoreUtf7 differs from the reference");
    check(sj.score <= n && eu.score <= n && u8.score <= n && u7.score <= 2 * n, "score above its bound");
    check(DetectBom(s, L, f) == reference::bom(s, L, f), "DetectBom differs from the reference");
    check(HasJisEscape(s, L, f) == reference::jis(s, L, f), "HasJisEscape differs from the reference");
    const DetectedEncoding d = DetectBufferEncoding(s, L, f);
    check(d >= Unknown && d <= UTF7, "result outside the enum");
    check(d == reference::decide(s, L, f), "DetectBufferEncoding differs from the reference");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const auto flags = static_cast<DetectFlags>(data[0]);
    const unsigned selector = data[1] | (unsigned(data[2]) << 8);
    const std::size_t n = size - 3;
    std::unique_ptr<std::uint8_t[]> sample(new std::uint8_t[n]);
    std::copy(data + 3, data + size, sample.get());
    const std::uint8_t* s = sample.get();
    const auto last = static_cast<std::int64_t>(n) - 1;

    checkStep(s, last, flags);
    checkStep(s, last, None);
    const std::int64_t head = static_cast<std::int64_t>(selector % (n + 1)) - 1;
    for (std::int64_t L : {last, head})
        check(EncodingOfWholeText(s, L) == EncodingFromDetection(DetectBufferEncoding(s, L, None)),
              "EncodingOfWholeText differs from the decision");
    // An L short of the sample, and a negative one.
    checkStep(s, head, flags);
    checkStep(s, -static_cast<std::int64_t>(selector) - 1, flags);

    // Sampling takes the same bytes as the buffer rule: a maximum within (0, size], else all.
    const std::int32_t maximum = static_cast<std::int16_t>(selector);
    const DetectedEncoding sampled = DetectSampleEncoding({s, n}, maximum, flags);
    const std::int64_t taken = (maximum > 0 && static_cast<std::size_t>(maximum) <= n) ? maximum : last + 1;
    check(sampled == (n == 0 ? Unknown : DetectBufferEncoding(s, taken - 1, flags)), "sample differs");
    return 0;
}
