#include "base/debug_text.hpp"

#include "base/utf8.hpp"

namespace base {

std::string debug_quoted(std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(s.size() + 2);
    out.push_back('"');
    std::size_t pos = 0;
    while (pos < s.size()) {
        const std::size_t start = pos;
        const auto c = utf8::next(s, pos);
        if (!c) {
            const auto byte = static_cast<unsigned char>(s[start]);
            out += "\\x";
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0xF]);
            pos = start + 1;
            continue;
        }
        switch (*c) {
            case U'"': out += "\\\""; break;
            case U'\\': out += "\\\\"; break;
            case U'\n': out += "\\n"; break;
            case U'\r': out += "\\r"; break;
            case U'\t': out += "\\t"; break;
            case U'\0': out += "\\0"; break;
            default:
                if (*c < 0x20 || (*c >= 0x7F && *c <= 0x9F)) {
                    out += "\\u{";
                    const auto v = static_cast<unsigned>(*c);
                    if (v >= 0x10) out.push_back(kHex[v >> 4]);
                    out.push_back(kHex[v & 0xF]);
                    out.push_back('}');
                } else {
                    out.append(s, start, pos - start);
                }
        }
    }
    out.push_back('"');
    return out;
}

}  // namespace base
