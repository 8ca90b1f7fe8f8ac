// kiv detect: the encoding the editor would pick for a file, and the detector's raw result.
// Linking this file in also makes "--encoding auto" the default of every reading command.
#include <string>

#include "encoding/encode_detect.h"
#include "kiv.h"

namespace kiv::tool {
namespace {

TextEncoding detectAsAtStartUp(const std::string& path) {
    return JudgeFileEncoding(path).encoding;
}

// Dynamic initialisation runs after the pointer's own constant initialisation to null.
[[maybe_unused]] const bool detectionInstalled = (DetectEncodingForFile = &detectAsAtStartUp, true);

int runDetect(std::vector<std::string> args) {
    Options options(std::move(args), {}, {});
    if (options.positional().size() != 1) throw UsageError{"expected one FILE"};
    // First what the editor reads the file with, then the verdict on its first 1,024 bytes.
    const FileEncoding f = JudgeFileEncoding(options.positional()[0]);
    const char* marked = MarkedEncodingName(f.sample);
    WriteOut(std::string(marked ? marked : TextEncodingName(f.encoding)) + "\t" + DetectedEncodingName(f.sample) + "\n");
    return 0;
}

RegisterCommand reg("detect", "detect FILE", runDetect);

}  // namespace
}  // namespace kiv::tool
