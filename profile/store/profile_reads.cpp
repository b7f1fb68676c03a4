/*
 * Opens a profile file as text, hands that text to a callback, and looks up sections, keys and
 * values in it. ReadFileText runs the callback on the file, and ReadText adds a run on an empty
 * text when the file gave no answer. The lookups each start a new scanner at the beginning of the
 * text, and they report a failed scan apart from a name that was not found.
 */
#include "profile_reads.h"

#include "file_encoding.h"
#include "file_settings.h"
#include "file_update.h"
#include "value_text.h"

namespace profile_store {
namespace {

bool AnswerFromEmptyText(const std::function<bool(const IniText& text)>& answer) {
    StringSource empty("");
    return answer(IniText{&empty, 0, 0});
}

// Failure outranks the result, because a scan that broke off cannot tell a missing name from one
// it did not reach.
std::optional<bool> Found(const IniScanner& scanner, bool found) {
    return scanner.failed() ? std::nullopt : std::optional(found);
}

}  // namespace

ReadOutcome ReadFileText(const std::optional<ProfilePath>& path,
                         const std::function<bool(const IniText& text)>& answer) {
    // Each run opens its own FileText, which ends with the run, so the callback must not keep the
    // text.
    const auto answerFromFile = [&answer](ByteSource& bytes, std::uint64_t length) {
        FileText file;
        return file.Open(bytes, length, TextEnd::kBound) && answer(file.text());
    };
    return path ? ReadFile(CurrentEnv(), path->path, answerFromFile)
                : ReadOutcome(StoreError::kNoFileName);
}

Status ReadText(const std::optional<ProfilePath>& path,
                const std::function<bool(const IniText& text)>& answer) {
    const ReadOutcome read = ReadFileText(path, answer);
    if (!read.answered()) {
        // The callback may already have run on the file's text, so it must reset its result at
        // each start. The status returned is still that of the file read.
        AnswerFromEmptyText(answer);
    }
    return read.status();  // a missing file reads as an empty one
}

bool VisitSectionNames(const IniText& text, const NameVisitor& visit) {
    IniScanner scanner(text);
    for (std::optional<SectionHeader> header = scanner.NextSection(); header;
         header = scanner.NextSection()) {
        // A visitor that stops the walk early does not make it a failure; only the scanner does.
        if (!header->name.empty() && !visit(header->name)) {
            break;
        }
    }
    return !scanner.failed();
}

std::optional<bool> VisitSection(const IniText& text, std::string_view section,
                                 const EntryVisitor& visit, EntryParts parts) {
    IniScanner scanner(text);
    const bool found = FindSection(scanner, section).has_value();
    Entry entry;
    // The visitor is called in the condition itself, so its false ends the loop before another
    // entry is scanned.
    while (found && scanner.NextEntry(&entry, parts) && visit(entry)) {
    }
    return Found(scanner, found);
}

std::optional<bool> VisitKeyNames(const IniText& text, std::string_view section,
                                  const NameVisitor& visit) {
    return VisitSection(
        text, section,
        [&visit](const Entry& entry) { return !entry.hasEquals || visit(entry.key); },
        EntryParts::kKeyOnly);
}

std::optional<bool> VisitValue(const IniText& text, std::string_view section, std::string_view key,
                               const std::function<void(std::string_view value)>& found) {
    IniScanner scanner(text);
    const std::optional<Entry> entry = FindKey(scanner, section, key);
    // The failure test comes first because a value handed to the visitor cannot be taken back.
    if (entry && !scanner.failed()) {
        found(ValueReadFrom(entry->value));
    }
    return Found(scanner, entry.has_value());
}

std::optional<bool> ReadValueText(const IniText& text, std::string_view section,
                                  std::string_view key, std::string* value) {
    IniScanner scanner(text);
    value->clear();
    const bool found = FindKey(scanner, section, key, value).has_value() && !scanner.failed();
    if (found) {
        const std::string_view read = ValueReadFrom(*value);
        // read is a view into *value, so its offset and size are taken before erase moves the
        // characters. For "a b" with its quotes, from is 1 and size 3: erase drops the first
        // quote, resize the last.
        const auto from = static_cast<std::size_t>(read.data() - value->data());
        const std::size_t size = read.size();
        value->erase(0, from);
        value->resize(size);
    } else {
        value->clear();
    }
    return Found(scanner, found);
}

}  // namespace profile_store
