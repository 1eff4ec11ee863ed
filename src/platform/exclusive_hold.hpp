#pragma once

namespace tlq {

// Files that no other program has open, kept so for as long as this object lives: the proof
// that a file about to be replaced is not being written through a name that is going.
class ExclusiveHold {
  public:
    virtual ~ExclusiveHold() = default;
};

}  // namespace tlq
