#include "platform/arguments.hpp"

namespace tlq {

std::vector<std::string> programArguments(int argc, char** argv) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

std::filesystem::path pathOfArgument(const std::string& argument) {
    return std::filesystem::path(argument);
}

bool asksForHelp(std::string_view argument) {
    return argument == "--help" || argument == "-h" || argument == "-?";
}

bool hasOptionForm(std::string_view argument) {
    return argument.starts_with("-");
}

namespace {

// The length of the well-formed UTF-8 character that `text` starts with, when a terminal shows
// it as itself; 0 for a control character (C0, DEL or C1), which may move the cursor or start
// an escape sequence, and for a byte that starts no character.
std::size_t shownCharacterLength(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead >= 0x20 && lead < 0x7f) {
        return 1;
    }
    const std::size_t length = lead >= 0xc2 && lead <= 0xdf   ? 2
                               : lead >= 0xe0 && lead <= 0xef ? 3
                               : lead >= 0xf0 && lead <= 0xf4 ? 4
                                                              : 0;
    if (length == 0 || text.size() < length) {
        return 0;
    }
    char32_t code = lead & (0x7f >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xc0) != 0x80) {
            return 0;
        }
        code = (code << 6) | (byte(i) & 0x3f);
    }
    // The smallest code of each length, beyond the C1 controls for two bytes, refuses overlong
    // forms.
    constexpr char32_t smallest[] = {0, 0, 0xa0, 0x800, 0x10000};
    const bool valid =
        code >= smallest[length] && code <= 0x10ffff && (code < 0xd800 || code > 0xdfff);
    return valid ? length : 0;
}

}  // namespace

std::string commandToEnter(const std::string& directory) {
    // Within single quotes the shell takes every byte as it is but the quote itself, which
    // closes the quoting, is given escaped and opens it again. A byte a terminal would not show
    // as itself goes in the $'\xHH' form instead, so that the line shows as it must be typed. A
    // leading '-' is no option of cd.
    const std::string name = directory.starts_with("-") ? "./" + directory : directory;
    std::string command = "cd ";
    bool quoted = false;
    for (std::size_t at = 0; at < name.size();) {
        const std::size_t length = shownCharacterLength(std::string_view(name).substr(at));
        if (length == 0) {
            constexpr char digits[] = "0123456789abcdef";
            const auto byte = static_cast<unsigned char>(name[at++]);
            command += std::string(quoted ? "'" : "") + "$'\\x" + digits[byte >> 4] +
                       digits[byte & 0xf] + "'";
            quoted = false;
            continue;
        }
        command += quoted ? "" : "'";
        quoted = true;
        command += name[at] == '\'' ? std::string("'\\''") : name.substr(at, length);
        at += length;
    }
    return command + (quoted ? "'" : "");
}

std::string manualOf(std::string_view program) {
    return std::string(program) + "(1)";
}

}  // namespace tlq
