// The benchmark's yardstick for a run with nothing to do: the least such a run must do is read
// every name once. Reads the name file of the working directory in 64 KiB blocks. Built as
// do_nothing is, with the C++ library, so that both take as long to start.
#include <cstdio>
#include <string>

int main() {
    const std::string name = "NAME.TLQ";
    std::FILE* const names = std::fopen(name.c_str(), "rb");
    if (names == nullptr) {
        std::perror(name.c_str());
        return 1;
    }
    static char buffer[1 << 16];
    while (std::fread(buffer, 1, sizeof buffer, names) == sizeof buffer) {
    }
    const bool read = std::ferror(names) == 0;
    return std::fclose(names) == 0 && read ? 0 : 1;
}
