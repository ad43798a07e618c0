// Reads the cell formats and custom number formats of arbitrary styles part
// bytes, resolves each cell format's number format code the way the sheet
// reader does and classifies it.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/bytes.hpp"
#include "base/numtext.hpp"
#include "pelkxl_core/format.hpp"
#include "pelkxl_core/styles.hpp"

namespace styles = pelkxl_core::styles;
namespace format = pelkxl_core::format;

namespace {

// An id that parses must read back the same from its plain decimal text.
void check_id(std::string_view text) {
    auto id = styles::parse_id(text);
    if (!id) return;
    if (styles::parse_id(base::numtext::integer(*id)) != id) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const base::ByteView bytes(data, size);
    const auto xfs = styles::parse_cellxfs(bytes);
    const auto fmts = styles::parse_num_fmts(bytes);
    if (!fmts) {
        if (fmts.error().rfind("failed to parse styles.xml: ", 0) != 0) std::abort();
    }
    for (const auto& xf : xfs) {
        std::string_view code;
        if (fmts) {
            auto it = fmts->find(xf.num_fmt_id);
            if (it != fmts->end()) code = it->second;
        }
        if (code.empty()) code = styles::builtin_num_fmt(xf.num_fmt_id).value_or("");
        (void)format::class_name(format::classify_format(code));
    }
    if (fmts) {
        for (const auto& [id, code] : *fmts) {
            (void)id;
            (void)format::classify_format(code);
        }
    }
    if (size <= 24) check_id(base::as_text(bytes));
    return 0;
}
