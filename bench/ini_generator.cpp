#include "ini_generator.h"

#include <cstdint>
#include <fstream>
#include <string_view>

namespace bench_ini {
namespace {

// xorshift64*: small, fast, and the same sequence on every platform and library.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}

    std::uint64_t Next() {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return state_ * 2685821657736338717ULL;
    }
    // A number in [low, high].
    int Between(int low, int high) {
        return low + static_cast<int>(Next() % static_cast<std::uint64_t>(high - low + 1));
    }
    bool OneIn(int n) { return Next() % static_cast<std::uint64_t>(n) == 0; }
    template <std::size_t N>
    std::string_view Pick(const std::string_view (&words)[N]) {
        return words[Next() % N];
    }

private:
    std::uint64_t state_;
};

constexpr std::string_view kNouns[] = {
    "Window", "Font",   "Color",  "Recent", "Printer", "Network",  "Cache", "Session", "Toolbar",
    "Editor", "Search", "Update", "Backup", "Proxy",   "Language", "Sound", "Plugin",  "Display"};
constexpr std::string_view kSuffixes[] = {"Width", "Height",   "Path",     "Name",   "Size",
                                          "Mode",  "Enabled",  "Timeout",  "Count",  "Style",
                                          "Level", "Interval", "Position", "Format", "Limit"};
constexpr std::string_view kWords[] = {"Normal",    "Maximized", "Arial",  "Courier New", "Default",
                                       "Automatic", "Never",     "Always", "English",     "Dark",
                                       "Light",     "None",      "Medium", "High",        "Low"};
constexpr std::string_view kFlags[] = {"yes", "no", "1", "0", "true", "false", "on", "off"};
constexpr std::string_view kComments[] = {"; Settings written by the setup program",
                                          "; Do not edit while the program is running",
                                          "; Sizes are in pixels", "; Added by version 2.4",
                                          "; Paths may be relative to the program folder"};

void AppendValue(Random& random, std::string* out) {
    switch (random.Next() % 5) {
        case 0:
            *out += std::to_string(random.Between(0, 100000));
            break;
        case 1:
            *out += random.Pick(kWords);
            break;
        case 2:
            *out += "C:/Program Files/";
            *out += random.Pick(kNouns);
            *out += "/data";
            *out += std::to_string(random.Between(1, 99));
            *out += ".dat";
            break;
        case 3:
            *out += random.Pick(kFlags);
            break;
        default:
            *out += random.Pick(kWords);
            *out += ' ';
            *out += random.Pick(kWords);
            *out += ' ';
            *out += random.Pick(kWords);
            break;
    }
}

// One "name=value" line; now and then spelled "name = value", as hand-edited files are.
void AppendFillerKey(Random& random, int keyIndex, std::string* out) {
    *out += random.Pick(kNouns);
    *out += random.Pick(kSuffixes);
    *out += std::to_string(keyIndex);
    *out += random.OneIn(20) ? " = " : "=";
    AppendValue(random, out);
    *out += '\n';
}

void AppendFillerKeys(Random& random, int count, std::string* out) {
    for (int key = 1; key <= count; ++key) {
        if (random.OneIn(40)) {
            *out += random.Pick(kComments);
            *out += '\n';
        }
        AppendFillerKey(random, key, out);
    }
}

void AppendHeader(std::string_view name, std::string* out) {
    *out += '[';
    *out += name;
    *out += "]\n";
}

void AppendFillerSection(Random& random, int sectionIndex, std::string* out) {
    if (random.OneIn(4)) {
        *out += random.Pick(kComments);
        *out += '\n';
    }
    AppendHeader(std::string(random.Pick(kNouns)) + "-" + std::to_string(sectionIndex), out);
    AppendFillerKeys(random, random.Between(5, 60), out);
    *out += '\n';
}

// A section of filler keys with the target key in the middle of them. The keys after the
// target are numbered from 100 so that they cannot repeat a name from before it.
void AppendTargetSection(Random& random, std::string_view name, std::string_view key,
                         std::string_view value, std::string* out) {
    AppendHeader(name, out);
    AppendFillerKeys(random, 10, out);
    *out += key;
    *out += '=';
    *out += value;
    *out += '\n';
    for (int filler = 100; filler < 110; ++filler) {
        AppendFillerKey(random, filler, out);
    }
    *out += '\n';
}

void AppendBigSection(std::string* out) {
    AppendHeader(kBigSection, out);
    for (int entry = 1; entry <= kBigSectionEntries; ++entry) {
        const std::string number = std::to_string(entry);
        *out += "Entry" + number + "=C:/Data/File" + number + ".dat\n";
    }
    *out += '\n';
}

}  // namespace

std::string GenerateIni(std::size_t bytes) {
    Random random(0x9E3779B97F4A7C15ULL);
    std::string out;
    out.reserve(bytes + 64 * 1024);
    int sectionIndex = 0;
    const auto fillTo = [&](double fraction) {
        while (static_cast<double>(out.size()) < fraction * static_cast<double>(bytes)) {
            AppendFillerSection(random, ++sectionIndex, &out);
        }
    };
    fillTo(0.5);
    AppendTargetSection(random, kMiddleSection, kMiddleKey, kMiddleValue, &out);
    fillTo(0.97);
    AppendBigSection(&out);
    fillTo(0.99);
    AppendTargetSection(random, kEndSection, kEndKey, kEndValue, &out);
    fillTo(1.0);
    return out;
}

bool WriteIniFile(const std::string& path, std::size_t bytes) {
    const std::string contents = GenerateIni(bytes);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    file.close();
    return static_cast<bool>(file);
}

}  // namespace bench_ini
