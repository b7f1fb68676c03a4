// UTF-8 test texts as the UTF-16 code units of a UTF-16 file (test_files::Utf16File).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "utf8.h"

namespace profile_store {

inline std::u16string Utf16Units(std::string_view text) {
    std::u16string units;
    while (!text.empty()) {
        char32_t codePoint = 0;
        const std::size_t length = utf8::SequenceAt(text, &codePoint);
        EXPECT_GT(length, 0u) << "not UTF-8: " << text.substr(0, 20);
        utf8::PutUtf16Units(codePoint, [&units](char16_t unit) { units.push_back(unit); });
        text.remove_prefix(length == 0 ? 1 : length);
    }
    return units;
}

}  // namespace profile_store
