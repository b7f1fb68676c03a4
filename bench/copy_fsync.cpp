// The floor for a write: copies SOURCE to a new file TARGET and flushes it to the disk,
// the least any tool must do to replace a file soundly. copy_fsync SOURCE TARGET
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SOURCE TARGET\n", argv[0]);
        return 2;
    }
    const int source = open(argv[1], O_RDONLY | O_CLOEXEC);
    const int target = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    const bool copied = source >= 0 && target >= 0 && Copy(source, target) && fsync(target) == 0;
    if (!copied) {
        std::perror("copy_fsync");
    }
    return copied && close(target) == 0 ? 0 : 1;
}
