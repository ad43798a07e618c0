#pragma once
// The one error type of the spreadsheet core.
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

namespace pelkxl_core::error {

class Error {
public:
    struct Io {
        std::error_code code;
    };
    struct Xlsx {
        std::string text;
    };
    struct Format {
        std::string text;
    };
    struct SheetNotFound {
        std::string name;
    };
    struct InvalidRange {
        std::string text;
    };
    using Variant = std::variant<Io, Xlsx, Format, SheetNotFound, InvalidRange>;

    Error(Variant v) : v_(std::move(v)) {}
    static Error io(std::error_code ec) { return Error(Io{ec}); }
    static Error xlsx(std::string text) { return Error(Xlsx{std::move(text)}); }
    static Error format(std::string text) { return Error(Format{std::move(text)}); }
    static Error sheet_not_found(std::string name) { return Error(SheetNotFound{std::move(name)}); }
    static Error invalid_range(std::string text) { return Error(InvalidRange{std::move(text)}); }

    const Variant& variant() const { return v_; }
    template <class T>
    bool is() const { return std::holds_alternative<T>(v_); }

    // "io error: {}", "xlsx error: {}", "format error: {}", "sheet not found: {}"
    // (name quoted) or "invalid range: {}".
    std::string to_string() const;

private:
    Variant v_;
};

// A string literal form of `s`: double quotes around it, backslash escapes for
// double quotes, backslashes and control characters.
std::string quoted(std::string_view s);

}  // namespace pelkxl_core::error
