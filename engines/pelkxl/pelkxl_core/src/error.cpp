#include "pelkxl_core/error.hpp"

#include <cstdint>

#include <fmt/format.h>

#include "base/debug_text.hpp"
#include "base/utf8.hpp"

namespace pelkxl_core::error {

std::string quoted(std::string_view s) { return base::debug_quoted(s); }

std::string Error::to_string() const {
    struct Visitor {
        std::string operator()(const Io& e) const { return "io error: " + e.code.message(); }
        std::string operator()(const Xlsx& e) const { return "xlsx error: " + e.text; }
        std::string operator()(const Format& e) const { return "format error: " + e.text; }
        std::string operator()(const SheetNotFound& e) const { return "sheet not found: " + quoted(e.name); }
        std::string operator()(const InvalidRange& e) const { return "invalid range: " + e.text; }
    };
    return std::visit(Visitor{}, v_);
}

}  // namespace pelkxl_core::error
