#include "platform/windows/unshared_files.hpp"

#include <windows.h>

#include "platform/brief_open.hpp"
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

    // An open of an unshared file fails at once: none waits to get a file that is going. One
    // that comes while a file is let go for its rename gets the old file.
    bool openBegun() const override { return files_.openedWhileLetGo(); }
    std::optional<Descriptor> heldForReading(const std::string& name) const override {
        return files_.readable(name);
    }
    void letGo() noexcept override { files_.releaseHeld(); }

  private:
    UnsharedFiles& files_;
};

// The handle kept under that name, handed over and no longer kept, or null.
OwnedHandle taken(std::map<std::string, OwnedHandle>& kept, const std::string& name) noexcept {
    const auto found = kept.find(name);
    if (found == kept.end()) {
        return {};
    }
    OwnedHandle handle = std::move(found->second);
    kept.erase(found);
    return handle;
}

class Checked final : public CheckedRenames {
  public:
    explicit Checked(std::map<std::string, OwnedHandle>& files) : files_(files) {}
    // Only opened: the closes lose nothing.
    ~Checked() override { files_.clear(); }
    Checked(const Checked&) = delete;
    Checked& operator=(const Checked&) = delete;

  private:
    std::map<std::string, OwnedHandle>& files_;
};

}  // namespace

std::unique_ptr<ExclusiveHold> UnsharedFiles::hold(
    const std::vector<std::string>& names,
    const std::function<std::wstring(const std::string&)>& pathOf) {
    auto held = std::make_unique<Hold>(*this);
    holding_ = true;
    openedWhileLetGo_ = false;
    for (const std::string& name : names) {
        // DELETE is the access a rename over the file needs anyway, and reading lets the run
        // prove the file unchanged while no one can write it; a link is held itself, as the
        // rename replaces it.
        OwnedHandle file =
            openToReplace(pathOf(name), name, DELETE | GENERIC_READ, FILE_SHARE_DELETE);
        if (!file) {
            continue;
        }
        // Only the attributes: all the information would cost Wine a look at the volume.
        FILE_BASIC_INFO info{};
        const bool link =
            !GetFileInformationByHandleEx(file.get(), FileBasicInfo, &info, sizeof info) ||
            (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        handles_[name] = {std::move(file), !link};
    }
    return held;
}

std::optional<Descriptor> UnsharedFiles::readable(const std::string& name) const {
    const auto found = handles_.find(name);
    if (found == handles_.end() || !found->second.readable) {
        return std::nullopt;
    }
    return reinterpret_cast<Descriptor>(found->second.handle.get());
}

void* UnsharedFiles::held(const std::string& name) const noexcept {
    const auto found = handles_.find(name);
    return found == handles_.end() ? nullptr : found->second.handle.get();
}

void UnsharedFiles::adopt(const std::string& name, OwnedHandle handle) noexcept {
    release(name);
    if (!holding_) {
        return;  // opened only to rename: it closes as it goes
    }
    try {
        handles_[name] = {std::move(handle), false};  // held to keep others out, not to be read
    } catch (...) {
        // Out of memory: the file is simply not held on, and its handle closes as it goes.
    }
}

void UnsharedFiles::keepSetAside(const std::string& name, const std::string& aside) noexcept {
    const auto found = handles_.find(name);
    if (found == handles_.end()) {
        return;
    }
    try {
        setAside_[aside] = std::move(found->second.handle);
    } catch (...) {
        // Out of memory: the handle closes as it goes, and the old file is removed by name.
    }
    handles_.erase(found);
}

OwnedHandle UnsharedFiles::takeSetAside(const std::string& aside) noexcept {
    return taken(setAside_, aside);
}

std::unique_ptr<CheckedRenames> UnsharedFiles::keepChecked(
    std::map<std::string, OwnedHandle> checked) {
    auto kept = std::make_unique<Checked>(checked_);
    checked_ = std::move(checked);
    return kept;
}

OwnedHandle UnsharedFiles::takeChecked(const std::string& name) noexcept {
    return taken(checked_, name);
}

// Each handle was opened only to hold: its close loses nothing.
void UnsharedFiles::release(const std::string& name) noexcept {
    handles_.erase(name);
}

void UnsharedFiles::releaseHeld() noexcept {
    handles_.clear();
    holding_ = false;
}

void UnsharedFiles::releaseAll() noexcept {
    releaseHeld();
    setAside_.clear();
}

bool busy(unsigned long error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
           error == ERROR_USER_MAPPED_FILE;
}

unsigned long retriedWhileBusy(const std::function<unsigned long()>& attempt) {
    return retriedWhileBrieflyOpen(attempt, busy);
}

OwnedHandle openToReplace(const std::wstring& path, const std::string& name, unsigned long access,
                          unsigned long sharing, unsigned long flags) {
    OwnedHandle file;
    const DWORD error = retriedWhileBusy([&] {
        file = OwnedHandle(CreateFileW(path.c_str(), access, sharing, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_OPEN_REPARSE_POINT | flags, nullptr));
        return file ? ERROR_SUCCESS : GetLastError();
    });
    if (!file && error != ERROR_FILE_NOT_FOUND) {
        if (busy(error)) {
            throw Failure(FailureCode::openElsewhere,
                          name + " is open in another program: close the application first");
        }
        throwWindowsFailure(error, name + " cannot be replaced");
    }
    return file;
}

}  // namespace tlq::windows
