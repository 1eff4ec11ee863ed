#pragma once

#include <ostream>

#include "tlqdump/directory_view.hpp"
#include "tlqdump/inspection.hpp"

namespace tlq::dump {

// The whole directory as an aligned table, of at most 80 columns on a screen.
void printListing(std::ostream& out, const DirectoryView& directory, const Inspection& inspection,
                  const Display& display);

}  // namespace tlq::dump
