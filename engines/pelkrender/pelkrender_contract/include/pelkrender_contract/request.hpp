#pragma once
// Input and output format names a request may mention.
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/wire.hpp"

namespace pelkrender_contract::request {

enum class Format : std::uint8_t {
    Docx, Xlsx, Pptx, Pdf, Odt, Ods, Odp, Doc, Xls, Xlsb, Ppt, Csv, Tsv, Rtf, Png, Jpeg, Emf, Wmf,
};

inline constexpr std::size_t kFormatCount = 18;

}  // namespace pelkrender_contract::request

namespace base::wire {
// The accepted name of each format.
template <>
struct Names<pelkrender_contract::request::Format> {
    static constexpr std::array<std::string_view, pelkrender_contract::request::kFormatCount> list{
        "docx", "xlsx", "pptx", "pdf", "odt", "ods", "odp", "doc", "xls",
        "xlsb", "ppt",  "csv",  "tsv", "rtf", "png", "jpeg", "emf", "wmf",
    };
};
}  // namespace base::wire

namespace pelkrender_contract::request {

// Exact, case-sensitive name; "text/tab-separated-values" is the one alias (Tsv).
std::optional<Format> parse(std::string_view name);

constexpr std::string_view name(Format f) { return base::wire::name(f); }

}  // namespace pelkrender_contract::request
