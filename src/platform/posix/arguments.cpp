#include "platform/arguments.hpp"

namespace tlq {

std::vector<std::string> programArguments(int argc, char** argv) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

std::filesystem::path pathOfArgument(const std::string& argument) {
    return std::filesystem::path(argument);
}

}  // namespace tlq
