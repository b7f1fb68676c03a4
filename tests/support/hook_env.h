// An Env over the real one that lets a test step in at the moments a race needs: right
// after the store's first read from a file, right after its first successful lock, and
// right before its first temporary file.
// It can also count Random up from a seed (so a test knows the temporary names in
// advance), pretend the first few temporary names are taken, and count the store's
// passes over files: how often it opens one for reading and how many bytes it reads
// from the files it opened so. Not thread-safe.
#pragma once

#include <cerrno>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <marroway/testing/env.h>

namespace test_env {

class HookEnv : public profile_store::EnvWrapper {
public:
    using Errno = profile_store::Errno;
    using File = profile_store::File;

    HookEnv() : EnvWrapper(profile_store::Env::Default()) {}

    // Each runs once, then is cleared; still set afterwards means the moment never came.
    std::function<void()> afterFirstRead;
    std::function<void()> afterFirstLock;
    std::function<void()> beforeFirstCreate;
    std::optional<std::uint64_t> nextRandom;
    int refuseCreates = 0;                  // the first this many creations fail with EEXIST
    std::vector<std::string> createdNames;  // every name the store tried to create
    int opensForReading = 0;
    std::uint64_t bytesRead = 0;  // from the files opened for reading

    Errno Open(File* dir, const std::string& name, profile_store::OpenMode mode,
               std::unique_ptr<File>* file) override {
        const bool reading = mode == profile_store::OpenMode::kRead;
        Errno error = Watched(target().Open(dir, name, mode, file), file, reading);
        opensForReading += error == 0 && reading ? 1 : 0;
        return error;
    }
    Errno CreateFile(File& dir, const std::string& name, std::uint32_t mode,
                     std::unique_ptr<File>* file) override {
        RunOnce(beforeFirstCreate);
        createdNames.push_back(name.substr(name.find_last_of('/') + 1));
        if (refuseCreates > 0) {
            --refuseCreates;
            return EEXIST;
        }
        return Watched(target().CreateFile(dir, name, mode, file), file, false);
    }
    std::uint64_t Random() override { return nextRandom ? (*nextRandom)++ : target().Random(); }

private:
    class WatchedFile : public profile_store::FileWrapper {
    public:
        WatchedFile(std::unique_ptr<File> file, HookEnv& env, bool openedForReading)
            : FileWrapper(std::move(file)), env_(env), openedForReading_(openedForReading) {}
        Errno ReadAt(std::uint64_t offset, char* data, std::size_t size,
                     std::size_t* count) override {
            Errno error = target().ReadAt(offset, data, size, count);
            env_.bytesRead += openedForReading_ ? *count : 0;
            RunOnce(env_.afterFirstRead);
            return error;
        }
        Errno Lock(std::uint32_t waitMs) override {
            Errno error = target().Lock(waitMs);
            if (error == 0) {
                RunOnce(env_.afterFirstLock);
            }
            return error;
        }

    private:
        HookEnv& env_;
        bool openedForReading_;
    };

    static void RunOnce(std::function<void()>& hook) {
        if (hook) {
            std::function<void()> run = std::move(hook);
            hook = nullptr;
            run();
        }
    }

    Errno Watched(Errno error, std::unique_ptr<File>* file, bool openedForReading) {
        if (error == 0) {
            *file = std::make_unique<WatchedFile>(std::move(*file), *this, openedForReading);
        }
        return error;
    }
};

}  // namespace test_env
