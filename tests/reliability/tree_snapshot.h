// Snapshots of a directory tree (every entry's kind, permission bits, and bytes or link
// target), so a test can state exactly what a call may change on disk and nothing else.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "test_files.h"

namespace reliability {

struct TreeEntry {
    char kind = '?';  // 'f' file, 'd' directory, 'l' symbolic link, 'o' other
    std::uint32_t mode = 0;
    std::string data;  // a file's bytes or a link's target

    bool operator==(const TreeEntry&) const = default;
};

// Paths relative to the snapshot's root.
using Tree = std::map<std::string, TreeEntry>;

inline TreeEntry DescribeEntry(const std::filesystem::path& path) {
    struct stat st;
    TreeEntry entry;
    if (lstat(path.c_str(), &st) != 0) {
        return entry;
    }
    entry.mode = st.st_mode & 07777;
    if (S_ISLNK(st.st_mode)) {
        entry.kind = 'l';
        entry.data = std::filesystem::read_symlink(path).string();
    } else if (S_ISDIR(st.st_mode)) {
        entry.kind = 'd';
    } else if (S_ISREG(st.st_mode)) {
        entry.kind = 'f';
        entry.data = test_files::ReadFile(path.string()).value_or("<unreadable>");
    } else {
        entry.kind = 'o';
    }
    return entry;
}

inline Tree SnapshotTree(const std::filesystem::path& root) {
    Tree tree;
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it(root, error), end; it != end;
         it.increment(error)) {
        tree[it->path().lexically_relative(root).string()] = DescribeEntry(it->path());
    }
    return tree;
}

// A readable account of how actual differs from expected; empty when they are equal.
inline std::string TreeDifferences(const Tree& expected, const Tree& actual) {
    std::ostringstream out;
    auto describe = [](const TreeEntry& entry) {
        std::ostringstream text;
        text << entry.kind << " mode " << std::oct << entry.mode << std::dec << ", "
             << entry.data.size() << " bytes";
        if (entry.data.size() <= 200) {
            text << " \"" << entry.data << "\"";
        }
        return text.str();
    };
    for (const auto& [path, entry] : expected) {
        auto found = actual.find(path);
        if (found == actual.end()) {
            out << "missing: " << path << "\n";
        } else if (!(found->second == entry)) {
            out << "changed: " << path << "\n  expected " << describe(entry) << "\n  actual   "
                << describe(found->second) << "\n";
        }
    }
    for (const auto& [path, entry] : actual) {
        if (expected.find(path) == expected.end()) {
            out << "unexpected: " << path << " (" << describe(entry) << ")\n";
        }
    }
    return out.str();
}

// The name the store gives the temporary file it writes beside path.
inline std::filesystem::path TemporaryFileFor(const std::filesystem::path& path) {
    return path.parent_path() / ("." + path.filename().string() + ".marroway-tmp");
}

}  // namespace reliability
