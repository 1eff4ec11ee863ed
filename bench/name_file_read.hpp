#pragma once

#include <cstdio>

namespace bench {

// The least a run with nothing to do must do: read every name once. Reads the name file of the
// working directory in 64 KiB blocks; returns whether it could.
inline bool readNameFile() {
    std::FILE* const names = std::fopen("NAME.TLQ", "rb");
    if (names == nullptr) {
        return false;
    }
    static char buffer[1 << 16];
    while (std::fread(buffer, 1, sizeof buffer, names) == sizeof buffer) {
    }
    const bool read = std::ferror(names) == 0;
    return std::fclose(names) == 0 && read;
}

}  // namespace bench
