// How a step on the file system fails: 0 on success, otherwise the errno value the
// kernel gave (ENOENT for a missing name). Shared by the text layer's byte sources and
// the file-system seam.
#pragma once

namespace profile_store {

using Errno = int;

}  // namespace profile_store
