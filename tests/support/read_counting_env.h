// An Env over the real one that counts the store's passes over files: how often it opens
// a file for reading, and how many bytes it reads from the files it opened so. A call
// that reads a file once opens it once and reads no more bytes than it holds. Not
// thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "env.h"

namespace test_env {

class ReadCountingEnv : public profile_store::EnvWrapper {
public:
    using Errno = profile_store::Errno;
    using File = profile_store::File;

    ReadCountingEnv() : EnvWrapper(profile_store::Env::Default()) {}

    int opensForReading = 0;
    std::uint64_t bytesRead = 0;

    Errno Open(File* dir, const std::string& name, profile_store::OpenMode mode,
               std::unique_ptr<File>* file) override {
        Errno error = target().Open(dir, name, mode, file);
        if (error == 0 && mode == profile_store::OpenMode::kRead) {
            ++opensForReading;
            *file = std::make_unique<CountedFile>(std::move(*file), *this);
        }
        return error;
    }

private:
    class CountedFile : public profile_store::FileWrapper {
    public:
        CountedFile(std::unique_ptr<File> file, ReadCountingEnv& env)
            : FileWrapper(std::move(file)), env_(env) {}
        Errno ReadAt(std::uint64_t offset, char* data, std::size_t size,
                     std::size_t* count) override {
            Errno error = target().ReadAt(offset, data, size, count);
            env_.bytesRead += *count;
            return error;
        }

    private:
        ReadCountingEnv& env_;
    };
};

}  // namespace test_env
