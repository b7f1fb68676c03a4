// A folder with a file system of one kind mounted on it, for tests that run one case on
// each: tmpfs, ramfs, an ext4 image, overlayfs, and through FUSE a FAT, an exFAT and an
// NTFS image and a bindfs view that shows nobody's files as root's. "plain" mounts
// nothing. Built from the support library's mounts; mounted() is false, with skipReason
// set, where this machine cannot give the file system.
#pragma once

#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "mounts.h"

namespace reliability {

class MountedFolder {
public:
    explicit MountedFolder(const std::string& kind) : kind_(kind), scratch_("inplace-fs") {
        chmod(scratch_.path().c_str(), 0755);  // other users walk through it
        std::filesystem::create_directory(root());
        skipReason_ = kind == "plain" ? "" : mounts::MountsUnavailable();
        if (skipReason_.empty() && kind != "plain" && !Mount()) {
            skipReason_ = skipReason_.empty() ? "cannot mount " + kind + " here" : skipReason_;
        }
        chmod(root().c_str(), 0755);
    }

    bool mounted() const { return skipReason_.empty(); }
    const std::string& skipReason() const { return skipReason_; }
    std::string root() const { return scratch_.file("root"); }
    std::string path(const std::string& relative) const { return root() + "/" + relative; }
    // The names in the root, sorted, without ext4's own lost+found.
    std::vector<std::string> names() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(root())) {
            if (entry.path().filename() != "lost+found") {
                names.push_back(entry.path().filename().string());
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    // Where a bindfs view keeps its files.
    std::string source(const std::string& relative) const {
        return scratch_.file("source") + "/" + relative;
    }

private:
    bool MountKernel(const std::string& source, const std::string& type,
                     const std::string& options = "") {
        if (mount(source.c_str(), root().c_str(), type.c_str(), 0,
                  options.empty() ? nullptr : options.c_str()) != 0) {
            return false;
        }
        mount_ = mounts::Mount(root());
        return true;
    }

    bool MountFuse(std::vector<std::string> command) {
        if (skipReason_ = mounts::FuseUnavailable(command[0]); !skipReason_.empty()) {
            return false;
        }
        command.push_back(root());
        mount_ = mounts::Mount::Fuse(command);
        return mount_.mounted();
    }

    // An image formatted by mkfs; empty when the program is missing or fails.
    std::string Image(std::vector<std::string> mkfs) {
        if (mounts::FindProgram(mkfs[0]).empty()) {
            skipReason_ = mkfs[0] + " is not installed";
            return "";
        }
        image_ = std::make_unique<mounts::Image>(scratch_.file("fs.img"), 64, mkfs);
        return image_->formatted() ? image_->path() : "";
    }

    bool Mount() {
        if (kind_ == "tmpfs" || kind_ == "ramfs") {
            return MountKernel(kind_, kind_);
        }
        if (kind_ == "overlay") {
            for (const char* part : {"lower", "upper", "work"}) {
                std::filesystem::create_directory(scratch_.file(part));
            }
            return MountKernel("overlay", "overlay",
                               "lowerdir=" + scratch_.file("lower") + ",upperdir=" +
                                   scratch_.file("upper") + ",workdir=" + scratch_.file("work"));
        }
        if (kind_ == "ext4") {
            const std::string image = Image({"mkfs.ext4", "-q", "-F"});
            return !image.empty() && !image_->LoopDevice().empty() &&
                   MountKernel(image_->LoopDevice(), "ext4");
        }
        if (kind_ == "fat") {
            const std::string image = Image({"mkfs.fat"});
            return !image.empty() && MountFuse({"fusefat", "-o", "rw+", image});
        }
        if (kind_ == "ntfs") {
            const std::string image = Image({"mkntfs", "-F", "-q", "-f"});
            return !image.empty() && MountFuse({"ntfs-3g", image});
        }
        if (kind_ == "exfat") {
            const std::string image = Image({"mkfs.exfat"});
            return !image.empty() && !image_->LoopDevice().empty() &&
                   MountFuse({"mount.exfat-fuse", image_->LoopDevice()});
        }
        if (kind_ == "bindfs") {
            std::filesystem::create_directory(scratch_.file("source"));
            chmod(scratch_.file("source").c_str(), 0755);
            return MountFuse({"bindfs", "--map=nobody/root", scratch_.file("source")});
        }
        return false;
    }

    std::string kind_;
    mounts::ScratchDir scratch_;
    std::unique_ptr<mounts::Image> image_;  // destroyed after the mount, before the folder
    mounts::Mount mount_;
    std::string skipReason_;
};

}  // namespace reliability
