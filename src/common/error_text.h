// The core's messages in the two languages kiv speaks. The window always shows a KivError's
// own message (Japanese, with the system's reason as the C library words it); kiv says the
// same in English outside a Japanese locale, and in a Japanese one gives the system's reason
// in Japanese too.
#pragma once

#include <string>

#include "common/error.h"

namespace kiv {

enum class Language { Japanese, English };

// The message of `failure` on `path`, with `reason` filled in as error.h describes it.
std::string FileFailureMessage(FileFailure failure, const std::string& path, std::string reason,
                               Language language);

// The system's description of errno `err`: the C library's English one, or in Japanese a
// text of our own for the errors a file command meets ("システム エラー N" for the rest).
std::string SystemErrorText(int err, Language language);

// That `count` characters cannot be written in the encoding named `encoding`, the first at
// column `col`, row `row`: `shown` as itself (empty for one not visible) and `code` ("(U+20BB7)").
std::string UnencodableMessage(const std::string& encoding, const std::string& count, const std::string& col,
                               const std::string& row, const std::string& shown, const std::string& code,
                               Language language);

// `e`'s message in `language`. A file failure is made again with the system's reason in that
// language; in English, a message of error.h becomes its English text, a detail after it
// (" (U_INVALID_CHAR_FOUND)") kept. A message the core does not know stays as it is.
std::string ErrorMessage(const KivError& e, Language language);

}  // namespace kiv
