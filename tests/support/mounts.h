// Real file systems for tests, mounted under a scratch folder of the test's own: a bind
// mount of one file over another, an image file formatted by a mkfs program, a loop
// device for FUSE drivers that want a block device, and a FUSE mount. Each mount is
// undone by its destructor, before the scratch folder removes what is left. Mounting
// needs root (and /dev/fuse for FUSE); MountsUnavailable and FuseUnavailable say why a
// test cannot have them, so it can skip with that message.
#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "child_process.h"
#include "test_files.h"

namespace mounts {

// The full path of program, looked up in PATH and the system folders; empty when none.
inline std::string FindProgram(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string folders = std::string(path != nullptr ? path : "") + ":/usr/sbin:/sbin:/usr/bin";
    for (std::size_t at = 0; at <= folders.size();) {
        std::size_t colon = std::min(folders.find(':', at), folders.size());
        std::string candidate = folders.substr(at, colon - at) + "/" + program;
        if (colon > at && access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        at = colon + 1;
    }
    return "";
}

// Runs the program argv[0] (looked up as FindProgram does) with its output put away;
// returns what it wrote to standard output, or nullopt when it could not run or failed.
inline std::optional<std::string> Run(std::vector<std::string> argv) {
    argv[0] = FindProgram(argv[0]);
    if (argv[0].empty()) {
        return std::nullopt;
    }
    test_process::ChildProcess child(argv, {.error = test_process::ErrorTo::kNowhere});
    child.CloseInput();
    std::string text = child.ReadOutput();
    if (child.Wait() != 0) {
        return std::nullopt;
    }
    return text;
}

// Whether this process holds CAP_SYS_ADMIN, without which root in a container may not
// mount anything.
inline bool MayAdminister() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("CapEff:")) {
            return (std::stoull(line.substr(7), nullptr, 16) >> 21 & 1) != 0;
        }
    }
    return false;
}

// Why this process cannot mount, or empty.
inline std::string MountsUnavailable() {
    if (geteuid() != 0) {
        return "mounting a file system needs root";
    }
    return MayAdminister() ? "" : "this process may not mount (no CAP_SYS_ADMIN)";
}

// Why this process cannot mount a FUSE file system with driver, or empty.
inline std::string FuseUnavailable(const std::string& driver) {
    if (std::string missing = MountsUnavailable(); !missing.empty()) {
        return missing;
    }
    if (access("/dev/fuse", R_OK | W_OK) != 0) {
        return "no /dev/fuse";
    }
    return FindProgram(driver).empty() ? driver + " is not installed" : "";
}

// A fresh folder /tmp/PREFIX-XXXXXX, removed with what it holds once the mounts in it
// are gone (declare it before them).
class ScratchDir : public test_files::TempDir {
public:
    explicit ScratchDir(const std::string& prefix) : TempDir(prefix, Base::kSlashTmp) {}
};

// Something mounted at a folder or a file, unmounted by the destructor (waiting for a
// FUSE driver that is still busy, then detaching it).
class Mount {
public:
    Mount() = default;
    explicit Mount(std::string target) : target_(std::move(target)) {}
    ~Mount() { Unmount(); }
    Mount(Mount&& other) noexcept : target_(std::exchange(other.target_, "")) {}
    Mount& operator=(Mount&& other) noexcept {
        Unmount();
        target_ = std::exchange(other.target_, "");
        return *this;
    }

    bool mounted() const { return !target_.empty(); }

    // Binds the file or folder source over target (both must exist).
    static Mount Bind(const std::string& source, const std::string& target) {
        if (mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            return Mount();
        }
        return Mount(target);
    }

    // Runs the FUSE driver with arguments; the last one must be the mount point. The
    // driver goes into the background once the file system is mounted.
    static Mount Fuse(std::vector<std::string> driverAndArguments) {
        const std::string target = driverAndArguments.back();
        if (!Run(std::move(driverAndArguments))) {
            return Mount();
        }
        return Mount(target);
    }

private:
    void Unmount() {
        if (target_.empty()) {
            return;
        }
        for (int tries = 0; umount2(target_.c_str(), 0) != 0 && errno == EBUSY; ++tries) {
            if (tries == 50) {
                umount2(target_.c_str(), MNT_DETACH);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        target_.clear();
    }

    std::string target_;
};

// An image file of megabytes MiB formatted by mkfs (a program and its options, the
// image's path added last); with a loop device attached when asked for one.
class Image {
public:
    Image(std::string path, int megabytes, std::vector<std::string> mkfs) : path_(std::move(path)) {
        std::filesystem::resize_file(CreateEmpty(), static_cast<std::uintmax_t>(megabytes) << 20);
        mkfs.push_back(path_);
        formatted_ = Run(std::move(mkfs)).has_value();
    }
    ~Image() {
        if (!device_.empty()) {
            Run({"losetup", "-d", device_});
        }
    }
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    bool formatted() const { return formatted_; }
    const std::string& path() const { return path_; }

    // The image as a block device (/dev/loopN); empty when none can be had.
    const std::string& LoopDevice() {
        if (device_.empty()) {
            std::optional<std::string> device = Run({"losetup", "-f", "--show", path_});
            if (device && !device->empty()) {
                device_ = device->substr(0, device->find('\n'));
            }
        }
        return device_;
    }

private:
    const std::string& CreateEmpty() {
        close(open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        return path_;
    }

    std::string path_;
    bool formatted_ = false;
    std::string device_;
};

}  // namespace mounts
