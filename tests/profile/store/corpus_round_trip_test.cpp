// Real INI files from Debian packages (corpus/, see its README), each also re-encoded with
// CR LF and CR line breaks, a UTF-8 BOM and UTF-16 in both byte orders: writing every key
// of every section with the value just read leaves the file byte for byte as it was, not
// even replaced (same inode and modification time), and every value still reads the same.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <marroway/profile_store.h>
#include "test_files.h"
#include "utf16_units.h"

namespace profile_store {
namespace {

namespace fs = std::filesystem;

// The texts of a double-NUL list, in order.
std::vector<std::string> SplitList(const std::string& block, std::uint32_t count) {
    // Count covers the texts with their own NULs but not the NUL that ends the list. For "a\0b\0"
    // with count 4, begin goes 0, 2, 4 and yields "a" and "b"; count 0 yields no texts. Every text
    // must end in a NUL inside block, because the result of find is used unchecked.
    std::vector<std::string> texts;
    for (std::size_t begin = 0; begin < count;) {
        const std::size_t end = block.find('\0', begin);
        texts.push_back(block.substr(begin, end - begin));
        begin = end + 1;
    }
    return texts;
}

// Reaches one file through the public profile functions. It keeps only the path, with no content
// of its own, so a Value call after Write asks the store again.
class StoredFile {
public:
    explicit StoredFile(std::string path) : path_(std::move(path)) {}

    // A buffer that holds anything the file can answer.
    std::string Buffer() const { return std::string(fs::file_size(path_) + 2, '\0'); }

    // A null section asks for the section names instead of the keys of one section.
    std::vector<std::string> Sections() const { return List(nullptr); }
    std::vector<std::string> Keys(const std::string& section) const {
        return List(section.c_str());
    }

    std::string Value(const std::string& section, const std::string& key) const {
        std::string buffer = Buffer();
        // The default is empty, so a missing key and an empty value look the same here. The
        // returned count, not the first NUL, decides where the value ends in the zero-filled
        // buffer.
        const std::uint32_t count =
            GetPrivateProfileStringA(section.c_str(), key.c_str(), "", buffer.data(),
                                     static_cast<std::uint32_t>(buffer.size()), path_.c_str());
        return buffer.substr(0, count);
    }

    bool Write(const std::string& section, const std::string& key, const std::string& value) const {
        return WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(),
                                          path_.c_str()) == 1;
    }

private:
    std::vector<std::string> List(const char* section) const {
        std::string buffer = Buffer();
        // The null key turns the call into a listing, whose names come back separated by NULs.
        const std::uint32_t count =
            GetPrivateProfileStringA(section, nullptr, "", buffer.data(),
                                     static_cast<std::uint32_t>(buffer.size()), path_.c_str());
        return SplitList(buffer, count);
    }

    std::string path_;
};

// The lines of text, each without its line break (CR LF, LF or CR).
std::vector<std::string> Lines(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        // With no break left, find_first_of returns npos, and min turns that into the end of the
        // text.
        const std::size_t end = std::min(text.find_first_of("\r\n"), text.size());
        lines.emplace_back(text.substr(0, end));
        // CR LF is tested first, or it would count as two breaks with an empty line between them.
        // "a\r\nb" gives "a" with a break of 2, then "b" with a break of 0.
        const std::size_t breakLength = text.substr(end).starts_with("\r\n") ? 2
                                        : end < text.size()                  ? 1
                                                                             : 0;
        text.remove_prefix(end + breakLength);
    }
    return lines;
}

// The last line gets a break even if it had none: "a\nb" with CR LF becomes "a\r\nb\r\n". This
// does not disturb the test, which compares against the encoded text and not the source.
std::string WithLineBreak(std::string_view text, std::string_view lineBreak) {
    std::string joined;
    for (const std::string& line : Lines(text)) {
        joined += line;
        joined += lineBreak;
    }
    return joined;
}

struct Encoding {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    std::string (*encode)(const std::string& text);
};

const Encoding kEncodings[] = {
    {"as shipped", [](const std::string& text) { return text; }},
    {"CR LF", [](const std::string& text) { return WithLineBreak(text, "\r\n"); }},
    {"CR", [](const std::string& text) { return WithLineBreak(text, "\r"); }},
    {"UTF-8 BOM", [](const std::string& text) { return "\xEF\xBB\xBF" + text; }},
    {"UTF-16 LE", [](const std::string& text) { return test_files::Utf16File(Utf16Units(text)); }},
    {"UTF-16 BE",
     [](const std::string& text) { return test_files::Utf16File(Utf16Units(text), true); }},
};

std::vector<fs::path> CorpusFiles() {
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(PROFILE_CORPUS_DIR)) {
        if (entry.is_regular_file() && entry.path().filename() != "README.md") {
            files.push_back(entry.path());
        }
    }
    // Directory iteration has no fixed order; sorting makes runs go through the files in the same
    // sequence.
    std::sort(files.begin(), files.end());
    return files;
}

// Replacing the file with a new one shows in the inode, and rewriting it in place shows in the
// modification time, even when the bytes end up equal.
bool SameVersion(const struct stat& a, const struct stat& b) {
    return a.st_ino == b.st_ino && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

TEST(CorpusRoundTripTest, WritingEveryValueReadLeavesEveryFileAsItWas) {
    test_files::TempDir dir;
    const std::vector<fs::path> files = CorpusFiles();
    // An empty or misplaced corpus would otherwise pass without testing anything.
    ASSERT_GE(files.size(), 30u);
    std::size_t keysWritten = 0;
    std::size_t filesKept = 0;
    for (const fs::path& source : files) {
        const std::string text = *test_files::ReadFile(source.string());
        for (const Encoding& encoding : kEncodings) {
            SCOPED_TRACE(source.lexically_relative(PROFILE_CORPUS_DIR).string() + ", " +
                         encoding.name);
            const std::string path = dir.file("round-trip.ini");
            const std::string original = encoding.encode(text);
            test_files::WriteFile(path, original);
            // The baseline is taken after the test's own write and before the store's first one,
            // so a later difference comes from the store. The path is reused for every file and
            // encoding.
            struct stat before = {};
            ASSERT_EQ(stat(path.c_str(), &before), 0);

            const StoredFile file(path);
            std::size_t keys = 0;
            for (const std::string& section : file.Sections()) {
                for (const std::string& key : file.Keys(section)) {
                    const std::string value = file.Value(section, key);
                    EXPECT_TRUE(file.Write(section, key, value)) << section << " " << key;
                    // Reading again after each write catches a change to this value at once, while
                    // the comparison after the loops covers the whole file.
                    EXPECT_EQ(file.Value(section, key), value) << section << " " << key;
                    ++keys;
                }
            }
            // An encoding the store failed to recognise could list no keys, and the file would
            // then be kept only because nothing was written.
            EXPECT_GT(keys, 0u);
            struct stat after = {};
            ASSERT_EQ(stat(path.c_str(), &after), 0);
            const bool kept = test_files::ReadFile(path) == original && SameVersion(before, after);
            EXPECT_TRUE(kept);
            // Counted once per file and encoding, so 30 files in 6 encodings can reach 180.
            filesKept += kept ? 1 : 0;
            keysWritten += keys;
        }
    }
    // Printed on failure as well, since a file that was not kept does not stop the loops.
    std::printf("corpus: %zu files in %zu encodings, %zu kept byte for byte, %zu keys written\n",
                files.size(), std::size(kEncodings), filesKept, keysWritten);
}

}  // namespace
}  // namespace profile_store
