// Read-only mappings of whole files that survive the file being cut short meanwhile.
// Reading a mapped page past the end of a truncated file raises SIGBUS; a handler
// installed on the first mapping turns that into zeros for the mappings of the faulting
// thread and leaves every other SIGBUS to the handler that was there before.
#pragma once

#include <cstddef>
#include <memory>

#include "env.h"

namespace profile_store {

// Maps the first size bytes (size > 0) of the regular file open as fd, read-only and
// populated, into *bytes; fd stays the caller's (the bytes keep a copy of it). Returns
// an errno when the file cannot be mapped or the handler cannot be installed. When the
// file is cut short while the bytes are in use, they read as zeros past the cut (whole
// pages from the first one read there) and Intact() is false. The object must be used
// and destroyed on the calling thread: a fault on another thread is not caught.
Errno MapFile(int fd, std::size_t size, std::unique_ptr<FileBytes>* bytes);

}  // namespace profile_store
