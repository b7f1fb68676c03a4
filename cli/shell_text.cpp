/*
 * Turns raw text into printable or shell-ready forms, byte by byte and without regard to the
 * locale.
 */
#include "shell_text.h"

#include <cstdio>

namespace marroway_ini {
namespace {

bool IsAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

std::string Escaped(std::string_view text) {
    std::string escaped;
    for (const char c : text) {
        // Where char is signed, a byte such as 0xc3 would be negative and pass for a control
        // character. As unsigned it is 195 and is copied unchanged, which keeps UTF-8 text whole.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '\n':
                escaped += "\\n";
                break;
            case '\r':
                escaped += "\\r";
                break;
            case '\t':
                escaped += "\\t";
                break;
            case '\\':
                escaped += "\\\\";
                break;
            default:
                if (byte < 0x20 || byte == 0x7f) {
                    // Room for four characters, such as \x1b, and the terminating null.
                    char hex[5];
                    std::snprintf(hex, sizeof hex, "\\x%02x", byte);
                    escaped += hex;
                } else {
                    escaped += c;
                }
        }
    }
    return escaped;
}

bool IsShellName(std::string_view text) {
    // The empty test must come first, since front() needs at least one character.
    if (text.empty() || IsAsciiDigit(text.front())) {
        return false;
    }
    for (const char c : text) {
        if (!IsAsciiLetter(c) && !IsAsciiDigit(c) && c != '_') {
            return false;
        }
    }
    return true;
}

std::string ShellQuoted(std::string_view text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'') {
            // Closes the quotes, adds an escaped quote and opens them again: it's becomes
            // 'it'\''s'.
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

}  // namespace marroway_ini
