/*
 * Reads when a file was last written and formats such a time in the local zone, to the minute; a
 * failed query gives no value.
 */
#include "tlqdump/file_times.hpp"

#include <chrono>
#include <ctime>
#include <system_error>

#include "platform/arguments.hpp"

namespace tlq::dump {

std::optional<std::filesystem::file_time_type> lastWritten(const std::string& directory,
                                                           const std::string& name) {
    std::error_code error;
    const auto time = std::filesystem::last_write_time(pathOfArgument(directory) / name, error);
    if (error) {
        return std::nullopt;
    }
    return time;
}

std::string localMinute(std::filesystem::file_time_type time) {
    // The file clock may have another epoch and finer ticks than the system clock, so both are
    // converted before to_time_t can take it.
    const std::time_t seconds = std::chrono::system_clock::to_time_t(
        std::chrono::time_point_cast<std::chrono::system_clock::duration>(
            std::chrono::file_clock::to_sys(time)));
    // One thread: the C library's static result is read before anything else can change it.
    const std::tm* const local = std::localtime(&seconds);
    // Stays as the result when localtime returns null for a time it cannot convert.
    char text[32] = "an unknown time";
    if (local != nullptr) {
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", local);
    }
    return text;
}

}  // namespace tlq::dump
