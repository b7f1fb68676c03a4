// The characters the text rules turn on, for the text layer's own use.
#pragma once

namespace profile_store {

// Blanks are spaces and tabs; names and values are trimmed of them.
inline bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

inline bool IsLineBreak(char c) {
    return c == '\n' || c == '\r';
}

}  // namespace profile_store
