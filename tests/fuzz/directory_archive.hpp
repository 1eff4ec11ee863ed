#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "support/temp_dir.hpp"

namespace tlq::test {

// A directory packed into bytes, the fuzzer's input: a run of members, each a file choice byte
// (one of the data files, the latest file, the log and the four temporaries), a two-byte
// little-endian length and that many bytes of content, cut short where the input ends. A
// later member for the same file replaces the earlier one.
Snapshot unpackDirectory(const std::uint8_t* data, std::size_t size);
// Nothing when a file is longer than a member can be.
std::optional<std::string> packDirectory(const Snapshot& files);

}  // namespace tlq::test
