// What a write in place costs against the atomic-replace floor, what the torn-write
// check costs a replace, and what a crowded folder costs a write. The kinds of write take
// turns within each round (the first one rotating from round to round), every run starts
// from a flushed file in the page cache with nothing else pending on its file system, and
// each ratio is taken within a round, so that a machine whose speed drifts under other
// work moves both sides of a ratio together. Prints, for each kind, the median time and
// the median ratio with the spread of the ratios (lowest to highest), and the goals:
//   - a write in place (the file has a second hard link) at most 2x the floor, for a key
//     in the middle of the file and for the first section (all of it rewritten);
//   - a replace (the usual write) at most 1.3x the floor;
//   - the torn-write check (from the temporary file's close to the rename: the file and
//     the new version confirmed) at most 1.15x the replace without it, for a file last
//     changed over two seconds before (as a settings file is) and for one just changed
//     (whose times cannot rule out a rewrite, so that both files are read again);
//   - 10 writes in a folder of 300,000 names within 1.2x of 10 in an empty folder.
// The floor is a copy of the file flushed to the disk, renamed over it, the folder
// flushed. Usage: in_place_bench [FOLDER [MIB [ROUNDS]]] (default: a fresh folder under
// /tmp, 100 MiB, 11 rounds; the folder test takes three times the rounds).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <marroway/profile_store.h>
#include <marroway/testing/store_testing.h>
#include "ini_generator.h"

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

[[noreturn]] void Fail(const std::string& what) {
    std::perror(what.c_str());
    std::exit(1);
}

// Copies from to to (a new file) and flushes it.
void CopyFlushed(const std::string& from, const std::string& to) {
    const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (in < 0 || out < 0) {
        Fail("open " + from + " or " + to);
    }
    std::vector<char> buffer(1 << 20);
    for (ssize_t got; (got = read(in, buffer.data(), buffer.size())) > 0;) {
        if (write(out, buffer.data(), static_cast<std::size_t>(got)) != got) {
            Fail("write " + to);
        }
    }
    if (fsync(out) != 0) {
        Fail("fsync " + to);
    }
    close(in);
    close(out);
}

// Flushes the folder and everything else pending on its file system (the blocks of files
// freed by the last run among them, which a discard-mounted file system trims as it
// commits), so that a run does not pay for the one before.
void SyncFolder(const std::string& folder) {
    const int directory = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0 || fsync(directory) != 0 || syncfs(directory) != 0) {
        Fail("fsync " + folder);
    }
    close(directory);
}

// Reads the file through, so that its pages are in the cache as a file in use has them.
void Warm(const std::string& path) {
    const int in = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<char> buffer(1 << 20);
    while (read(in, buffer.data(), buffer.size()) > 0) {
    }
    close(in);
}

void AtomicReplaceFloor(const std::string& path) {
    const std::string copy = path + ".copy";
    const int from = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const int to = open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    std::vector<char> buffer(1 << 20);
    for (ssize_t got; (got = read(from, buffer.data(), buffer.size())) > 0;) {
        if (write(to, buffer.data(), static_cast<std::size_t>(got)) != got) {
            std::abort();
        }
    }
    const std::string folder = std::filesystem::path(path).parent_path();
    const int directory = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fsync(to) != 0 || rename(copy.c_str(), path.c_str()) != 0 || fsync(directory) != 0) {
        std::abort();
    }
    close(from);
    close(to);
    close(directory);
}

void Write(const std::string& path, const char* section, const char* key, int round) {
    const std::string value = "value " + std::to_string(round);
    if (profile_store::WritePrivateProfileStringA(section, key, value.c_str(), path.c_str()) != 1) {
        std::fprintf(stderr, "the write of %s failed\n", path.c_str());
        std::exit(1);
    }
}

// The store's environment with a clock on the torn-write check of a replace: from the
// moment the temporary file is closed, written and flushed, to the rename over the file.
class CheckClock : public profile_store::EnvWrapper {
public:
    CheckClock() : EnvWrapper(profile_store::Env::Default()) {}

    profile_store::Errno CreateFile(profile_store::File& dir, const std::string& name,
                                    std::uint32_t mode,
                                    std::unique_ptr<profile_store::File>* file) override {
        profile_store::Errno error = target().CreateFile(dir, name, mode, file);
        if (error == 0 && name.ends_with(".marroway-tmp")) {
            *file = std::make_unique<ClosedNoted>(std::move(*file), closed_);
        }
        return error;
    }
    profile_store::Errno Rename(profile_store::File& dir, const std::string& from,
                                const std::string& to, bool replace) override {
        checkMs_ += std::chrono::duration<double, std::milli>(Clock::now() - closed_).count();
        return target().Rename(dir, from, to, replace);
    }

    // The check's time since the last call, and starts again.
    double TakeCheckMs() { return std::exchange(checkMs_, 0); }

private:
    class ClosedNoted : public profile_store::FileWrapper {
    public:
        ClosedNoted(std::unique_ptr<profile_store::File> file, Clock::time_point& closed)
            : FileWrapper(std::move(file)), closed_(closed) {}
        profile_store::Errno Close() override {
            profile_store::Errno error = FileWrapper::Close();
            closed_ = Clock::now();
            return error;
        }

    private:
        Clock::time_point& closed_;
    };

    Clock::time_point closed_;
    double checkMs_ = 0;
};

// One kind of write: its file, and the write.
struct Kind {
    Kind(const char* name, bool linked, bool justChanged,
         std::function<void(const std::string&)> run, double goal = 0)
        : name(name), linked(linked), justChanged(justChanged), run(std::move(run)), goal(goal) {}

    const char* name;
    bool linked;       // a second name links the file, so it is written in place
    bool justChanged;  // made just before the write, rather than over two seconds before
    std::function<void(const std::string& path)> run;
    double goal;  // over the floor; 0 for the floor itself
    std::vector<double> ms;
    std::vector<double> ratios;       // over the floor of the same round
    std::vector<double> checkRatios;  // a replace over itself without the check
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void Report(const std::string& what, const std::vector<double>& ms,
            const std::vector<double>& ratios, double goal) {
    const double ratio = Median(ratios);
    std::printf("%-58s %7.1f ms  %5.2fx  (%.2f-%.2fx; %s, goal <= %.2fx)\n", what.c_str(),
                Median(ms), ratio, *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()), ratio <= goal ? "met" : "NOT met",
                goal);
}

// Each kind's own file, made from master: flushed, with or without a second link.
class Files {
public:
    Files(std::string folder, std::string master)
        : folder_(std::move(folder)), master_(std::move(master)) {}

    std::string path(std::size_t kind) const {
        return folder_ + "/big-" + std::to_string(kind) + ".ini";
    }
    std::string link(std::size_t kind) const {
        return folder_ + "/big-" + std::to_string(kind) + "-link.ini";
    }

    void Make(std::size_t kind, bool linked) const {
        Remove(kind);
        CopyFlushed(master_, path(kind));
        if (linked) {
            std::filesystem::create_hard_link(path(kind), link(kind));
        }
    }
    void Remove(std::size_t kind) const {
        std::filesystem::remove(link(kind));
        std::filesystem::remove(path(kind));
    }
    // Nothing left pending from the last run, and the file in the cache.
    void Ready(std::size_t kind) const {
        SyncFolder(folder_);
        Warm(path(kind));
    }

private:
    std::string folder_;
    std::string master_;
};

// Runs every kind once a round, from a rotating first one, for rounds rounds. A file
// not just changed is made at the round's start, and the round waits until that is
// past the coarsest file time stamp.
void TakeTurns(std::vector<Kind>& kinds, const Files& files, int rounds, CheckClock& clock) {
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t i = 0; i < kinds.size(); ++i) {
            if (!kinds[i].justChanged) {
                files.Make(i, kinds[i].linked);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2100));
        std::vector<double> times(kinds.size());
        for (std::size_t turn = 0; turn < kinds.size(); ++turn) {
            const std::size_t index = (turn + static_cast<std::size_t>(round)) % kinds.size();
            Kind& kind = kinds[index];
            if (kind.justChanged) {
                files.Make(index, kind.linked);
            }
            files.Ready(index);
            clock.TakeCheckMs();
            const auto start = Clock::now();
            kind.run(files.path(index));
            times[index] = MsSince(start);
            kind.ms.push_back(times[index]);
            if (const double check = clock.TakeCheckMs(); check > 0) {
                kind.checkRatios.push_back(times[index] / (times[index] - check));
            }
        }
        for (Kind& kind : kinds) {
            kind.ratios.push_back(kind.ms.back() / times[0]);
        }
    }
}

void FileWrites(const std::string& folder, std::size_t mib, int rounds, CheckClock& clock) {
    const std::string master = folder + "/master.ini";
    if (!bench_ini::WriteIniFile(master, mib << 20)) {
        Fail("write " + master);
    }
    std::printf("%zu MiB file in %s, %d rounds\n", mib, folder.c_str(), rounds);
    std::string firstSection = bench_ini::GenerateIni(1024);
    firstSection = firstSection.substr(firstSection.find('[') + 1);
    firstSection = firstSection.substr(0, firstSection.find(']'));
    int round = 0;
    const auto middle = [&](const std::string& path) {
        Write(path, bench_ini::kMiddleSection, bench_ini::kMiddleKey, ++round);
    };
    const auto first = [&](const std::string& path) {
        Write(path, firstSection.c_str(), "AddedFirst", ++round);
    };
    std::vector<Kind> kinds = {
        {"atomic replace floor", false, false, AtomicReplaceFloor},
        {"replace, key in the middle", false, false, middle, 1.3},
        {"replace, into the first section", false, false, first, 1.3},
        {"replace, key in the middle, file just changed", false, true, middle, 1.3},
        {"in place, key in the middle", true, false, middle, 2.0},
        {"in place, into the first section", true, false, first, 2.0},
    };
    const Files files(folder, master);
    TakeTurns(kinds, files, rounds, clock);
    std::printf("%-58s %7.1f ms  (%.1f-%.1f ms)\n", kinds[0].name, Median(kinds[0].ms),
                *std::min_element(kinds[0].ms.begin(), kinds[0].ms.end()),
                *std::max_element(kinds[0].ms.begin(), kinds[0].ms.end()));
    for (std::size_t i = 1; i < kinds.size(); ++i) {
        Report(kinds[i].name, kinds[i].ms, kinds[i].ratios, kinds[i].goal);
    }
    for (std::size_t i = 1; i < kinds.size(); ++i) {
        if (!kinds[i].checkRatios.empty()) {
            Report(std::string(kinds[i].name) + ": torn-write check", kinds[i].ms,
                   kinds[i].checkRatios, 1.15);
        }
    }
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        files.Remove(i);
    }
    std::filesystem::remove(master);
}

// 10 small writes in folder, which holds extra names besides the file, from a fresh
// flushed file.
double TenWrites(const std::string& folder, const std::string& master, int* round) {
    const std::string path = folder + "/small.ini";
    std::filesystem::remove(path);
    CopyFlushed(master, path);
    SyncFolder(folder);
    const auto start = Clock::now();
    for (int i = 0; i < 10; ++i) {
        Write(path, bench_ini::kMiddleSection, bench_ini::kMiddleKey, ++*round);
    }
    return MsSince(start);
}

void CrowdedFolder(const std::string& folder, int rounds) {
    const std::string master = folder + "/small-master.ini";
    const std::string empty = folder + "/empty";
    const std::string crowded = folder + "/crowded";
    if (!bench_ini::WriteIniFile(master, 4096)) {
        Fail("write " + master);
    }
    std::filesystem::create_directory(empty);
    std::filesystem::create_directory(crowded);
    for (int i = 0; i < 300000; ++i) {
        const std::string name = crowded + "/n" + std::to_string(i);
        close(open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    }
    SyncFolder(crowded);
    int round = 0;
    TenWrites(empty, master, &round);  // the library and both folders warmed up
    TenWrites(crowded, master, &round);
    std::vector<double> emptyMs;
    std::vector<double> crowdedMs;
    std::vector<double> ratios;
    for (int i = 0; i < rounds; ++i) {
        const bool emptyFirst = i % 2 == 0;
        const double a = TenWrites(emptyFirst ? empty : crowded, master, &round);
        const double b = TenWrites(emptyFirst ? crowded : empty, master, &round);
        emptyMs.push_back(emptyFirst ? a : b);
        crowdedMs.push_back(emptyFirst ? b : a);
        ratios.push_back(crowdedMs.back() / emptyMs.back());
    }
    std::printf("%-58s %7.1f ms  (%.1f-%.1f ms, %d rounds)\n", "10 writes, empty folder",
                Median(emptyMs), *std::min_element(emptyMs.begin(), emptyMs.end()),
                *std::max_element(emptyMs.begin(), emptyMs.end()), rounds);
    Report("10 writes, folder of 300,000 names", crowdedMs, ratios, 1.2);
    std::filesystem::remove_all(crowded);
    std::filesystem::remove_all(empty);
    std::filesystem::remove(master);
}

}  // namespace

int main(int argc, char** argv) {
    std::string folder = argc > 1 ? argv[1] : "";
    const std::size_t mib = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 100;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 11;
    if (folder.empty()) {
        char pattern[] = "/tmp/inplace-bench-XXXXXX";
        folder = mkdtemp(pattern);
    }
    CheckClock clock;
    profile_store::SetEnvForTesting(&clock);
    FileWrites(folder, mib, rounds, clock);
    CrowdedFolder(folder, rounds * 3);
    profile_store::SetEnvForTesting(nullptr);
    if (argc <= 1) {
        std::filesystem::remove_all(folder);
    }
    return 0;
}
