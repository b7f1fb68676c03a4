// Generates initialization files of a realistic shape for the benchmarks: many sections
// of 5 to 60 keys, some comment lines and blank lines, LF line ends. Three sections with
// known names are placed so that the benchmarks have work of a known size to do:
//   - kMiddleSection in the middle of the file, holding kMiddleKey (the key writes change);
//   - kBigSection, with kBigSectionEntries entries, at about 97% of the file;
//   - kEndSection at about 99% of the file, holding kEndKey with the value kEndValue.
// Their key lines are written as "key=value" exactly, so that a plain text search finds
// them. Every name is made of letters, digits and '-' and no line is longer than 120
// bytes, so that every INI tool compared reads the file the same way.
// The output depends only on the size asked for.
#pragma once

#include <cstddef>
#include <string>

namespace bench_ini {

inline constexpr const char* kMiddleSection = "Middle-Target";
inline constexpr const char* kMiddleKey = "ChangeMe";
inline constexpr const char* kMiddleValue = "original middle value";
inline constexpr const char* kBigSection = "Big-Section";
inline constexpr int kBigSectionEntries = 1000;
inline constexpr const char* kEndSection = "End-Target";
inline constexpr const char* kEndKey = "FindMe";
inline constexpr const char* kEndValue = "the value near the end";

// The contents of a file of about `bytes` bytes, never fewer.
std::string GenerateIni(std::size_t bytes);

// Writes GenerateIni(bytes) to path. Returns false when the file cannot be written.
bool WriteIniFile(const std::string& path, std::size_t bytes);

}  // namespace bench_ini
