// The editor's judgement of a file's encoding: the file side of the detector, which itself
// only ever sees bytes. Reads no more of the file than the judgement needs.
#pragma once

#include <string>

#include "encoding/encode_detect.h"

namespace kiv {

// JudgeEncoding of the file's bytes, reading the first 1,024, then a mapped first megabyte,
// and the whole file only when that megabyte leaves more than Shift_JIS possible.
// Throws KivError (the open error) when the file cannot be opened or read.
FileEncoding JudgeFileEncoding(const std::string& path);

}  // namespace kiv
