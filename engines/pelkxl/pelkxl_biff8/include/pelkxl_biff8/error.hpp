#pragma once
// The error of the BIFF8 record reader: one message, shown after a fixed prefix.
#include <string>
#include <string_view>

namespace pelkxl_biff8 {

struct Error {
    std::string message;  // the complete text

    // "BIFF8 format error: {detail}"
    static Error format(std::string_view detail);
    const std::string& to_string() const { return message; }

    bool operator==(const Error&) const = default;
};

}  // namespace pelkxl_biff8
