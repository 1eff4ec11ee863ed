#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/exclusive_hold.hpp"

namespace tlq::windows {

// Files of the directory held open with neither read nor write sharing: the open succeeds only
// while no other program has the file open for reading or writing, and keeps any from opening
// it so until the handle is closed. Delete sharing stays, so that a rename can replace the file.
class UnsharedFiles {
  public:
    UnsharedFiles() = default;
    ~UnsharedFiles() { releaseAll(); }
    UnsharedFiles(const UnsharedFiles&) = delete;
    UnsharedFiles& operator=(const UnsharedFiles&) = delete;

    // Holds each named file that exists; throws 75 naming the first that another program has
    // open. The returned hold releases them all.
    std::unique_ptr<ExclusiveHold> hold(
        const std::vector<std::string>& names,
        const std::function<std::wstring(const std::string&)>& pathOf);
    // Lets the file of that name go, if it is held.
    void release(const std::string& name) noexcept;
    void releaseAll() noexcept;

  private:
    std::map<std::string, void*> handles_;
};

// Whether a program has the file open, found by opening it with no sharing at all.
bool openElsewhere(const std::wstring& path);

}  // namespace tlq::windows
