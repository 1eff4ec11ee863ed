#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "records/open_files.hpp"
#include "reorder/renumbering.hpp"

namespace tlq {

inline constexpr std::size_t renumberedSlots = 10;

// A reference is spaces, one or more decimal digits, spaces; anything else refers to nothing.
std::optional<std::uint64_t> parseReference(std::string_view text);

// Writes the latest temporary: a copy of the latest file whose first ten slots refer to the
// same entries under their new record numbers, and to none when the entry was dropped. The
// latest file itself is only read; an absent one gives an empty copy, which takes the
// attributes of the entry file.
void renumberLatest(const Renumbering& renumbering, const RecordFile& entries, OpenFiles& files);

}  // namespace tlq
