// The writes that the worker process makes and that the tests replay to know every
// valid version of the file: a seeded sequence of string writes, deletes and section
// writes for the crash test, and the distinct keys of each concurrent writer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <marroway/profile_store.h>
#include <marroway/store_error.h>

namespace reliability {

struct ScriptedWrite {
    enum Kind { kString, kDeleteKey, kDeleteSection, kSection } kind = kString;
    std::string section;
    std::string key;
    std::string value;  // for kSection: the whole data block, NULs inside
};

// A sequence of length writes over a few sections and keys, the same for the same seed.
// Some values are a few kilobytes long, so that a write takes long enough to be killed
// in the middle.
inline std::vector<ScriptedWrite> CrashScript(std::uint32_t seed, int length) {
    std::mt19937 random(seed);
    auto pick = [&](int count) { return static_cast<int>(random() % count); };
    std::vector<ScriptedWrite> script;
    for (int i = 0; i < length; ++i) {
        ScriptedWrite write;
        write.section = "s" + std::to_string(pick(4));
        write.key = "k" + std::to_string(pick(6));
        int roll = pick(10);
        if (roll < 6) {
            write.kind = ScriptedWrite::kString;
            write.value = "v" + std::to_string(i) + std::string(pick(3) == 0 ? 4000 : 10, 'x');
        } else if (roll == 6) {
            write.kind = ScriptedWrite::kDeleteKey;
        } else if (roll == 7) {
            write.kind = ScriptedWrite::kDeleteSection;
        } else {
            write.kind = ScriptedWrite::kSection;
            for (int entry = pick(4); entry >= 0; --entry) {
                write.value += "e" + std::to_string(entry) + "=" + std::to_string(i) + '\0';
            }
            write.value += '\0';
        }
        script.push_back(write);
    }
    return script;
}

// Makes the write through the store; returns the store's result.
inline std::int32_t Apply(const ScriptedWrite& write, const std::string& path) {
    switch (write.kind) {
        case ScriptedWrite::kString:
            return profile_store::WritePrivateProfileStringA(
                write.section.c_str(), write.key.c_str(), write.value.c_str(), path.c_str());
        case ScriptedWrite::kDeleteKey:
            return profile_store::WritePrivateProfileStringA(
                write.section.c_str(), write.key.c_str(), nullptr, path.c_str());
        case ScriptedWrite::kDeleteSection:
            return profile_store::WritePrivateProfileStringA(write.section.c_str(), nullptr,
                                                             nullptr, path.c_str());
        case ScriptedWrite::kSection:
            return profile_store::WritePrivateProfileSectionA(write.section.c_str(),
                                                              write.value.c_str(), path.c_str());
    }
    return 0;
}

// Concurrent writers: writer w cycles through kKeysPerWriter keys of its own in one of
// three shared sections; its nth write (from 1) gives key n % kKeysPerWriter the value
// "n:n", so a value cut short does not parse.
inline constexpr int kKeysPerWriter = 8;

inline std::string ConcurrentSection(int writer) {
    return "s" + std::to_string(writer % 3);
}
inline std::string ConcurrentKey(int writer, int n) {
    return "w" + std::to_string(writer) + "k" + std::to_string(n % kKeysPerWriter);
}
inline std::string ConcurrentValue(int n) {
    return std::to_string(n) + ":" + std::to_string(n);
}

// Makes writer's writes 1..count to the file at path, or to WIN.INI when path is empty;
// returns how many the store accepted.
inline int WriteConcurrently(int writer, int count, const std::string& path) {
    int accepted = 0;
    for (int n = 1; n <= count; ++n) {
        const std::string section = ConcurrentSection(writer);
        const std::string key = ConcurrentKey(writer, n);
        const std::string value = ConcurrentValue(n);
        const bool written =
            (path.empty()
                 ? profile_store::WriteProfileStringA(section.c_str(), key.c_str(), value.c_str())
                 : profile_store::WritePrivateProfileStringA(section.c_str(), key.c_str(),
                                                             value.c_str(), path.c_str())) != 0;
        if (!written) {
            std::fprintf(stderr, "writer %d, write %d refused: %s\n", writer, n,
                         profile_store::DescribeStoreError(profile_store::LastStoreError()));
        }
        accepted += written;
    }
    return accepted;
}

}  // namespace reliability
