#pragma once

#include <gtest/gtest.h>

// Skips, and says why, a test that needs what only a POSIX system shows: the exact bytes a
// terminal gets, process limits, links, FIFOs.
#ifdef _WIN32
#define TLQ_POSIX_ONLY(what) GTEST_SKIP() << "POSIX-only: " << what
#else
#define TLQ_POSIX_ONLY(what) static_cast<void>(0)
#endif
