// kiv detect: the encoding the editor would pick for a file, and the detector's raw result.
// Linking this file in also makes "--encoding auto" the default of every reading command.
#include <cstdio>

#include "encoding/encode_detect.h"
#include "kiv.h"

namespace kiv::tool {
namespace {

TextEncoding detectAsAtStartUp(const std::string& path) {
    return EncodingFromDetection(DetectFileEncoding(path));
}

// Dynamic initialisation runs after the pointer's own constant initialisation to null.
[[maybe_unused]] const bool detectionInstalled = (DetectEncodingForFile = &detectAsAtStartUp, true);

int runDetect(std::vector<std::string> args) {
    Options options(std::move(args), {}, {});
    if (options.positional().size() != 1) throw UsageError{"expected one FILE"};
    const DetectedEncoding d = DetectFileEncoding(options.positional()[0]);
    std::printf("%s\t%s\n", TextEncodingName(EncodingFromDetection(d)), DetectedEncodingName(d));
    return 0;
}

RegisterCommand reg("detect", "detect FILE", runDetect);

}  // namespace
}  // namespace kiv::tool
