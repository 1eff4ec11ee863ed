/*
 * Passes Windows error numbers straight to failureCodeFor and compares the results with a fixed
 * table, so no real file error has to be provoked.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/windows/windows_error.hpp"

namespace tlq {
namespace {

// The codes a user looks up in the README's table, for the errors Windows reports.
TEST(WindowsErrorCodeTest, EachWindowsErrorHasTheCodeTheReadmeGives) {
    // Several errors share one code: ERROR_SHARING_VIOLATION and ERROR_LOCK_VIOLATION both give
    // 75, for instance. The key is unsigned long, the type behind DWORD.
    const std::pair<unsigned long, int> table[] = {
        {ERROR_FILE_NOT_FOUND, 53},
        {ERROR_PATH_NOT_FOUND, 76},
        {ERROR_DIRECTORY, 76},
        {ERROR_ACCESS_DENIED, 70},
        {ERROR_WRITE_PROTECT, 70},
        {ERROR_NETWORK_ACCESS_DENIED, 70},
        {ERROR_SHARING_VIOLATION, 75},
        {ERROR_LOCK_VIOLATION, 75},
        {ERROR_BUSY, 75},
        {ERROR_USER_MAPPED_FILE, 75},
        {ERROR_DELETE_PENDING, 75},
        {ERROR_CANT_RESOLVE_FILENAME, 75},
        {ERROR_TOO_MANY_OPEN_FILES, 67},
        {ERROR_DISK_FULL, 61},
        {ERROR_HANDLE_DISK_FULL, 61},
        {ERROR_NOT_ENOUGH_QUOTA, 61},
        {1295, 61},  // the disk quota is exceeded
        {ERROR_FILE_TOO_LARGE, 61},
        {ERROR_FILENAME_EXCED_RANGE, 64},
        {ERROR_INVALID_NAME, 64},
        {ERROR_FILE_EXISTS, 58},
        {ERROR_ALREADY_EXISTS, 58},
        {ERROR_NOT_ENOUGH_MEMORY, 7},
        {ERROR_OUTOFMEMORY, 7},
        {ERROR_GEN_FAILURE, 57},
        {ERROR_CRC, 57},
        {ERROR_INVALID_PARAMETER, 57},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, so one run reports all wrong rows; the
    // message names the error because the rows share one assertion.
    for (const auto& [error, code] : table) {
        EXPECT_EQ(windows::failureCodeFor(error), code) << "Windows error " << error;
    }
}

}  // namespace
}  // namespace tlq
