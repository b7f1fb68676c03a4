// How a value's text in a file and the value a read returns relate: a read drops the
// blanks around the text and then one outer pair of matching quotes; a write stores a
// value so that a read returns it exactly. The two functions below are each other's
// inverse: ValueReadFrom(TextToStore(v)) == v for every value without a line break.
#pragma once

#include <string>
#include <string_view>

namespace profile_store {

// text without one outer pair of matching double or single quotes, if it has them.
std::string_view WithoutOuterQuotes(std::string_view text);

// The value a read returns for the stored text of an entry's value: the text trimmed
// of blanks, then without one outer pair of matching quotes.
std::string_view ValueReadFrom(std::string_view storedText);

// The text to store for value: value itself when a read returns it unchanged;
// otherwise (blanks at either end, or wholly inside one pair of quotes) value inside
// one pair of double quotes, which a read removes again.
std::string TextToStore(std::string_view value);

}  // namespace profile_store
