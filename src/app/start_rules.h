// The rules for opening a file without asking, shared by the start-up read (on its own thread)
// and the window (the command-line file, dropped files): which paths are opened, and how a file
// is read when nobody chose its format.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <string>

#include "common/progress.h"
#include "csv/csv_file.h"
#include "document/document.h"
#include "encoding/encode_detect.h"
#include "file_format.h"
#include "local_path.h"


// The tests a path passes to be opened from the command line or a drop: extension ".csv"
// after ASCII lower-casing, and an existing file that is not a folder.
bool HasCsvExtension(const QString& path);
bool IsCsvFileToOpen(const QString& path);

// The encoding both format dialogs start from for a file. A file with a UTF-16 or UTF-32 mark
// is read in the mark's encoding whatever is chosen; having no writer for those, a save of it
// is offered in UTF8.
int PreselectedEncoding(const kiv::FileEncoding& f);

// The format a file is opened in without asking: the encoding its content suggests, and the
// separator judged from its name and first lines.
FileFormat DetectedFormat(const kiv::FileEncoding& judged, char16_t separator);

// What a path gives the window to read. A regular file is judged and read where it lies. A
// pipe, a FIFO (/dev/stdin, <(command)) or a device gives its bytes only once: they are read at
// the start and held for the judgments and the read alike, up to kMostHeldBytes, since a
// device's need not end. A FIFO nobody writes to reads as empty rather than waiting.
class InputToOpen {
public:
    static constexpr std::uint64_t kMostHeldBytes = std::uint64_t{1} << 30;
    // Throws the open error; one that holds more than kMostHeldBytes is too large.
    explicit InputToOpen(std::string localPath);

    kiv::FileEncoding judgeEncoding() const;
    // The separator it is read with unless the user chooses: see kiv::JudgeFileSeparator.
    char16_t judgeSeparator(const kiv::FileEncoding& judged) const;
    // Reads it in `format` into `into` (a fresh document). Throws KivError (the open or decode
    // error).
    kiv::ReadReport read(const FileFormat& format, kiv::Document& into, const kiv::Progress& progress = {}) const;

private:
    std::string path_;
    std::optional<kiv::HugeVector<std::uint8_t>> held_;
};
