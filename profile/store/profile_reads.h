// The reads that the eight functions (profile_store.h) and the whole answers
// (profile_answers.h) share: how a file's text is had, and what a value, a section, a
// key listing and the section names are. Each read walks the text once and hands what
// it finds to a visitor, which turns it into its caller's form: a caller's buffer, cut
// to its size, or standard strings. The texts a visitor gets are valid during its call.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "ini_scan.h"
#include "profile_paths.h"
#include "store_status.h"

namespace profile_store {

// Gives the text of the file path names to answer, which returns false when the text
// could not be read. A missing file answers as an empty text and succeeds; a file that
// cannot be read, or no path, answers as an empty text too and returns why. answer may
// be called more than once (the file changed while it was read): each call must make
// its answer afresh.
Status ReadText(const std::optional<ProfilePath>& path,
                const std::function<bool(const IniText& text)>& answer);

// As ReadText, without the empty text: a missing file is absent, and answer is called
// only with texts of the file.
ReadOutcome ReadFileText(const std::optional<ProfilePath>& path,
                         const std::function<bool(const IniText& text)>& answer);

// Returns false to stop the walk (a buffer that is full).
using NameVisitor = std::function<bool(std::string_view name)>;
using EntryVisitor = std::function<bool(const Entry& entry)>;

// The reads below return nullopt when the text could not be read; the ones given a
// section say whether it is there (its first copy is the one read, as for every read).

// The name of every header in file order, repeated and case-variant names too, as the
// platform lists them; an empty name ("[]") is left out, since in a list of
// NUL-terminated names it would end the list.
bool VisitSectionNames(const IniText& text, const NameVisitor& visit);

// Every entry line of section, in file order; with kKeyOnly, values are not read.
std::optional<bool> VisitSection(const IniText& text, std::string_view section,
                                 const EntryVisitor& visit,
                                 EntryParts parts = EntryParts::kKeyAndValue);

// The key of every entry of section that has '=', in file order, repeated and empty
// keys too.
std::optional<bool> VisitKeyNames(const IniText& text, std::string_view section,
                                  const NameVisitor& visit);

// The value of the first entry of key in section, one pair of outer quotes removed;
// found is called only when there is one. Returns whether there is.
std::optional<bool> VisitValue(const IniText& text, std::string_view section, std::string_view key,
                               const std::function<void(std::string_view value)>& found);

// The same value, made in *value (empty when there is none): a value of any length is read
// once and held only there.
std::optional<bool> ReadValueText(const IniText& text, std::string_view section,
                                  std::string_view key, std::string* value);

}  // namespace profile_store
