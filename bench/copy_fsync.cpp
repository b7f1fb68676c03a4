// The floors for a write, the least any tool must do to store a file soundly:
//   copy_fsync SOURCE TARGET    copies SOURCE to a new file TARGET and flushes it to disk;
//   copy_fsync --replace FILE   does the same to a temporary file beside FILE, renames it
//                               over FILE (which also pays for freeing the old file) and
//                               flushes the directory: the atomic-replace floor.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool WriteAll(int fd, const char* data, ssize_t size) {
    while (size > 0) {
        const ssize_t written = write(fd, data, static_cast<std::size_t>(size));
        if (written < 0) {
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

bool Copy(int source, int target) {
    std::vector<char> buffer(1 << 20);
    while (true) {
        const ssize_t got = read(source, buffer.data(), buffer.size());
        if (got <= 0) {
            return got == 0;
        }
        if (!WriteAll(target, buffer.data(), got)) {
            return false;
        }
    }
}

bool CopyAndSync(const char* source, const char* target) {
    const int from = open(source, O_RDONLY | O_CLOEXEC);
    const int to = open(target, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    const bool copied = from >= 0 && to >= 0 && Copy(from, to) && fsync(to) == 0;
    const bool closed = (to < 0 || close(to) == 0) && (from < 0 || close(from) == 0);
    return copied && closed;
}

// Flushes the directory that holds path, so that a rename in it is durable.
bool SyncDirectoryOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool synced = fd >= 0 && fsync(fd) == 0;
    return (fd < 0 || close(fd) == 0) && synced;
}

}  // namespace

int main(int argc, char** argv) {
    const bool replace = argc == 3 && std::strcmp(argv[1], "--replace") == 0;
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SOURCE TARGET | --replace FILE\n", argv[0]);
        return 2;
    }
    const std::string target = replace ? std::string(argv[2]) + ".copy" : argv[2];
    const char* source = replace ? argv[2] : argv[1];
    const bool done =
        CopyAndSync(source, target.c_str()) &&
        (!replace || (rename(target.c_str(), source) == 0 && SyncDirectoryOf(source)));
    if (!done) {
        std::perror("copy_fsync");
    }
    return done ? 0 : 1;
}
