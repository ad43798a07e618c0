#pragma once
// Attribute writers shared by the setting elements.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/numtext.hpp"
#include "pelkxl_writer/number_text.hpp"
#include "pelkxl_writer/xml_escape.hpp"

namespace pelkxl_writer::setup_text {

inline void flag(std::string& out, std::string_view name, const std::optional<bool>& v) {
    if (!v) return;
    out += ' ';
    out += name;
    out += *v ? "=\"1\"" : "=\"0\"";
}

inline void text(std::string& out, std::string_view name, const std::optional<std::string>& v) {
    if (!v) return;
    out += ' ';
    out += name;
    out += "=\"";
    out += xml_escape::attr(*v);
    out += '"';
}

inline void number(std::string& out, std::string_view name, std::uint64_t v) {
    out += ' ';
    out += name;
    out += "=\"";
    out += base::numtext::integer(v);
    out += '"';
}

inline void number(std::string& out, std::string_view name, const std::optional<std::uint32_t>& v) {
    if (v) number(out, name, std::uint64_t(*v));
}

// Whole-or-shortest; a value that is not finite leaves the attribute out.
inline void real(std::string& out, std::string_view name, double v) {
    std::string digits;
    if (!number_text::write_number_text(digits, v)) return;
    out += ' ';
    out += name;
    out += "=\"";
    out += digits;
    out += '"';
}

// Appends every piece in order, without building temporaries.
template <typename... Pieces>
void cat(std::string& out, const Pieces&... pieces) {
    (out.append(std::string_view(pieces)), ...);
}

}  // namespace pelkxl_writer::setup_text
