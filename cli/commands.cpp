#include "commands.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string_view>

#include "entry_lines.h"
#include "shell_text.h"

namespace marroway_ini {
namespace {

using profile_store::KeyValue;
using profile_store::StoreError;
using profile_store::WriteOutcome;

void PrintItem(std::string_view item, char itemEnd) {
    std::fwrite(item.data(), 1, item.size(), stdout);
    std::fputc(itemEnd, stdout);
}

void PrintItems(const std::vector<std::string>& items, char itemEnd) {
    for (const std::string& item : items) {
        PrintItem(item, itemEnd);
    }
}

// A listed entry split at its first '='; nullopt for an entry without one, which holds
// no key.
struct SplitEntry {
    std::string_view key;
    std::string_view value;
};

std::optional<SplitEntry> Split(std::string_view entry) {
    const std::size_t equals = entry.find('=');
    if (equals == std::string_view::npos) {
        return std::nullopt;
    }
    return SplitEntry{entry.substr(0, equals), entry.substr(equals + 1)};
}

// A value as a lookup answers it: one pair of outer quotes removed.
std::string_view AsLookedUp(std::string_view value) {
    const bool quoted = value.size() >= 2 && value.front() == value.back() &&
                        (value.front() == '"' || value.front() == '\'');
    return quoted ? value.substr(1, value.size() - 2) : value;
}

bool SameShellName(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

// Assignments that a POSIX shell can eval: each key, as its first entry gives it (the
// one a lookup finds), set to the value a lookup gives. Refused whole when a key is no
// shell name.
std::string ShellAssignments(const std::vector<std::string>& entries) {
    std::vector<std::string_view> assigned;
    std::string text;
    for (const std::string& entry : entries) {
        const std::optional<SplitEntry> split = Split(entry);
        if (!split) {
            continue;
        }
        if (!IsShellName(split->key)) {
            throw OutputRefused{"the key '" + Escaped(split->key) + "' is not a shell name"};
        }
        if (std::any_of(assigned.begin(), assigned.end(),
                        [&](std::string_view key) { return SameShellName(key, split->key); })) {
            continue;
        }
        assigned.push_back(split->key);
        text.append(split->key).append("=").append(ShellQuoted(AsLookedUp(split->value)));
        text.push_back('\n');
    }
    return text;
}

// The section as a file holds it after a section write of these entries.
std::string IniText(const std::string& section, const std::vector<std::string>& entries) {
    std::string text = "[" + section + "]\n";
    for (const std::string& entry : entries) {
        if (Split(entry)) {
            text.append(entry).push_back('\n');
        }
    }
    return text;
}

// The exit status of a write; a missing file, section or key counts only with --existing.
int StatusOf(const ProfileFile& file, WriteOutcome outcome) {
    switch (outcome) {
        case WriteOutcome::kWritten:
            return kSuccess;
        case WriteOutcome::kMissing:
            file.ThrowIfMissing();
            return kNotFound;
        case WriteOutcome::kFailed:
            break;
    }
    throw StoreFailure{profile_store::LastStoreError()};
}

}  // namespace

int Get(const ProfileFile& file, const Operands& operands, const Settings& settings) {
    const std::optional<std::string> value = file.Value(operands[0], operands[1]);
    if (!value) {
        return kNotFound;
    }
    PrintItem(*value, settings.itemEnd);
    return kSuccess;
}

// Entries without '=' hold no key; they are left out, as the dialog's listing does.
int Section(const ProfileFile& file, const Operands& operands, const Settings& settings) {
    std::optional<std::vector<std::string>> entries = file.Entries(operands[0]);
    if (!entries) {
        return kNotFound;
    }
    switch (settings.format) {
        case Format::kShell:
            std::fputs(ShellAssignments(*entries).c_str(), stdout);
            break;
        case Format::kIni:
            std::fputs(IniText(operands[0], *entries).c_str(), stdout);
            break;
        case Format::kLines:
            std::erase_if(*entries, [](const std::string& entry) { return !Split(entry); });
            PrintItems(*entries, settings.itemEnd);
            break;
    }
    return kSuccess;
}

int Keys(const ProfileFile& file, const Operands& operands, const Settings& settings) {
    const std::optional<std::vector<std::string>> names = file.Keys(operands[0]);
    if (!names) {
        return kNotFound;
    }
    PrintItems(*names, settings.itemEnd);
    return kSuccess;
}

int Sections(const ProfileFile& file, const Operands&, const Settings& settings) {
    PrintItems(file.SectionNames(), settings.itemEnd);
    return kSuccess;
}

int Set(const ProfileFile& file, const Operands& operands, const Settings& settings) {
    const KeyValue value = {operands[1].c_str(), operands[2].c_str()};
    return StatusOf(file, file.SetValues(operands[0], {value}, settings.presence));
}

int SetSection(const ProfileFile& file, const Operands& operands, const Settings&) {
    const std::string block = SectionBlock(EntriesOf(ReadStandardInput()));
    return StatusOf(file, file.ReplaceSection(operands[0], block));
}

int Merge(const ProfileFile& file, const Operands& operands, const Settings& settings) {
    const std::vector<EntryLine> entries = EntriesOf(ReadStandardInput());
    std::vector<KeyValue> values;
    values.reserve(entries.size());
    for (const EntryLine& entry : entries) {
        values.push_back({entry.key.c_str(), entry.value.c_str()});
    }
    return StatusOf(file, file.SetValues(operands[0], values, settings.presence));
}

int Delete(const ProfileFile& file, const Operands& operands, const Settings& settings) {
    const char* key = operands.size() > 1 ? operands[1].c_str() : nullptr;
    return StatusOf(file, file.Delete(operands[0], key, settings.presence));
}

}  // namespace marroway_ini
