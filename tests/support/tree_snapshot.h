// Snapshots of a directory tree (every entry's kind, permission bits, owner, group,
// extended attributes, a file's hard link count, and bytes or link target), so a test
// can state exactly what a call may change on disk and nothing else.
#pragma once

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "test_files.h"

namespace test_files {

struct TreeEntry {
    char kind = '?';  // 'f' file, 'd' directory, 'l' symbolic link, 'o' other
    std::uint32_t mode = 0;
    std::string data = "";  // a file's bytes or a link's target
    std::uint32_t owner = geteuid();
    std::uint32_t group = getegid();
    std::uint64_t links = 1;                             // a regular file's; 0 for the others
    std::map<std::string, std::string> attributes = {};  // extended attributes by name

    bool operator==(const TreeEntry&) const = default;
};

// Paths relative to the snapshot's root.
using Tree = std::map<std::string, TreeEntry>;

// The extended attributes of path itself (a link's own, not its target's).
inline std::map<std::string, std::string> ReadAttributes(const std::filesystem::path& path) {
    std::map<std::string, std::string> attributes;
    std::string names(65536, '\0');
    ssize_t length = llistxattr(path.c_str(), names.data(), names.size());
    for (std::size_t at = 0; length > 0 && at < static_cast<std::size_t>(length);) {
        std::string name(names.c_str() + at);
        at += name.size() + 1;
        std::string value(65536, '\0');
        ssize_t size = lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
        attributes[name] = size >= 0 ? value.substr(0, static_cast<std::size_t>(size)) : "?";
    }
    return attributes;
}

inline TreeEntry DescribeEntry(const std::filesystem::path& path) {
    struct stat st;
    TreeEntry entry;
    if (lstat(path.c_str(), &st) != 0) {
        return entry;
    }
    entry.mode = st.st_mode & 07777;
    entry.owner = st.st_uid;
    entry.group = st.st_gid;
    entry.links = S_ISREG(st.st_mode) ? st.st_nlink : 0;
    entry.attributes = ReadAttributes(path);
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
        text << entry.kind << " mode " << std::oct << entry.mode << std::dec << ", owner "
             << entry.owner << ":" << entry.group << ", " << entry.links << " links, "
             << entry.attributes.size() << " attributes, " << entry.data.size() << " bytes";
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

// Whether name has the form of the store's temporary files: ".NAME.RANDOM.marroway-tmp".
inline bool IsTemporaryName(const std::string& name) {
    return name.starts_with('.') && name.ends_with(".marroway-tmp");
}

// A temporary file of the store's form beside path, as a writer killed halfway leaves it.
inline std::filesystem::path StaleTemporaryFor(const std::filesystem::path& path) {
    return path.parent_path() / ("." + path.filename().string() + ".marroway-tmp");
}

}  // namespace test_files
