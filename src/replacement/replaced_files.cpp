#include "replacement/replaced_files.hpp"

namespace tlq {

const std::array<ReplacedFile, 4>& replacedFiles() {
    static const std::array<ReplacedFile, 4> files{{
        {entryTemporary(), entryFile()},
        {indexTemporary(), indexFile()},
        {nameTemporary(), nameFile()},
        {latestTemporary(), latestFile()},
    }};
    return files;
}

}  // namespace tlq
