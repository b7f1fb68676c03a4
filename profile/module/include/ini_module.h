// The program's access to initialization files: look up one value, list a section,
// write one value or a whole section, in WIN.INI or in a named file. Operations return
// true on success and leave their text result in IniResult. Each catches every failure
// raised inside it, shows its fixed error message through the Host, and returns false.
// Text is UTF-16 with NULs allowed; it is converted losslessly to the store's 8-bit
// text at the call into the store and back. Text that cannot reach the store as it
// stands (a NUL inside a name or value, a lone surrogate that holds no byte) fails the
// operation and writes nothing. Reads take the store's whole answer, made in one pass
// over the file: values and sections come back whole up to 64 MiB (as large as a
// platform caller's buffer would grow); a larger one fails the operation.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace IniModule {

// The text result of the last operation; emptied by every operation before it calls
// the store.
extern std::u16string IniResult;

// The entries of the last section read: KeyNames and KeyValues hold slots 0..KeyCount,
// slot 0 unused.
extern std::int32_t KeyCount;
extern std::vector<std::u16string> KeyNames, KeyValues;

// The store's integer result of a value write, or false after a failure.
using WriteResult = std::variant<std::int32_t, bool>;

// True for a nonzero integer or the boolean true.
bool IsTrue(const WriteResult& result);

// Looks key up in section; true when found (IniResult holds the value, maybe empty).
// A stored value of exactly "NotFound" reads as missing.
bool GetWinIniValue(const std::u16string& section, const std::u16string& key);
bool GetIniFileValue(const std::u16string& section, const std::u16string& key,
                     const std::u16string& fileName);

// Reads section into KeyNames and KeyValues and lists it in IniResult, one
// "key = value" line ending in CR LF per entry; yields to the toolkit after each entry.
// True when at least one entry was read.
bool GetWinIniSection(const std::u16string& section);
bool GetIniFileSection(const std::u16string& section, const std::u16string& fileName);

// Stores value as key's value; returns the store's integer result.
WriteResult WriteWinIniValue(const std::u16string& section, const std::u16string& key,
                             const std::u16string& value);
WriteResult WriteIniFileValue(const std::u16string& section, const std::u16string& key,
                              const std::u16string& value, const std::u16string& fileName);

// Replaces section with the entries of block (NUL-terminated "key=value" entries ended
// by one more NUL), passed whole; true when the store accepted it.
bool WriteWinIniSection(const std::u16string& section, const std::u16string& block);
bool WriteIniFileSection(const std::u16string& section, const std::u16string& block,
                         const std::u16string& fileName);

}  // namespace IniModule
