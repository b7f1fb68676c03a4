#include "file_resolve.h"

#include <unistd.h>

#include <cerrno>
#include <deque>
#include <vector>

namespace profile_store {
namespace {

// As the kernel's limit on links in one lookup.
constexpr int kMaxLinks = 40;
constexpr std::uint32_t kParentDirectoryMode = 0777;

// One step of the walk: a name to open in the current directory, or the end of a link's
// expansion, where the link is checked against what it led to.
struct Step {
    std::string name;
    bool linkEnd = false;
    FileInfo link;
};

std::vector<std::string> ComponentsOf(const std::string& path) {
    std::vector<std::string> components;
    for (std::size_t at = 0; at <= path.size();) {
        std::size_t slash = path.find('/', at);
        slash = slash == std::string::npos ? path.size() : slash;
        if (slash > at) {
            components.push_back(path.substr(at, slash - at));
        }
        at = slash + 1;
    }
    return components;
}

class Walk {
public:
    Walk(Env& env, const ResolveOptions& options) : env_(env), options_(options), me_(geteuid()) {}

    Status Run(const std::string& path, ResolvedPath* resolved) {
        Status walked = WalkAll(path, resolved);
        if (directoryMissing_) {
            *resolved = {};
        }
        resolved->directoryMissing = directoryMissing_;
        return walked;
    }

private:
    Status WalkAll(const std::string& path, ResolvedPath* resolved) {
        if (Status started = Start(path); !started.ok() || directoryMissing_) {
            return started;
        }
        while (!steps_.empty()) {
            Step step = std::move(steps_.front());
            steps_.pop_front();
            Status stepped = step.linkEnd ? CheckLinkEnd(step.link) : Enter(step.name);
            if (!stepped.ok() || directoryMissing_) {
                return stepped;
            }
            if (missing_) {
                return Finish(resolved);
            }
        }
        return finalName_.empty() ? StoreError::kNotRegularFile : Finish(resolved);
    }

    // Begins at the root or the working directory; the path's names go in front of
    // whatever is still to walk.
    Status Start(const std::string& path) {
        currentPath_ = path.starts_with('/') ? "/" : ".";
        if (Errno error = Open(nullptr, currentPath_, &current_)) {
            return Failed(error);
        }
        Push(path);
        return {};
    }

    // The path of the directory name lies in, as walked: for a reason that names it.
    static std::string Joined(const std::string& directory, const std::string& name) {
        if (directory == ".") {
            return name;
        }
        return directory.ends_with('/') ? directory + name : directory + "/" + name;
    }

    void Push(const std::string& path) {
        std::vector<std::string> names = ComponentsOf(path);
        for (auto name = names.rbegin(); name != names.rend(); ++name) {
            steps_.push_front(Step{*name, false, {}});
        }
    }

    // Why a step failed. A name on the way that is missing or no directory (the working
    // directory removed, a directory removed meanwhile among them) is no failure: the
    // walk ends there, with no file.
    Status Failed(Errno error) {
        if (error == ENOENT || error == ENOTDIR) {
            directoryMissing_ = true;
            return {};
        }
        return ErrorFromErrno(error);
    }

    Errno Open(File* dir, const std::string& name, std::unique_ptr<File>* node) {
        Errno error = env_.Open(dir, name, OpenMode::kNode, node);
        return error != 0 ? error : (*node)->Stat(&reached_);
    }

    // Names still to walk after the current step, link ends not counted.
    int NamesLeft() const {
        int count = 0;
        for (const Step& step : steps_) {
            count += step.linkEnd ? 0 : 1;
        }
        return count;
    }

    bool InsideLink() const {
        for (const Step& step : steps_) {
            if (step.linkEnd) {
                return true;
            }
        }
        return false;
    }

    bool Trusted(const FileInfo& link) const { return link.owner == me_ || link.owner == 0; }

    Status CheckLinkEnd(const FileInfo& link) const {
        return Trusted(link) || link.owner == reached_.owner ? Status()
                                                             : Status(StoreError::kUnsafeLink);
    }

    Status Enter(const std::string& name) {
        if (name == ".") {
            return {};
        }
        const bool last = NamesLeft() == 0;
        std::unique_ptr<File> node;
        Errno error = Open(current_.get(), name, &node);
        if (error == ENOENT && !last && CanCreate()) {
            error = MakeDirectory(name);
            if (error == EACCES || error == EPERM) {
                return Status(StoreError::kFolderNotWritable, currentPath_);
            }
            if (error == 0) {
                error = Open(current_.get(), name, &node);
            }
        }
        if (error == ENOENT && last && name != "..") {
            missing_ = true;
            finalName_ = name;
            return {};
        }
        if (error != 0) {
            return Failed(error);
        }
        if (reached_.type == FileType::kLink) {
            return reached_.onProcFs ? FollowProcLink(name, *node) : FollowLink(*node);
        }
        if (last) {
            finalName_ = name;
            finalInfo_ = reached_;
            return reached_.type == FileType::kDirectory ? Status(StoreError::kNotRegularFile)
                                                         : Status();
        }
        if (reached_.type != FileType::kDirectory) {
            return Failed(ENOTDIR);
        }
        current_ = std::move(node);
        currentPath_ = Joined(currentPath_, name);
        return {};
    }

    bool CanCreate() const { return options_.missingDirectoryMode.has_value() && !InsideLink(); }

    Errno MakeDirectory(const std::string& name) {
        std::uint32_t mode =
            NamesLeft() == 1 ? *options_.missingDirectoryMode : kParentDirectoryMode;
        Errno error = env_.MakeDirectory(current_.get(), name, mode);
        return error == EEXIST ? 0 : error;  // another writer made it first: as good
    }

    // Reads the link through the node already opened, so the target read is the target
    // of the link whose owner was seen, and walks the target before the rest.
    Status FollowLink(File& link) {
        const FileInfo linkInfo = reached_;
        std::string target;
        if (++links_ > kMaxLinks) {
            return StoreError::kInputOutput;
        }
        if (Errno error = env_.ReadLink(&link, "", &target)) {
            return Failed(error);
        }
        if (target.empty()) {
            return Failed(ENOENT);  // as the kernel answers an empty link
        }
        steps_.push_front(Step{"", true, linkInfo});
        Push(target);
        if (target.starts_with('/')) {
            currentPath_ = "/";
            if (Errno error = Open(nullptr, currentPath_, &current_)) {
                return Failed(error);
            }
        }
        return {};
    }

    // A /proc link stands for what the kernel holds, never for its text: a directory is
    // walked on from, a file is the end. Its owner is checked like any link's.
    Status FollowProcLink(const std::string& name, File& link) {
        const FileInfo linkInfo = reached_;
        const bool last = NamesLeft() == 0;
        std::unique_ptr<File> target;
        Errno error = env_.OpenProcLink(*current_, name, &target);
        if (error != 0 || (error = target->Stat(&reached_)) != 0) {
            return Failed(error);
        }
        if (Status checked = CheckLinkEnd(linkInfo); !checked.ok()) {
            return checked;
        }
        if (reached_.type == FileType::kDirectory) {
            current_ = std::move(target);
            return last ? Status(StoreError::kNotRegularFile) : Status();
        }
        if (!last) {
            return Failed(ENOTDIR);
        }
        if ((error = env_.ReadLink(&link, "", &procLinkText_)) != 0) {
            return Failed(error);
        }
        procFile_ = std::move(target);
        finalName_ = name;
        finalInfo_ = reached_;
        return {};
    }

    // A missing file is reached through dangling links only when they may name a file
    // to create: the caller's or root's, and not in /proc.
    Status CheckDanglingLinks() const {
        for (const Step& step : steps_) {
            if (step.linkEnd && step.link.onProcFs) {
                return StoreError::kNotRegularFile;
            }
            if (step.linkEnd && !Trusted(step.link)) {
                return StoreError::kUnsafeLink;
            }
        }
        return {};
    }

    Status Finish(ResolvedPath* resolved) {
        if (Status links = CheckDanglingLinks(); !links.ok()) {
            return links;
        }
        if (procFile_ != nullptr) {
            resolved->directory.reset();
            resolved->name.clear();
            resolved->file = finalInfo_;
            resolved->procFile = std::move(procFile_);
            resolved->procLinkText = procLinkText_;
            return {};
        }
        // Kept as the walk opened it, a node: names are opened, made and renamed in it
        // with search and write permission alone, so a folder its caller may not list
        // serves as well as any.
        resolved->directory = std::move(current_);
        resolved->procFile.reset();
        resolved->directoryPath = currentPath_;
        resolved->name = finalName_;
        resolved->file.reset();
        if (!missing_) {
            resolved->file = finalInfo_;
        }
        return {};
    }

    Env& env_;
    const ResolveOptions& options_;
    const std::uint32_t me_;
    std::deque<Step> steps_;
    std::unique_ptr<File> current_;  // the directory the next name is opened in
    std::string currentPath_;        // its path as walked
    FileInfo reached_;               // what the last name opened is
    int links_ = 0;
    bool missing_ = false;           // the last name is missing
    bool directoryMissing_ = false;  // a name before it is
    std::string finalName_;
    FileInfo finalInfo_;
    std::unique_ptr<File> procFile_;  // the end, when a /proc link to a file is
    std::string procLinkText_;
};

}  // namespace

Errno SyncFolder(File& directory, File& file) {
    const Errno error = directory.Sync();
    return error == EACCES ? file.SyncFileSystem() : error;
}

StoreError ErrorFromErrno(Errno error) {
    switch (error) {
        case 0:
            return StoreError::kNone;
        case ENOENT:
        case ENOTDIR:
            return StoreError::kNotFound;
        case EACCES:
        case EPERM:
        case EROFS:
            return StoreError::kPermissionDenied;
        case EISDIR:
        case ENXIO:
        case ENODEV:
            return StoreError::kNotRegularFile;
        case ENAMETOOLONG:
            return StoreError::kNameTooLong;
        case ENOSPC:
        case EDQUOT:
            return StoreError::kDiskFull;
        case ENOMEM:
            return StoreError::kOutOfMemory;
        case EWOULDBLOCK:
            return StoreError::kLockTimeout;
        default:
            return StoreError::kInputOutput;
    }
}

Status ResolvePath(Env& env, const std::string& path, const ResolveOptions& options,
                   ResolvedPath* resolved) {
    return Walk(env, options).Run(path, resolved);
}

Status ResolveProcFileByText(Env& env, const ResolveOptions& options, ResolvedPath* resolved) {
    ResolvedPath byText;
    const bool absolute = resolved->procLinkText.starts_with('/');
    if (!absolute || !ResolvePath(env, resolved->procLinkText, options, &byText).ok() ||
        byText.procFile != nullptr || !byText.file || !SameFile(*byText.file, *resolved->file)) {
        return StoreError::kUnsafeLink;
    }
    *resolved = std::move(byText);
    return {};
}

}  // namespace profile_store
