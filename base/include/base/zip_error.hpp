#pragma once
// Errors of the ZIP container: a kind and a complete English message.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/wire.hpp"

namespace base::zip {

enum class ErrorKind {
    InvalidArchive,  // the bytes are not a readable archive
    FileNotFound,    // no entry of that name
    Unsupported,     // a method, encryption or layout this reader does not handle
    CrcMismatch,     // inflated data does not match the recorded CRC-32
    SizeMismatch,    // inflated data does not match the recorded size
    CorruptData,     // stored data that does not inflate
    BudgetExceeded,  // an entry is larger than the caller's byte budget
    InvalidInput,    // the writer was given something it cannot write
    Io,              // the underlying file or sink failed
};

}  // namespace base::zip

namespace base::wire {
template <>
struct Names<zip::ErrorKind> {
    static constexpr std::array<std::string_view, 9> list{
        "invalid_archive", "file_not_found", "unsupported", "crc_mismatch", "size_mismatch",
        "corrupt_data",    "budget_exceeded", "invalid_input", "io",
    };
};
}  // namespace base::wire

namespace base::zip {

// Stable lower-case name of a kind ("invalid_archive", ...).
constexpr std::string_view kind_name(ErrorKind kind) { return wire::name(kind); }

struct Error {
    ErrorKind kind = ErrorKind::InvalidArchive;
    std::string message;

    const std::string& to_string() const { return message; }

    // "invalid Zip archive: {detail}"
    static Error invalid(std::string_view detail);
    // "specified file not found in archive"
    static Error not_found();
    // "unsupported Zip archive: {detail}"
    static Error unsupported(std::string_view detail);
    // "compression method not supported: {method}"
    static Error method(std::uint16_t method);
    // "unsupported Zip archive: Password required to decrypt file"
    static Error encrypted();
    // "Invalid checksum"
    static Error crc();
    // "File is larger than its declared uncompressed size"
    static Error too_large();
    // A size mismatch described by `detail`.
    static Error size(std::string_view detail);
    // "corrupt deflate stream" or "incomplete deflate stream"
    static Error corrupt_deflate();
    static Error incomplete_deflate();
    // "decompressed size {declared} exceeds limit {budget}"
    static Error budget(std::uint64_t declared, std::uint64_t budget);
    // "decompressed total {declared} exceeds limit {budget}"
    static Error total_budget(std::uint64_t declared, std::uint64_t budget);
    // "cannot write entry: {detail}"
    static Error input(std::string_view detail);
    // An entry the writer cannot record: "invalid Zip archive: {detail}".
    static Error unwritable(std::string_view detail);
    // "i/o error: {what}: {strerror(errnum)}"
    static Error io(std::string_view what, int errnum);
};

}  // namespace base::zip
