// A folder of its own under /tmp with a file system mounted on it, for tests that need a
// real one: tmpfs, ramfs, an ext4 image, overlayfs, and through FUSE a FAT, an exFAT and
// an NTFS image and a bindfs view that maps the owner nobody to root. "plain" mounts
// nothing. Everything it mounted is unmounted at the end. Needs root; mounted() is false
// where the file system or its tools are missing, so the caller can skip.
#pragma once

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace reliability {

class MountedFolder {
public:
    explicit MountedFolder(const std::string& kind) : kind_(kind) {
        std::string pattern = "/tmp/inplace-fs-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        base_ = pattern;
        chmod(base_.c_str(), 0755);  // other users walk through it
        std::filesystem::create_directory(root());
        mounted_ = geteuid() == 0 && Mount();
        chmod(root().c_str(), 0755);
    }
    ~MountedFolder() {
        if (mounted_ && kind_ != "plain") {
            umount2(root().c_str(), 0) == 0 || umount2(root().c_str(), MNT_DETACH);
        }
        if (!loop_.empty()) {
            Run("losetup -d " + loop_);
        }
        std::error_code ignored;
        std::filesystem::remove_all(base_, ignored);
    }
    MountedFolder(const MountedFolder&) = delete;
    MountedFolder& operator=(const MountedFolder&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& kind() const { return kind_; }
    std::string root() const { return (base_ / "root").string(); }
    std::string path(const std::string& relative) const { return root() + "/" + relative; }
    // Where a bindfs view keeps its files.
    std::string source(const std::string& relative) const {
        return (base_ / "source" / relative).string();
    }

private:
    static bool Run(const std::string& command) {
        return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
    }

    std::string Image(const std::string& make) {
        const std::string image = (base_ / "image").string();
        return Run("truncate -s 32M " + image) && Run(make + " " + image) ? image : "";
    }

    bool Mount() {
        const std::string at = root();
        if (kind_ == "plain") {
            return true;
        }
        if (kind_ == "tmpfs" || kind_ == "ramfs") {
            return mount(kind_.c_str(), at.c_str(), kind_.c_str(), 0, nullptr) == 0;
        }
        if (kind_ == "ext4") {
            const std::string image = Image("mkfs.ext4 -q -F");
            return !image.empty() && Run("mount -o loop " + image + " " + at);
        }
        if (kind_ == "overlay") {
            for (const char* part : {"lower", "upper", "work"}) {
                std::filesystem::create_directory(base_ / part);
            }
            const std::string options = "lowerdir=" + (base_ / "lower").string() +
                                        ",upperdir=" + (base_ / "upper").string() +
                                        ",workdir=" + (base_ / "work").string();
            return mount("overlay", at.c_str(), "overlay", 0, options.c_str()) == 0;
        }
        if (access("/dev/fuse", R_OK | W_OK) != 0) {
            return false;
        }
        if (kind_ == "fat") {
            const std::string image = Image("mkfs.vfat");
            return !image.empty() && Run("fusefat -o rw+ " + image + " " + at);
        }
        if (kind_ == "ntfs") {
            const std::string image = Image("mkntfs -F -q -f");
            return !image.empty() && Run("ntfs-3g " + image + " " + at);
        }
        if (kind_ == "exfat") {
            const std::string image = Image("mkfs.exfat");
            loop_ = image.empty() ? "" : LoopDevice(image);
            return !loop_.empty() && Run("mount.exfat-fuse " + loop_ + " " + at);
        }
        if (kind_ == "bindfs") {
            std::filesystem::create_directory(base_ / "source");
            chmod((base_ / "source").c_str(), 0755);
            return Run("bindfs --map=nobody/root " + (base_ / "source").string() + " " + at);
        }
        return false;
    }

    std::string LoopDevice(const std::string& image) {
        const std::string answer = (base_ / "loop").string();
        if (std::system(("losetup -f --show " + image + " >" + answer + " 2>/dev/null").c_str()) !=
            0) {
            return "";
        }
        std::string device;
        std::ifstream(answer) >> device;
        return device;
    }

    std::string kind_;
    std::filesystem::path base_;
    std::string loop_;
    bool mounted_ = false;
};

}  // namespace reliability
