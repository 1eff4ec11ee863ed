/*
 * Converts between a directory snapshot and the fuzzer's flat bytes; unpacking accepts any input,
 * and unpacking what was packed restores every file named in the table.
 */
#include "fuzz/directory_archive.hpp"

#include <algorithm>
#include <array>

#include "support/file_names.hpp"

namespace tlq::test {

namespace {

// The order is the archive's format: the regression inputs name members by their place.
constexpr std::array<const char*, 9> memberNames{
    replacedNames[0],  replacedNames[1],  replacedNames[2],  replacedNames[3], logName,
    temporaryNames[0], temporaryNames[1], temporaryNames[2], temporaryNames[3]};

constexpr std::size_t maxMemberLength = 0xFFFF;

}  // namespace

Snapshot unpackDirectory(const std::uint8_t* data, std::size_t size) {
    Snapshot files;
    std::size_t at = 0;
    while (at + 3 <= size) {
        // The modulo lets any byte pick a member: 9 wraps to place 0, 10 to place 1.
        const char* name = memberNames[data[at] % memberNames.size()];
        const std::size_t length = data[at + 1] | static_cast<std::size_t>(data[at + 2]) << 8;
        at += 3;
        // The loop condition keeps `at` within `size`, so the subtraction cannot wrap; a length of
        // 10 with 4 bytes left takes 4.
        const std::size_t taken = std::min(length, size - at);
        // Indexing creates the entry, so a zero length still yields an empty file.
        files[name].assign(reinterpret_cast<const char*>(data + at), taken);
        at += taken;
    }
    return files;
}

std::optional<std::string> packDirectory(const Snapshot& files) {
    std::string packed;
    // Files whose names are outside the table are silently dropped.
    for (std::size_t choice = 0; choice < memberNames.size(); ++choice) {
        const auto file = files.find(memberNames[choice]);
        if (file == files.end()) {
            continue;
        }
        if (file->second.size() > maxMemberLength) {
            return std::nullopt;
        }
        packed += static_cast<char>(choice);
        packed += static_cast<char>(file->second.size() & 0xFF);
        packed += static_cast<char>(file->second.size() >> 8);
        packed += file->second;
    }
    return packed;
}

}  // namespace tlq::test
