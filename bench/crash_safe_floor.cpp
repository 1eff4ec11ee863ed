// The benchmark's yardstick: the least an atomic replacement of the data set must do. Copies the
// four files (entry, index, name, latest) of the working directory to temporaries in 64 KiB
// blocks and flushes each; writes a small commit record and flushes it with the directory;
// renames the four temporaries over their originals; flushes the directory once; removes the
// record.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

const char* const names[] = {"TAMBERL", "INDEX", "NAME", "LATEST"};
constexpr const char* commitRecord = "TLQSORT.JNL";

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

// What a commit record holds: for each file, its size and two 128-bit checksums.
bool writeCommitRecord() {
    char record[4 * (8 + 16 + 16)] = {};
    const int out = ::open(commitRecord, O_WRONLY | O_CREAT | O_EXCL, 0600);
    return out >= 0 && ::write(out, record, sizeof record) == sizeof record && ::fsync(out) == 0 &&
           ::close(out) == 0;
}

}  // namespace

int main() {
    for (const std::string name : names) {
        if (!copyAndFlush(name + ".TLQ", name + ".TMP")) {
            std::perror(name.c_str());
            return 1;
        }
    }
    const int directory = ::open(".", O_RDONLY | O_DIRECTORY);
    if (directory < 0 || !writeCommitRecord() || ::fsync(directory) != 0) {
        std::perror(commitRecord);
        return 1;
    }
    for (const std::string name : names) {
        if (::rename((name + ".TMP").c_str(), (name + ".TLQ").c_str()) != 0) {
            std::perror(name.c_str());
            return 1;
        }
    }
    if (::fsync(directory) != 0 || ::unlink(commitRecord) != 0) {
        std::perror(commitRecord);
        return 1;
    }
    return ::close(directory) == 0 ? 0 : 1;
}
