#include "pelkxl_core/error.hpp"

#include <cstdint>

#include <fmt/format.h>

#include "base/utf8.hpp"

namespace pelkxl_core::error {

std::string quoted(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 2);
    out.push_back('"');
    std::size_t pos = 0;
    while (pos < s.size()) {
        const std::size_t start = pos;
        const auto c = base::utf8::next(s, pos);
        if (!c) {
            out.append(s.substr(start, pos - start));
            continue;
        }
        switch (*c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case 0: out += "\\0"; break;
            default:
                // C0 and C1 control characters and DEL.
                if (*c < 0x20 || (*c >= 0x7F && *c <= 0x9F)) {
                    out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(*c));
                } else {
                    out.append(s.substr(start, pos - start));
                }
        }
    }
    out.push_back('"');
    return out;
}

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
