#include "tlqdump/display_text.hpp"

#include <cstdio>

#include "records/name_order.hpp"

namespace tlq::dump {

std::string escaped(std::string_view bytes) {
    std::string text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '\\') {
            text += "\\\\";
        } else if (byte < 32 || byte > 126) {
            char code[5];
            std::snprintf(code, sizeof code, "\\x%02X", byte);
            text += code;
        } else {
            text += c;
        }
    }
    return text;
}

std::string displayName(std::string_view name) {
    if (isBlankName(name)) {
        return "(blank)";
    }
    return escaped(name.substr(0, name.find_last_not_of(' ') + 1));
}

std::string fitted(std::string_view text, std::size_t width) {
    std::string result(text);
    if (result.size() > width) {
        result.resize(width - 3);
        result += "...";
    }
    result.resize(width, ' ');
    return result;
}

}  // namespace tlq::dump
