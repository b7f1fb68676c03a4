// A source of bytes whose reads fail from a chosen offset on, for the text layer's
// answers to a file it cannot read whole.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "byte_source.h"

namespace test_store {

// The bytes of a string that outlives the source; every read reaching failAt or beyond
// fails with EIO.
class FailingSource : public profile_store::ByteSource {
public:
    FailingSource(std::string_view bytes, std::uint64_t failAt) : bytes_(bytes), failAt_(failAt) {}

    profile_store::Errno ReadAt(std::uint64_t offset, char* data, std::size_t size,
                                std::size_t* count) override {
        return offset + size > failAt_ ? EIO : bytes_.ReadAt(offset, data, size, count);
    }

private:
    profile_store::StringSource bytes_;
    std::uint64_t failAt_;
};

}  // namespace test_store
