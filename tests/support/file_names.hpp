#pragma once

#include <array>
#include <cstddef>

namespace tlq::test {

// The names and record lengths of the directory's files, written out here rather than taken
// from the program, so that a test holds the program to them.

inline constexpr std::size_t entryLength = 1042;
inline constexpr std::size_t indexLength = 11;
inline constexpr std::size_t nameLength = 64;
inline constexpr std::size_t slotLength = 79;

// The three parallel data files.
inline constexpr std::array<const char*, 3> dataFileNames{"TAMBERL.TLQ", "INDEX.TLQ", "NAME.TLQ"};
inline constexpr const char* latestName = "LATEST.TLQ";
// The four files a replacement puts new ones in place of, in the order it renames them.
inline constexpr std::array<const char*, 4> replacedNames{"TAMBERL.TLQ", "INDEX.TLQ", "NAME.TLQ",
                                                          latestName};
// The four temporaries, in the same order.
inline constexpr std::array<const char*, 4> temporaryNames{"TAMBERL.TMP", "INDEX.TMP", "NAME.TMP",
                                                           "LATEST.TMP"};
// The names the old files take for a moment where a rename cannot replace a file that is open.
inline constexpr std::array<const char*, 4> asideNames{"TAMBERL.OLQ", "INDEX.OLQ", "NAME.OLQ",
                                                       "LATEST.OLQ"};
inline constexpr const char* commitRecordName = "TLQSORT.JNL";
inline constexpr const char* logName = "KORVELT.ERR";

}  // namespace tlq::test
