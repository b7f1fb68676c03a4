// Runs every transcript in the cases directory through the store. A case is NAME.txt,
// the transcript, beside NAME.ini, the file's bytes before the first call (no .ini: the
// file is missing). The transcript's "> " lines are calls; the runner writes each call
// and what came of it, and the result must equal the transcript. Calls:
//
//   > string SECTION KEY DEFAULT SIZE     GetPrivateProfileStringA
//   > section SECTION SIZE                GetPrivateProfileSectionA
//   > write SECTION KEY VALUE             WritePrivateProfileStringA
//   > write-section SECTION BLOCK         WritePrivateProfileSectionA
//   > file NAME                           later calls pass NAME as the file name (null:
//                                         WIN.INI); the file shown is the one NAME names
//                                         (none for "")
//
// Arguments are "quoted" (escapes \0 \r \n \t \\ \" \xHH) or null; a text gets a
// closing NUL, a BLOCK is passed exactly as written. Lines starting with '#' are notes,
// kept as they are. A read answers
// "= RESULT BUFFER": the bytes the call wrote into the buffer, which starts out filled
// with a marker byte. A write answers "= RESULT", then "file: unchanged", "file:
// missing", or "file:" and the new file's lines, escaped, each indented by two blanks.
// A call that ends with a reason (LastStoreError) has it after its answer, in words:
// "= 0 (a name or value holds a line break)".
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <marroway/profile_store.h>
#include <marroway/store_error.h>
#include "test_files.h"

namespace profile_store {
namespace {

namespace fs = std::filesystem;

constexpr char kUnwritten = '\xFE';  // never part of UTF-8 text
constexpr std::size_t kGuardBytes = 16;

std::string Escaped(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        switch (c) {
            case '\0':
                out += "\\0";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            default:
                if (c < 0x20 || c >= 0x7F) {
                    char hex[5];
                    std::snprintf(hex, sizeof hex, "\\x%02X", c);
                    out += hex;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out;
}

// An argument: text in a heap block of exactly its size (NUL included), so that
// AddressSanitizer catches a read past it; or null.
class Argument {
public:
    Argument() = default;
    Argument(const std::string& bytes, bool closingNul)
        : block_(std::make_unique<char[]>(bytes.size() + (closingNul ? 1 : 0))) {
        std::memcpy(block_.get(), bytes.c_str(), bytes.size() + (closingNul ? 1 : 0));
    }
    const char* get() const { return block_.get(); }

private:
    std::unique_ptr<char[]> block_;
};

// Splits a call line into its words; quoted words are unescaped.
class CallParser {
public:
    explicit CallParser(std::string_view line) : rest_(line) {}

    std::string Word() {
        SkipBlanks();
        std::size_t end = std::min(rest_.find(' '), rest_.size());
        std::string word(rest_.substr(0, end));
        rest_.remove_prefix(end);
        return word;
    }

    Argument Text(bool closingNul = true) {
        SkipBlanks();
        if (!rest_.starts_with('"')) {
            EXPECT_EQ(Word(), "null");
            return Argument();
        }
        std::string bytes;
        std::size_t i = 1;
        for (; i < rest_.size() && rest_[i] != '"'; ++i) {
            bytes += rest_[i] == '\\' ? Unescape(&i) : rest_[i];
        }
        EXPECT_LT(i, rest_.size()) << "unterminated text";
        rest_.remove_prefix(std::min(i + 1, rest_.size()));
        return Argument(bytes, closingNul);
    }

    std::uint32_t Size() { return static_cast<std::uint32_t>(std::stoul(Word())); }

private:
    void SkipBlanks() {
        while (rest_.starts_with(' ')) {
            rest_.remove_prefix(1);
        }
    }

    char Unescape(std::size_t* i) {
        char c = rest_[++*i];
        switch (c) {
            case '0':
                return '\0';
            case 'r':
                return '\r';
            case 'n':
                return '\n';
            case 't':
                return '\t';
            case 'x': {
                std::string hex(rest_.substr(*i + 1, 2));
                *i += 2;
                return static_cast<char>(std::stoi(hex, nullptr, 16));
            }
            default:
                return c;
        }
    }

    std::string_view rest_;
};

// Replays a transcript's calls against one file and writes the transcript they give.
class CaseRunner {
public:
    explicit CaseRunner(const std::optional<std::string>& initial)
        : fileName_(Argument("case.ini", true)), path_(profile_.file("case.ini")) {
        if (initial) {
            test_files::WriteFile(path_, *initial);
        }
    }

    std::string Replay(const std::string& transcript) {
        std::istringstream lines(transcript);
        std::string line;
        while (std::getline(lines, line)) {
            if (line.starts_with("#")) {
                out_ << line << "\n";
            } else if (line.starts_with("> ")) {
                out_ << line << "\n";
                Call(CallParser(std::string_view(line).substr(2)));
            }
        }
        return out_.str();
    }

private:
    void Call(CallParser call) {
        const std::string name = call.Word();
        if (name == "string") {
            Argument section = call.Text(), key = call.Text(), fallback = call.Text();
            Read(call.Size(), [&](char* buffer, std::uint32_t size) {
                return GetPrivateProfileStringA(section.get(), key.get(), fallback.get(), buffer,
                                                size, fileName_.get());
            });
        } else if (name == "section") {
            Argument section = call.Text();
            Read(call.Size(), [&](char* buffer, std::uint32_t size) {
                return GetPrivateProfileSectionA(section.get(), buffer, size, fileName_.get());
            });
        } else if (name == "write") {
            Argument section = call.Text(), key = call.Text(), value = call.Text();
            Write([&] {
                return WritePrivateProfileStringA(section.get(), key.get(), value.get(),
                                                  fileName_.get());
            });
        } else if (name == "write-section") {
            Argument section = call.Text(), block = call.Text(false);
            Write([&] {
                return WritePrivateProfileSectionA(section.get(), block.get(), fileName_.get());
            });
        } else if (name == "file") {
            fileName_ = call.Text();
            const char* name = fileName_.get();
            path_ = name == nullptr ? profile_.winIni()
                    : *name == '\0' ? std::string()  // names no file
                                    : profile_.file(name);
        } else {
            ADD_FAILURE() << "unknown call " << name;
        }
    }

    template <typename ReadCall>
    void Read(std::uint32_t size, const ReadCall& read) {
        std::vector<char> buffer(size + kGuardBytes, kUnwritten);
        std::uint32_t result = read(buffer.data(), size);
        auto firstUnwritten = std::find(buffer.begin(), buffer.end(), kUnwritten);
        EXPECT_TRUE(std::all_of(buffer.begin() + size, buffer.end(), [](char c) {
            return c == kUnwritten;
        })) << "wrote past the buffer";
        out_ << "= " << result << " \""
             << Escaped(std::string_view(buffer.data(), firstUnwritten - buffer.begin())) << "\""
             << Reason() << "\n";
    }

    template <typename WriteCall>
    void Write(const WriteCall& write) {
        std::optional<std::string> before = test_files::ReadFile(path_);
        const std::int32_t result = write();
        out_ << "= " << result << Reason() << "\n";
        std::optional<std::string> after = test_files::ReadFile(path_);
        if (after == before) {
            out_ << "file: unchanged\n";
        } else if (!after) {
            out_ << "file: missing\n";
        } else {
            out_ << "file:\n";
            DumpLines(*after);
        }
    }

    // The reason the call just made ended with, in words; nothing for kNone.
    static std::string Reason() {
        const StoreError reason = LastStoreError();
        return reason == StoreError::kNone ? ""
                                           : std::string(" (") + DescribeStoreError(reason) + ")";
    }

    // Each line with its line break, so that the breaks show.
    void DumpLines(std::string_view bytes) {
        while (!bytes.empty()) {
            std::size_t end = std::min(bytes.find_first_of("\r\n"), bytes.size());
            end += bytes.substr(end).starts_with("\r\n") ? 2 : end < bytes.size() ? 1 : 0;
            out_ << "  " << Escaped(bytes.substr(0, end)) << "\n";
            bytes.remove_prefix(end);
        }
    }

    test_files::ScopedProfileDir profile_;
    Argument fileName_;
    std::string path_;
    std::ostringstream out_;
};

std::vector<std::string> CaseNames() {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(PROFILE_CASES_DIR)) {
        if (entry.path().extension() == ".txt") {
            names.push_back(entry.path().stem().string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

class StoreCase : public ::testing::TestWithParam<std::string> {};

TEST_P(StoreCase, TranscriptMatches) {
    const fs::path base = fs::path(PROFILE_CASES_DIR) / GetParam();
    std::optional<std::string> transcript = test_files::ReadFile(base.string() + ".txt");
    ASSERT_TRUE(transcript);
    CaseRunner runner(test_files::ReadFile(base.string() + ".ini"));
    EXPECT_EQ(*transcript, runner.Replay(*transcript));
}

INSTANTIATE_TEST_SUITE_P(Cases, StoreCase, ::testing::ValuesIn(CaseNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace
}  // namespace profile_store
