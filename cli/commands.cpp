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

// A listing may print millions of names: stdout is written without taking its lock for
// each (this program prints from one thread).
void PrintItem(std::string_view item, char itemEnd) {
    fwrite_unlocked(item.data(), 1, item.size(), stdout);
    putc_unlocked(itemEnd, stdout);
}

// Prints each name as the read finds it.
profile_store::ProfileNameVisitor ItemPrinter(char itemEnd) {
    return [itemEnd](std::string_view item) {
        PrintItem(item, itemEnd);
        return true;
    };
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
void PrintEntry(const profile_store::ProfileEntryView& entry, char itemEnd) {
    std::fwrite(entry.key.data(), 1, entry.key.size(), stdout);
    std::fputc('=', stdout);
    PrintItem(entry.value, itemEnd);
}

// The section as a file holds it after a section write of its entries, printed as the
// read finds them; the header comes with the first entry, or after none.
bool PrintIniSection(const ProfileFile& file, const std::string& section) {
    bool headed = false;
    const auto header = [&] {
        if (!headed) {
            std::printf("[%s]\n", section.c_str());
            headed = true;
        }
    };
    const bool found = file.EachEntry(section, [&](const profile_store::ProfileEntryView& entry) {
        if (entry.hasEquals) {
            header();
            PrintEntry(entry, '\n');
        }
        return true;
    });
    if (found) {
        header();
    }
    return found;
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

// Entries without '=' hold no key; they are left out, as the dialog's listing does. The
// lines and the ini text are printed as the read finds the entries; shell assignments are
// made whole first, so that a key that is no shell name refuses them before any is printed.
int Section(const ProfileFile& file, const Operands& operands, const Settings& settings) {
    bool found = false;
    switch (settings.format) {
        case Format::kShell:
            if (const std::optional<std::vector<ProfileEntry>> entries =
                    file.Entries(operands[0])) {
                std::fputs(ShellAssignments(*entries).c_str(), stdout);
                found = true;
            }
            break;
        case Format::kIni:
            found = PrintIniSection(file, operands[0]);
            break;
        case Format::kLines:
            found = file.EachEntry(operands[0], [&](const profile_store::ProfileEntryView& entry) {
                if (entry.hasEquals) {
                    PrintEntry(entry, settings.itemEnd);
                }
                return true;
            });
            break;
    }
    return found ? kSuccess : kNotFound;
}

int Keys(const ProfileFile& file, const Operands& operands, const Settings& settings) {
    return file.EachKey(operands[0], ItemPrinter(settings.itemEnd)) ? kSuccess : kNotFound;
}

int Sections(const ProfileFile& file, const Operands&, const Settings& settings) {
    file.EachSectionName(ItemPrinter(settings.itemEnd));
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
