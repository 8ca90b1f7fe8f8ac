// kiv detect: the encoding the editor would pick for a file, and the detector's raw result.
// Linking this file in also makes "--encoding auto" the default of every reading command.
#include <string>

#include "csv/file_encoding.h"
#include "encoding/encode_detect.h"
#include "kiv.h"
#include "messages.h"

namespace kiv::tool {
namespace {

// Standard input, held in memory, is judged by the rule the editor applies to a file.
FileEncoding judge(const Input& input) {
    return input.held() ? JudgeEncoding(input.bytes()) : JudgeFileEncoding(input.name());
}

TextEncoding detectAsAtStartUp(const Input& input) { return judge(input).encoding; }

// Dynamic initialisation runs after the pointer's own constant initialisation to null.
[[maybe_unused]] const bool detectionInstalled = (DetectEncodingForInput = &detectAsAtStartUp, true);

int runDetect(std::vector<std::string> args) {
    Options options(std::move(args), {}, {});
    const std::vector<std::string>& files = options.positional();
    if (files.empty()) throw UsageError{SayExpected(kFiles)};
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
