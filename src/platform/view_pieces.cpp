/*
 * Walks a view in order through one reused buffer, so each piece overwrites the bytes last given
 * to take.
 */
#include "platform/view_pieces.hpp"

#include <algorithm>
#include <memory>

namespace tlq {

void scanInPieces(FileSystem& fileSystem, const FileView& view, ViewReader& reader,
                  std::uint64_t piece) {
    const auto copy = std::make_unique_for_overwrite<char[]>(piece);
    // A piece of 0 would never advance. Length 10 with piece 4 gives 4, 4 and 2.
    for (std::uint64_t offset = 0; offset < view.length; offset += piece) {
        const std::span<char> bytes(
            copy.get(), static_cast<std::size_t>(std::min(piece, view.length - offset)));
        fileSystem.copyFromView(view, offset, bytes);
        reader.take(bytes);
    }
}

}  // namespace tlq
