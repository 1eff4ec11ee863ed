// The benchmark's yardstick: copies the three data files of the working directory to new
// files and flushes each to disk, the least any rewrite of them must do.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

int main() {
    for (const std::string name : {"TAMBERL", "INDEX", "NAME"}) {
        const int in = ::open((name + ".TLQ").c_str(), O_RDONLY);
        const int out = ::open((name + ".CPY").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (in < 0 || out < 0) {
            std::perror(name.c_str());
            return 1;
        }
        char buffer[1 << 16];
        for (ssize_t got; (got = ::read(in, buffer, sizeof buffer)) > 0;) {
            if (::write(out, buffer, static_cast<std::size_t>(got)) != got) {
                std::perror(name.c_str());
                return 1;
            }
        }
        if (::fsync(out) != 0 || ::close(out) != 0 || ::close(in) != 0) {
            std::perror(name.c_str());
            return 1;
        }
    }
    return 0;
}
