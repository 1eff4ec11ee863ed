#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/failure_codes.hpp"
#include "replacement/replacement.hpp"

namespace tlq::dump {

struct FileAsRead {
    bool present = false;
    bool regular = false;  // read as the program reads it; anything else has no bytes here
    std::uint64_t links = 1;
    std::string bytes;
    std::string refusal;  // why the program would not read it, where it would not
    FailureCode refusedWith = FailureCode::unusableFile;  // what a run meets where it would not
    WriteRefusal writeRefusal = WriteRefusal::none;  // a data or latest file a run may not write
};

// What a directory holds of the program's files, read without writing or creating anything,
// by the program's own rules: nothing is shown that a run would not read.
struct DirectoryView {
    std::string path;
    FileAsRead entries;
    FileAsRead index;
    FileAsRead names;
    FileAsRead latest;
    FileAsRead log;
    std::vector<std::string> temporaries;  // the temporaries present, in any form, asides last
    std::vector<std::string> asides;       // the old files set aside (.OLQ) present
    std::vector<RefusedTemporary> refusedTemporaries;  // that a rewrite refuses to remove
    bool commitRecord = false;                         // a commit record is present, in any form
    Judgement replacement;                             // what the next run makes of them
    bool runInProgress = false;                        // a run holds the directory's lock now
};

// Throws std::runtime_error when the directory cannot be opened or a file cannot be read.
DirectoryView readDirectory(const std::string& path);

}  // namespace tlq::dump
