#include "pelkxl_core/error.hpp"

#include <cstdio>

namespace pelkxl_core::error {

std::string quoted(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 2);
    out.push_back('"');
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char buf[12];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", c);
                    out += buf;
                } else {
                    out.push_back(ch);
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
