// inih: the parser calls back for every entry of the file; it has no way to write.
// Names compare case-insensitively, as INIReader does.
#include <strings.h>

#include <cstdio>
#include <optional>

#include "driver_main.h"
#include "ini.h"

namespace {

// Handed to ini_parse as the user pointer, so it carries both the question and the answer.
// GetValue leaves entries null and ListSection leaves key null, so each must pass its own handler.
struct Query {
    const char* section;
    const char* key;
    std::optional<std::string> value;
    std::vector<std::string>* entries;
};

bool Parse(const char* file, Query* query,
           int (*handler)(void*, const char*, const char*, const char*)) {
    // A nonzero result fails the whole query, even when the handler had already found its match
    // before the bad line.
    const int result = ini_parse(file, handler, query);
    if (result != 0) {
        std::fprintf(stderr, "inih: %s: error at line %d\n", file, result);
    }
    return result == 0;
}

int KeepFirstMatch(void* user, const char* section, const char* name, const char* value) {
    auto* query = static_cast<Query*>(user);
    // Once value is set, later duplicates of the key are ignored, so the first one wins.
    if (!query->value && strcasecmp(section, query->section) == 0 &&
        strcasecmp(name, query->key) == 0) {
        query->value = value;
    }
    // Nonzero tells inih that the entry was handled; 0 would be reported as an error. The parse
    // therefore runs to the end of the file even after a match.
    return 1;
}

int CollectEntry(void* user, const char* section, const char* name, const char* value) {
    auto* query = static_cast<Query*>(user);
    if (strcasecmp(section, query->section) == 0) {
        query->entries->push_back(std::string(name) + "=" + value);
    }
    return 1;
}

bool GetValue(const char* file, const char* section, const char* key, std::string* value) {
    Query query{section, key, std::nullopt, nullptr};
    if (!Parse(file, &query, KeepFirstMatch) || !query.value) {
        return false;
    }
    *value = *query.value;
    return true;
}

bool ListSection(const char* file, const char* section, std::vector<std::string>* entries) {
    Query query{section, nullptr, std::nullopt, entries};
    // A section that is missing or has no entries gives false, the same as a failed parse.
    return Parse(file, &query, CollectEntry) && !entries->empty();
}

}  // namespace

int main(int argc, char** argv) {
    return bench_driver::RunDriver(argc, argv, {GetValue, ListSection, nullptr});
}
