#include "result_buffer.h"

#include <algorithm>
#include <cstring>

namespace profile_store {

std::uint32_t CopyString(std::string_view text, char* buffer, std::uint32_t size) {
    if (size == 0) {
        return 0;
    }
    std::size_t count = std::min<std::size_t>(text.size(), size - 1);
    if (count > 0) {
        std::memcpy(buffer, text.data(), count);
    }
    buffer[count] = '\0';
    return static_cast<std::uint32_t>(count);
}

// The block fits while it and its final NUL leave one character spare: a block that
// would fill the buffer exactly counts as cut, as the platform reports it.
bool BlockWriter::Fits() const {
    return length_ + 2 <= size_;
}

bool BlockWriter::Append(std::string_view text) {
    if (!Fits()) {
        return false;
    }
    // Characters are kept only below size - 2, leaving room for the two closing NULs.
    std::uint64_t room = size_ >= 2 ? size_ - 2 : 0;
    if (length_ < room && !text.empty()) {
        std::size_t count =
            static_cast<std::size_t>(std::min<std::uint64_t>(text.size(), room - length_));
        std::memcpy(buffer_ + length_, text.data(), count);
    }
    length_ += text.size();
    return Fits();
}

bool BlockWriter::EndEntry() {
    return Append(std::string_view("\0", 1));
}

std::uint32_t BlockWriter::Finish() {
    if (size_ == 0) {
        return 0;
    }
    if (size_ == 1) {
        buffer_[0] = '\0';
        return 0;
    }
    if (Fits()) {
        buffer_[length_] = '\0';
        if (length_ == 0) {
            buffer_[1] = '\0';
        }
        return static_cast<std::uint32_t>(length_);
    }
    buffer_[size_ - 2] = '\0';
    buffer_[size_ - 1] = '\0';
    return size_ - 2;
}

}  // namespace profile_store
