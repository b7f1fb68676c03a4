#include "mapped_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>

namespace profile_store {
namespace {

// One live mapping, in the list of the thread that made it. The SIGBUS handler walks
// that list on the same thread, in the middle of any code, so a record is complete
// before it is linked in and torn is a lock-free atomic.
struct MappedRange {
    char* begin = nullptr;
    std::size_t size = 0;
    std::atomic<bool> torn{false};
    MappedRange* next = nullptr;
};

// A SIGBUS from a memory access is delivered to the thread that made it, so each thread
// needs to know only its own mappings.
thread_local MappedRange* threadMappings = nullptr;

struct sigaction previousBusAction;
std::size_t pageSize = 0;

MappedRange* RangeHolding(const char* address) {
    for (MappedRange* range = threadMappings; range != nullptr; range = range->next) {
        if (address >= range->begin && address < range->begin + range->size) {
            return range;
        }
    }
    return nullptr;
}

// Maps zeros from the page holding address to the end of the range: every later page
// lies past the cut too and would fault in turn.
bool ZeroFrom(MappedRange* range, const char* address) {
    const std::size_t offset =
        static_cast<std::size_t>(address - range->begin) / pageSize * pageSize;
    void* patch = mmap(range->begin + offset, range->size - offset, PROT_READ,
                       MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return patch != MAP_FAILED;
}

// Hands a SIGBUS that is not ours to the handler that was there before. Without one the
// default action ends the process, as it would have without us; an ignored SIGBUS from
// a fault would repeat the fault forever, so it is treated as the default too.
void PassOn(int number, siginfo_t* info, void* context) {
    if ((previousBusAction.sa_flags & SA_SIGINFO) != 0) {
        previousBusAction.sa_sigaction(number, info, context);
    } else if (previousBusAction.sa_handler != SIG_DFL && previousBusAction.sa_handler != SIG_IGN) {
        previousBusAction.sa_handler(number);
    } else {
        signal(SIGBUS, SIG_DFL);
        raise(SIGBUS);
    }
}

void OnBusError(int number, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    MappedRange* range = info->si_code == BUS_ADRERR
                             ? RangeHolding(static_cast<const char*>(info->si_addr))
                             : nullptr;
    if (range != nullptr && ZeroFrom(range, static_cast<const char*>(info->si_addr))) {
        range->torn.store(true);
        errno = savedErrno;
        return;
    }
    errno = savedErrno;
    PassOn(number, info, context);
}

// The previous action is read before ours goes in, so that a SIGBUS arriving at once
// already finds it.
Errno InstallHandlerOnce() {
    static std::once_flag once;
    static Errno result = 0;
    std::call_once(once, [] {
        pageSize = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        struct sigaction action {};
        action.sa_sigaction = OnBusError;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        bool installed = sigaction(SIGBUS, nullptr, &previousBusAction) == 0 &&
                         sigaction(SIGBUS, &action, nullptr) == 0;
        result = installed ? 0 : errno;
    });
    return result;
}

// Keeps a descriptor of the file, so that Intact() can also tell a cut within the last
// page, which zeros that page's tail without a fault.
class MappedBytes : public FileBytes {
public:
    MappedBytes(int fd, char* begin, std::size_t size) : fd_(fd) {
        range_.begin = begin;
        range_.size = size;
        range_.next = threadMappings;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        threadMappings = &range_;
    }
    ~MappedBytes() override {
        for (MappedRange** link = &threadMappings; *link != nullptr; link = &(*link)->next) {
            if (*link == &range_) {
                *link = range_.next;
                break;
            }
        }
        std::atomic_signal_fence(std::memory_order_seq_cst);
        munmap(range_.begin, range_.size);
        close(fd_);
    }
    MappedBytes(const MappedBytes&) = delete;
    MappedBytes& operator=(const MappedBytes&) = delete;

    std::string_view view() const override { return {range_.begin, range_.size}; }
    bool Intact() const override {
        struct stat st;
        return !range_.torn.load() && fstat(fd_, &st) == 0 &&
               static_cast<std::uint64_t>(st.st_size) >= range_.size;
    }

private:
    int fd_;
    MappedRange range_;
};

}  // namespace

Errno MapFile(int fd, std::size_t size, std::unique_ptr<FileBytes>* bytes) {
    if (Errno error = InstallHandlerOnce()) {
        return error;
    }
    const int kept = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (kept < 0) {
        return errno;
    }
    void* begin = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (begin == MAP_FAILED) {
        const Errno error = errno;
        close(kept);
        return error;
    }
    try {
        *bytes = std::make_unique<MappedBytes>(kept, static_cast<char*>(begin), size);
    } catch (...) {
        munmap(begin, size);
        close(kept);
        throw;
    }
    return 0;
}

}  // namespace profile_store
