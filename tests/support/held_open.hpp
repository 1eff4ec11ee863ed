#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace tlq::test {

// A file held open for reading and writing, as the application holds its data files while it
// runs; on Windows with every kind of sharing, so that nothing but a check made for it finds it.
class HeldOpen {
  public:
    explicit HeldOpen(const std::filesystem::path& file);
    ~HeldOpen();
    HeldOpen(const HeldOpen&) = delete;
    HeldOpen& operator=(const HeldOpen&) = delete;

    // Writes at the end of the file it holds, as the application adding an entry does.
    void append(const std::string& bytes);

  private:
    std::intptr_t file_;
};

}  // namespace tlq::test
