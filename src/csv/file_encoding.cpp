#include "csv/file_encoding.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "common/file_io.h"
#include "common/huge_buffer.h"

namespace kiv {

FileEncoding JudgeFileEncoding(const std::string& path) {
    FileReader file(path);
    const std::uint64_t size = file.size();
    std::array<std::uint8_t, kEditorSampleSize> sample;
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(size, sample.size()));
    std::size_t got = 0;
    while (got < wanted) {
        const std::size_t n = file.readAt(got, std::span(sample).subspan(got, wanted - got));
        // A file that shrank under us ends early without an errno of its own; any other
        // failure of the read raised the open error already.
        if (n == 0) ThrowOpenError(path, EIO);
        got += n;
    }
    FileEncoding result = JudgeSample(std::span(sample).first(got));
    // The sample may be an ASCII head of a UTF-8, EUC-JP or ISO-2022-JP file, or cut a
    // character: the rest decides.
    if (!RestMayDecide(result, size)) return result;
    // A Shift_JIS file is settled within its first megabyte without reading the rest.
    constexpr std::uint64_t kPrefix = 1 << 20;
    const auto prefix = static_cast<std::size_t>(std::min(size, kPrefix));
    void* map = ::mmap(nullptr, prefix, PROT_READ, MAP_PRIVATE, file.descriptor(), 0);
    if (map == MAP_FAILED) return result;  // not a regular file: the sample is all there is
    const std::span head(static_cast<const std::uint8_t*>(map), prefix);
    const bool settled = OnlyShiftJisRemains(head);
    if (!settled && prefix == size) result.encoding = EncodingOfWholeText(head.data(), static_cast<std::int64_t>(prefix) - 1);
    ::munmap(map, prefix);
    if (settled || prefix == size) return result;
    // Read whole into huge pages: several times faster to walk than a mapping of the file.
    HugeVector<std::uint8_t> bytes;
    bytes.resize(static_cast<std::size_t>(size));
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const std::size_t n = file.readAt(filled, {bytes.data() + filled, bytes.size() - filled});
        if (n == 0) break;  // the file shrank: judge what is there
        filled += n;
    }
    if (filled == 0) return result;
    result.encoding = EncodingOfWholeText(bytes.data(), static_cast<std::int64_t>(filled) - 1);
    return result;
}

}  // namespace kiv
