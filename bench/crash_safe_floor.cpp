// The benchmark's yardstick: the least a crash-safe rewrite of the data set must do. Copies the
// four files (entry, index, name, latest) of the working directory to temporaries, flushes
// each, then renames each over its original and flushes the directory after each rename.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

bool copyAndFlush(const std::string& from, const std::string& to) {
    const int in = ::open(from.c_str(), O_RDONLY);
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (in < 0 || out < 0) {
        return false;
    }
    static char buffer[1 << 16];
    for (ssize_t got; (got = ::read(in, buffer, sizeof buffer)) > 0;) {
        if (::write(out, buffer, static_cast<std::size_t>(got)) != got) {
            return false;
        }
    }
    return ::fsync(out) == 0 && ::close(out) == 0 && ::close(in) == 0;
}

}  // namespace

int main() {
    const char* const names[] = {"TAMBERL", "INDEX", "NAME", "LATEST"};
    for (const std::string name : names) {
        if (!copyAndFlush(name + ".TLQ", name + ".TMP")) {
            std::perror(name.c_str());
            return 1;
        }
    }
    const int directory = ::open(".", O_RDONLY | O_DIRECTORY);
    for (const std::string name : names) {
        if (::rename((name + ".TMP").c_str(), (name + ".TLQ").c_str()) != 0 ||
            ::fsync(directory) != 0) {
            std::perror(name.c_str());
            return 1;
        }
    }
    return ::close(directory) == 0 ? 0 : 1;
}
