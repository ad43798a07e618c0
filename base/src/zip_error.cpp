#include "base/zip_error.hpp"

#include <cstring>

#include <fmt/format.h>

namespace base::zip {

std::string_view kind_name(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::invalid_archive: return "invalid_archive";
        case ErrorKind::file_not_found: return "file_not_found";
        case ErrorKind::unsupported: return "unsupported";
        case ErrorKind::crc_mismatch: return "crc_mismatch";
        case ErrorKind::size_mismatch: return "size_mismatch";
        case ErrorKind::budget_exceeded: return "budget_exceeded";
        case ErrorKind::invalid_input: return "invalid_input";
        case ErrorKind::io: return "io";
    }
    return "unknown";
}

Error Error::invalid(std::string_view detail) {
    return {ErrorKind::invalid_archive, fmt::format("invalid Zip archive: {}", detail)};
}
Error Error::not_found() { return {ErrorKind::file_not_found, "specified file not found in archive"}; }
Error Error::unsupported(std::string_view detail) {
    return {ErrorKind::unsupported, fmt::format("unsupported Zip archive: {}", detail)};
}
Error Error::crc(std::uint32_t recorded, std::uint32_t computed) {
    return {ErrorKind::crc_mismatch,
            fmt::format("invalid checksum: recorded CRC-32 {:08x}, data has {:08x}", recorded, computed)};
}
Error Error::size(std::string_view detail) { return {ErrorKind::size_mismatch, fmt::format("size mismatch: {}", detail)}; }
Error Error::budget(std::uint64_t declared, std::uint64_t budget) {
    return {ErrorKind::budget_exceeded,
            fmt::format("entry of {} bytes exceeds the budget of {} bytes", declared, budget)};
}
Error Error::input(std::string_view detail) {
    return {ErrorKind::invalid_input, fmt::format("cannot write entry: {}", detail)};
}
Error Error::io(std::string_view what, int errnum) {
    return {ErrorKind::io, fmt::format("I/O error: {}: {}", what, std::strerror(errnum))};
}

}  // namespace base::zip
