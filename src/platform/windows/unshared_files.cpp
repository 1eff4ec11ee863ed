#include "platform/windows/unshared_files.hpp"

#include <windows.h>

#include "platform/failure.hpp"
#include "platform/failure_codes.hpp"
#include "platform/windows/windows_error.hpp"

namespace tlq::windows {

namespace {

class Hold final : public ExclusiveHold {
  public:
    explicit Hold(UnsharedFiles& files) : files_(files) {}
    ~Hold() override { files_.releaseAll(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

  private:
    UnsharedFiles& files_;
};

}  // namespace

std::unique_ptr<ExclusiveHold> UnsharedFiles::hold(
    const std::vector<std::string>& names,
    const std::function<std::wstring(const std::string&)>& pathOf) {
    auto held = std::make_unique<Hold>(*this);
    for (const std::string& name : names) {
        // DELETE is the access a rename over the file needs anyway; a link is held itself,
        // as the rename replaces it.
        const HANDLE file = CreateFileW(pathOf(name).c_str(), DELETE, FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            if (error == ERROR_FILE_NOT_FOUND) {
                continue;
            }
            if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) {
                throw Failure(FailureCode::openElsewhere,
                              name + " is open in another program: close the application first");
            }
            throwWindowsFailure(error, name + " cannot be replaced");
        }
        handles_[name] = file;
    }
    return held;
}

void UnsharedFiles::release(const std::string& name) noexcept {
    const auto found = handles_.find(name);
    if (found != handles_.end()) {
        CloseHandle(found->second);  // opened only to hold
        handles_.erase(found);
    }
}

void UnsharedFiles::releaseAll() noexcept {
    for (const auto& [name, handle] : handles_) {
        CloseHandle(handle);
    }
    handles_.clear();
}

bool openElsewhere(const std::wstring& path) {
    const HANDLE probe = CreateFileW(path.c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (probe == INVALID_HANDLE_VALUE) {
        return GetLastError() == ERROR_SHARING_VIOLATION;
    }
    CloseHandle(probe);  // opened only to look
    return false;
}

}  // namespace tlq::windows
