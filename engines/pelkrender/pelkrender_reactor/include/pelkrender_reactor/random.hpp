#pragma once
// Random bytes from the operating system's random device.
#include <cstddef>
#include <expected>
#include <string>

#include "base/bytes.hpp"

namespace pelkrender_reactor::random {

struct Error {
    int errnum = 0;       // 0 when the device ran dry
    std::string message;  // the operating system's reason
};

// `n` bytes from /dev/urandom.
std::expected<base::Bytes, Error> random_bytes(std::size_t n);

}  // namespace pelkrender_reactor::random
