#pragma once
// Element helpers shared by the chart writers: `<c:name val="..."/>` forms for
// flags, integers, numbers and texts.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/numtext.hpp"
#include "pelkxl_writer/emit/charts.hpp"
#include "pelkxl_writer/xml_escape.hpp"

namespace pelkxl_writer::emit::charts::detail {

inline void val_flag(std::string& out, std::string_view name, bool v) {
    out += '<';
    out += name;
    out += v ? " val=\"1\"/>" : " val=\"0\"/>";
}
inline void val_flag(std::string& out, std::string_view name, const std::optional<bool>& v) {
    if (v) val_flag(out, name, *v);
}

inline void val_int(std::string& out, std::string_view name, std::int64_t v) {
    out += '<';
    out += name;
    out += " val=\"";
    out += base::numtext::integer(v);
    out += "\"/>";
}
template <typename T>
inline void val_int(std::string& out, std::string_view name, const std::optional<T>& v) {
    if (v) val_int(out, name, static_cast<std::int64_t>(*v));
}

// Left out when the value is not finite.
inline void val_number(std::string& out, std::string_view name, double v) {
    std::string digits;
    if (!write_chart_number(digits, v)) return;
    out += '<';
    out += name;
    out += " val=\"";
    out += digits;
    out += "\"/>";
}
inline void val_number(std::string& out, std::string_view name, const std::optional<double>& v) {
    if (v) val_number(out, name, *v);
}

// A fixed token, written as it stands.
inline void val_token(std::string& out, std::string_view name, std::string_view token) {
    out += '<';
    out += name;
    out += " val=\"";
    out += token;
    out += "\"/>";
}

// A text from the model, attribute-escaped.
inline void val_text(std::string& out, std::string_view name, std::string_view text) {  // NOLINT
    out += '<';
    out += name;
    out += " val=\"";
    out += xml_escape::markup_attr(text);
    out += "\"/>";
}
inline void val_text(std::string& out, std::string_view name, const std::optional<std::string>& v) {
    if (v) val_text(out, name, std::string_view(*v));
}

// `<name>` + element text + `</name>`.
inline void text_element(std::string& out, std::string_view name, std::string_view text) {
    out += '<';
    out += name;
    out += '>';
    xml_escape::push_markup_text(out, text);
    out += "</";
    out += name;
    out += '>';
}

}  // namespace pelkxl_writer::emit::charts::detail
