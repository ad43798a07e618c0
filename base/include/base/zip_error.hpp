#pragma once
// Errors of the ZIP container: a kind and a complete English message.
#include <cstdint>
#include <string>
#include <string_view>

namespace base::zip {

enum class ErrorKind {
    invalid_archive,  // the bytes are not a readable archive
    file_not_found,   // no entry of that name
    unsupported,      // a method, encryption or layout this reader does not handle
    crc_mismatch,     // inflated data does not match the recorded CRC-32
    size_mismatch,    // inflated data does not match the recorded size
    budget_exceeded,  // an entry is larger than the caller's byte budget
    invalid_input,    // the writer was given something it cannot write
    io,               // the underlying file or sink failed
};

// Stable lower-case name of a kind ("invalid_archive", ...).
std::string_view kind_name(ErrorKind kind);

struct Error {
    ErrorKind kind = ErrorKind::invalid_archive;
    std::string message;

    const std::string& what() const { return message; }

    // "invalid Zip archive: {detail}"
    static Error invalid(std::string_view detail);
    // "specified file not found in archive"
    static Error not_found();
    // "unsupported Zip archive: {detail}"
    static Error unsupported(std::string_view detail);
    static Error crc(std::uint32_t recorded, std::uint32_t computed);
    static Error size(std::string_view detail);
    static Error budget(std::uint64_t declared, std::uint64_t budget);
    // "cannot write entry: {detail}"
    static Error input(std::string_view detail);
    // "I/O error: {what}: {strerror(errnum)}"
    static Error io(std::string_view what, int errnum);
};

}  // namespace base::zip
