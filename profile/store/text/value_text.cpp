/*
 * Quotes a value for storing only when the read rules would alter it, so a change to reading
 * changes writing too.
 */
#include "value_text.h"

#include "ini_scan.h"

namespace profile_store {

std::string_view WithoutOuterQuotes(std::string_view text) {
    // A lone quote is both front and back; the size check keeps it from counting as a pair.
    const bool quoted = text.size() >= 2 && text.front() == text.back() &&
                        (text.front() == '"' || text.front() == '\'');
    return quoted ? text.substr(1, text.size() - 2) : text;
}

std::string_view ValueReadFrom(std::string_view storedText) {
    return WithoutOuterQuotes(TrimBlanks(storedText));
}

std::string TextToStore(std::string_view value) {
    if (ValueReadFrom(value) == value) {
        return std::string(value);
    }
    // Inner quotes need no escaping, since a read strips one pair only: 'x' is stored as "'x'".
    return '"' + std::string(value) + '"';
}

}  // namespace profile_store
