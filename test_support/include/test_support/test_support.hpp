#pragma once
// Helpers shared by the tests and the fuzz targets (header only; both add
// test_support/include to their include path).
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "base/xml_pull.hpp"

namespace test_support {

// A fuzz target's invariant: a false `ok` stops the run as a crash.
inline void check(bool ok) {
    if (!ok) std::abort();
}

// A byte source that hands out `data` at most `chunk` bytes per read.
class ChunkSource : public base::xml_pull::ByteSource {
public:
    ChunkSource(std::string_view data, std::size_t chunk) : data_(data), chunk_(chunk) {}
    std::expected<std::size_t, std::string> read(std::span<base::Byte> out) override {
        const std::size_t n = std::min({out.size(), chunk_, data_.size() - at_});
        if (n) std::memcpy(out.data(), data_.data() + at_, n);
        at_ += n;
        return n;
    }

private:
    std::string_view data_;
    std::size_t chunk_;
    std::size_t at_ = 0;
};

}  // namespace test_support
