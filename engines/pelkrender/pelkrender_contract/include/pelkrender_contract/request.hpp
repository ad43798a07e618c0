#pragma once
// Input and output format names a request may mention.
#include <cstdint>
#include <optional>
#include <string_view>

namespace pelkrender_contract::request {

enum class Format : std::uint8_t {
    Docx, Xlsx, Pptx, Pdf, Odt, Ods, Odp, Doc, Xls, Xlsb, Ppt, Csv, Tsv, Rtf, Png, Jpeg, Emf, Wmf,
};

inline constexpr std::size_t kFormatCount = 18;

// The accepted name of each format, in declaration order.
inline constexpr std::string_view kFormatNames[kFormatCount] = {
    "docx", "xlsx", "pptx", "pdf", "odt", "ods", "odp", "doc", "xls",
    "xlsb", "ppt",  "csv",  "tsv", "rtf", "png", "jpeg", "emf", "wmf",
};

// Exact, case-sensitive name; "text/tab-separated-values" is the one alias (Tsv).
std::optional<Format> parse(std::string_view name);

inline std::string_view name(Format f) { return kFormatNames[static_cast<std::size_t>(f)]; }

}  // namespace pelkrender_contract::request
