/*
 * Builds the one table of replaced files on first use; callers keep and compare addresses into it,
 * so it is never copied or rebuilt.
 */
#include "replacement/replaced_files.hpp"

namespace tlq {

const std::array<ReplacedFile, 4>& replacedFiles() {
    // The table's entries only refer to these names, so they are static too and built before it.
    static const std::array<std::string, 4> asides{"TAMBERL.OLQ", "INDEX.OLQ", "NAME.OLQ",
                                                   "LATEST.OLQ"};
    static const std::array<ReplacedFile, 4> files{{
        {entryTemporary(), entryFile(), asides[0]},
        {indexTemporary(), indexFile(), asides[1]},
        {nameTemporary(), nameFile(), asides[2]},
        {latestTemporary(), latestFile(), asides[3]},
    }};
    return files;
}

}  // namespace tlq
