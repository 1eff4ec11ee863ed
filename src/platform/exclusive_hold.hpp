#pragma once

#include <optional>
#include <string>

#include "platform/descriptor.hpp"

namespace tlq {

// Files that no other program has open, kept so for as long as this object lives: the proof
// that a file about to be replaced is not being written through a name that is going.
class ExclusiveHold {
  public:
    virtual ~ExclusiveHold() = default;

    // Whether another program has begun to open a held file since the hold was taken. Where
    // such an open waits for the hold to go (a lease), it then gets the file the name had when
    // it began: one renamed over meanwhile is the replaced file. Where an open fails at once
    // instead of waiting, only when a file had to be let go just before its rename (Windows
    // without POSIX renames) and a program opened it in that moment: it may hold the old file.
    virtual bool openBegun() const = 0;
    // The held file of that name open for reading, owned by the hold, or nothing where the name
    // is not held so (absent, not to be held, a link held as itself): what is read through it
    // no other program can be writing.
    virtual std::optional<Descriptor> heldForReading(const std::string& name) const = 0;
    // Once the renames are made: lets every held file go, so that an open waiting for the hold
    // goes on at once, but for old files set aside (FileSystem::setAside), which stay held
    // until the hold is destroyed: FileSystem::remove then removes each through the hold,
    // never another file made under its name.
    virtual void letGo() noexcept = 0;
};

}  // namespace tlq
