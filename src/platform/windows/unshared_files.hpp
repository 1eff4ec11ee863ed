#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/descriptor.hpp"
#include "platform/exclusive_hold.hpp"
#include "platform/file_system.hpp"
#include "platform/windows/owned_handle.hpp"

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
    // The handle holding the file of that name, to read it; nothing where the name is not
    // held or a link is held as itself.
    std::optional<Descriptor> readable(const std::string& name) const;
    // The handle holding the file of that name (a link as itself), or null; it may rename it.
    void* held(const std::string& name) const noexcept;
    // While the files are held, holds the file now under that name through a handle the caller
    // opened for it, letting go of the one held before; otherwise closes the handle.
    void adopt(const std::string& name, OwnedHandle handle) noexcept;
    // Says that a program opened a file let go for its rename before the rename: it may hold
    // the old file, which the hold then reports.
    void noteOpenedWhileLetGo() noexcept { openedWhileLetGo_ = openedWhileLetGo_ || holding_; }
    bool openedWhileLetGo() const noexcept { return openedWhileLetGo_; }
    // Once the new file is in under `name`: keeps the handle that held the old file, now under
    // `aside`, past releaseHeld(), until takeSetAside() or releaseAll(), so that the old file
    // can be removed through it once the renames are on disk.
    void keepSetAside(const std::string& name, const std::string& aside) noexcept;
    // The handle kept for the old file set aside under that name, handed over, or null.
    OwnedHandle takeSetAside(const std::string& aside) noexcept;
    // Keeps files that the check before the renames opened without any sharing, by name, until
    // a rename takes one (takeChecked) or the returned object goes.
    std::unique_ptr<CheckedRenames> keepChecked(std::map<std::string, OwnedHandle> checked);
    // The kept handle of that name, handed over, or null.
    OwnedHandle takeChecked(const std::string& name) noexcept;
    // Lets the file of that name go, if it is held.
    void release(const std::string& name) noexcept;
    // Lets every held file go; old files set aside stay kept.
    void releaseHeld() noexcept;
    // Lets everything go, old files set aside too.
    void releaseAll() noexcept;

  private:
    struct Held {
        OwnedHandle handle;
        bool readable;  // the file itself, not a link
    };
    std::map<std::string, Held> handles_;
    std::map<std::string, OwnedHandle> setAside_;  // by aside name
    std::map<std::string, OwnedHandle> checked_;
    bool holding_ = false;  // from a hold until it is let go
    bool openedWhileLetGo_ = false;
};

// Whether a Windows error says that another program has the file open or mapped.
bool busy(unsigned long error);

// Makes `attempt` (which returns ERROR_SUCCESS or the Windows error it failed with) again for as
// long as a brief open lasts (platform/brief_open.hpp), while it fails because the file is
// busy; returns the last error.
unsigned long retriedWhileBusy(const std::function<unsigned long()>& attempt);

// The file under `path` opened itself (a link as the link) with `access`, `sharing` and the
// further `flags`, a brief open waited out, as the renames will need it; none where the name is
// absent. Another program holding it is 75 ("open in another program"); any other refusal is the
// failure to replace it.
OwnedHandle openToReplace(const std::wstring& path, const std::string& name, unsigned long access,
                          unsigned long sharing, unsigned long flags = 0);

}  // namespace tlq::windows
