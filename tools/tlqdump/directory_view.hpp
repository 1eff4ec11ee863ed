#pragma once

#include <string>
#include <vector>

namespace tlq::dump {

struct FileView {
    bool present = false;
    bool regular = false;  // only a regular file is read; anything else has no bytes here
    std::string bytes;
};

// What a directory holds of the program's files, read without writing or creating anything.
struct DirectoryView {
    std::string path;
    FileView entries;
    FileView index;
    FileView names;
    FileView latest;
    FileView log;
    std::vector<std::string> temporaries;  // the temporaries present, in any form
};

// Throws std::runtime_error when the directory cannot be opened or a file cannot be read.
DirectoryView readDirectory(const std::string& path);

}  // namespace tlq::dump
