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
using profile_store::ProfileEntry;

void PrintItem(std::string_view item, char itemEnd) {
    std::fwrite(item.data(), 1, item.size(), stdout);
    std::fputc(itemEnd, stdout);
}

void PrintItems(const std::vector<std::string>& items, char itemEnd) {
    for (const std::string& item : items) {
        PrintItem(item, itemEnd);
    }
}

// Whether two shell names are one key to the store. Shell names are ASCII, where the
// store's case folding is ASCII's.
bool SameShellName(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

// Assignments that a POSIX shell can eval: each key, as its first entry gives it (the
// one a lookup finds), set to the value a lookup gives. Refused whole when a key is no
// shell name.
std::string ShellAssignments(const std::vector<ProfileEntry>& entries) {
    std::vector<std::string_view> assigned;
    std::string text;
    for (const ProfileEntry& entry : entries) {
        if (!entry.hasEquals) {
            continue;
        }
        if (!IsShellName(entry.key)) {
            throw OutputRefused{"the key '" + Escaped(entry.key) + "' is not a shell name"};
        }
        if (std::any_of(assigned.begin(), assigned.end(),
                        [&](std::string_view key) { return SameShellName(key, entry.key); })) {
            continue;
        }
        assigned.push_back(entry.key);
        text.append(entry.key).append("=").append(
            ShellQuoted(profile_store::ValueOfEntryText(entry.value)));
        text.push_back('\n');
    }
    return text;
}

// An entry as a section read shows it.
std::string EntryText(const ProfileEntry& entry) {
    return entry.key + "=" + entry.value;
}

// The section as a file holds it after a section write of these entries.
std::string IniText(const std::string& section, const std::vector<ProfileEntry>& entries) {
    std::string text = "[" + section + "]\n";
    for (const ProfileEntry& entry : entries) {
        if (entry.hasEquals) {
            text.append(EntryText(entry)).push_back('\n');
        }
    }
    return text;
}

// The exit status of a write that found what it changes there, or not; a missing file,
// section or key counts only with --existing.
int StatusOf(const ProfileFile& file, bool wasThere, const Settings& settings) {
    if (wasThere || settings.presence == profile_store::Presence::kAny) {
        return kSuccess;
    }
    file.ThrowIfMissing();
    return kNotFound;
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
    const std::optional<std::vector<ProfileEntry>> entries = file.Entries(operands[0]);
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
            for (const ProfileEntry& entry : *entries) {
                if (entry.hasEquals) {
                    PrintItem(EntryText(entry), settings.itemEnd);
                }
            }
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
    return StatusOf(file, file.SetValues(operands[0], {value}, settings.presence), settings);
}

int SetSection(const ProfileFile& file, const Operands& operands, const Settings&) {
    file.ReplaceSection(operands[0], SectionBlock(EntriesOf(ReadStandardInput())));
    return kSuccess;
}

int Merge(const ProfileFile& file, const Operands& operands, const Settings& settings) {
    const std::vector<EntryLine> entries = EntriesOf(ReadStandardInput());
    std::vector<KeyValue> values;
    values.reserve(entries.size());
    for (const EntryLine& entry : entries) {
        values.push_back({entry.key.c_str(), entry.value.c_str()});
    }
    return StatusOf(file, file.SetValues(operands[0], values, settings.presence), settings);
}

int Delete(const ProfileFile& file, const Operands& operands, const Settings& settings) {
    const char* key = operands.size() > 1 ? operands[1].c_str() : nullptr;
    return StatusOf(file, file.Delete(operands[0], key), settings);
}

}  // namespace marroway_ini
