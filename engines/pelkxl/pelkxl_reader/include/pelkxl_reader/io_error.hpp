#pragma once
// The I/O errors of the reader's byte streams: a kind and the complete text.
#include <cstdint>
#include <string>

namespace pelkxl_reader {

struct IoError {
    enum class Kind : std::uint8_t { InvalidInput, InvalidData, Other };
    Kind kind = Kind::Other;
    std::string message;

    // "invalid seek to a negative or overflowing position" (invalid input)
    static IoError invalid_seek() { return {Kind::InvalidInput, "invalid seek to a negative or overflowing position"}; }
    // "invalid_zip_directory" (invalid data)
    static IoError invalid_zip_directory() { return {Kind::InvalidData, "invalid_zip_directory"}; }
    static IoError other(std::string text) { return {Kind::Other, std::move(text)}; }

    const std::string& to_string() const { return message; }
    bool operator==(const IoError&) const = default;
};

}  // namespace pelkxl_reader
