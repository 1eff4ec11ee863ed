#pragma once

#include <ostream>

#include "tlqdump/directory_view.hpp"
#include "tlqdump/inspection.hpp"

namespace tlq::dump {

// The whole directory as an aligned table of at most 80 columns, for reading or for less.
void printListing(std::ostream& out, const DirectoryView& directory, const Inspection& inspection);

}  // namespace tlq::dump
