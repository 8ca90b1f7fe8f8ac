// kiv detect: the encoding the editor would pick for a file, and the detector's raw result.
// Linking this file in also makes "--encoding auto" the default of every reading command.
#include <algorithm>
#include <string>

#include "encoding/encode_detect.h"
#include "kiv.h"
#include "messages.h"

namespace kiv::tool {
namespace {

// The editor's judgment of a file (JudgeFileEncoding), for bytes already in memory: the
// verdict on the first 1,024 bytes, and when that leads to SJIS, the verdict on the whole text.
FileEncoding judgeBytes(std::span<const std::uint8_t> bytes) {
    const auto size = static_cast<std::int64_t>(bytes.size());
    FileEncoding result;
    result.sample = DetectBufferEncoding(bytes.data(), std::min<std::int64_t>(size, 1024) - 1, DetectFlags::None);
    result.encoding = EncodingFromDetection(result.sample);
    const bool scoredSjis = result.sample == DetectedEncoding::SJIS || result.sample == DetectedEncoding::Unknown ||
                            result.sample == DetectedEncoding::UTF7;
    if (scoredSjis && size > 1024) result.encoding = EncodingOfWholeText(bytes.data(), size - 1);
    return result;
}

FileEncoding judge(const Input& input) {
    return input.held() ? judgeBytes(input.bytes()) : JudgeFileEncoding(input.name());
}

TextEncoding detectAsAtStartUp(const Input& input) { return judge(input).encoding; }

// Dynamic initialisation runs after the pointer's own constant initialisation to null.
[[maybe_unused]] const bool detectionInstalled = (DetectEncodingForInput = &detectAsAtStartUp, true);

int runDetect(std::vector<std::string> args) {
    Options options(std::move(args), {}, {});
    const std::vector<std::string>& files = options.positional();
    if (files.empty()) throw UsageError{Say(kExpectedFiles)};
    // With several files each line starts with its file's name, and a file that cannot be
    // read is told and skipped, as file(1) and wc(1) do; the exit status then says so.
    int status = 0;
    for (const std::string& file : files) {
        std::string line = files.size() > 1 ? file + "\t" : std::string();
        try {
            // First what the editor reads the file with, then the verdict on its first 1,024 bytes.
            const FileEncoding f = judge(Input(file));
            const char* marked = MarkedEncodingName(f.sample);
            line += std::string(marked ? marked : TextEncodingName(f.encoding)) + "\t" + DetectedEncodingName(f.sample);
        } catch (const KivError& e) {
            if (files.size() == 1) throw;
            Tell(Describe(e));
            status = 1;
            continue;
        }
        WriteOut(line + "\n");  // a failed write ends the command
    }
    return status;
}

}  // namespace

Command DetectTool() {
    return {"FILE...",
            "prints the encoding the editor opens FILE with (SJIS, JIS, EUC, UTF8, or UTF16LE, UTF16BE, "
            "UTF32LE, UTF32BE for a file with that mark), a tab, and the detector's verdict on its first "
            "1,024 bytes; with several files, each line starts with the file's name and a tab",
            runDetect};
}

}  // namespace kiv::tool
