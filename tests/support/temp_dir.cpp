/*
 * Makes a scratch directory under a random name, removes it in the destructor, and moves file
 * contents in and out as exact bytes, for tests that compare snapshots of a directory before and
 * after a run.
 */
#include "support/temp_dir.hpp"

#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace tlq::test {

TempDir::TempDir() {
    std::random_device seed;
    std::mt19937_64 random((static_cast<std::uint64_t>(seed()) << 32) | seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        path_ = std::filesystem::temp_directory_path() /
                ("tlqsort-test-" + std::to_string(random() % 1'000'000'000'000));
        std::error_code error;
        // create_directory returns false for a directory that already exists, so a clash only
        // costs one of the 100 attempts.
        if (std::filesystem::create_directory(path_, error)) {
            return;  // made here and now, so no other test has it
        }
    }
    throw std::runtime_error("cannot create a scratch directory");
}

TempDir::~TempDir() {
    std::error_code ignored;
    // A test may have taken rights away, which could block the removal. Errors are dropped because
    // a destructor must not throw.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

void TempDir::write(const std::string& name, const std::string& bytes) const {
    std::ofstream out(path_ / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a write that fails only then is still caught below.
    out.close();
    if (!out) {
        throw std::runtime_error("cannot write " + name);
    }
}

std::string TempDir::read(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + name);
    }
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool TempDir::exists(const std::string& name) const {
    std::error_code ignored;
    // symlink_status does not follow links, so a dangling link counts as present.
    return std::filesystem::exists(std::filesystem::symlink_status(path_ / name, ignored));
}

Snapshot snapshot(const std::filesystem::path& directory) {
    Snapshot files;
    for (const auto& item : std::filesystem::directory_iterator(directory)) {
        // is_regular_file follows links, hence the second test to leave them out.
        if (item.is_regular_file() && !item.is_symlink()) {
            std::ifstream in(item.path(), std::ios::binary);
            files[item.path().filename().string()] =
                std::string(std::istreambuf_iterator<char>(in), {});
        }
    }
    return files;
}

}  // namespace tlq::test
