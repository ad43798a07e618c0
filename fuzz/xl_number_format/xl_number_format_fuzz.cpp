// Number formats and the small text readers of cell data. Input: one flag
// byte, eight bytes of a double (little-endian bit pattern), then text used as
// a number format code, a cell reference and formula text.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "pelkxl_core/cell.hpp"
#include "pelkxl_core/excel_date.hpp"
#include "pelkxl_core/format.hpp"
#include "pelkxl_core/formula_prefix.hpp"
#include "pelkxl_core/ooxml.hpp"
#include "pelkxl_core/sheet.hpp"

namespace cell = pelkxl_core::cell;
namespace format = pelkxl_core::format;
namespace excel_date = pelkxl_core::excel_date;

namespace {

bool is_slice_of(std::string_view part, std::string_view whole) {
    return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

// Zero-based row and column -> "B2" form.
std::string canonical_a1(std::uint32_t row, std::uint32_t col) {
    std::string letters;
    for (std::uint64_t n = std::uint64_t{col} + 1; n > 0; n = (n - 1) / 26) {
        letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
    }
    return letters + std::to_string(std::uint64_t{row} + 1);
}

void display(const std::string& code, const cell::CellValue& v) {
    (void)format::format_cell(cell::Cell{code, v});
    (void)format::format_cell(cell::Cell{std::nullopt, v});
}

void dates(double x, bool date1904, const std::string& code) {
    auto dt = excel_date::excel_serial_to_datetime_with_epoch(x, date1904);
    if (!dt) return;
    if (dt->secs >= 86'400 || dt->nanos >= 1'000'000'000u) std::abort();
    display(code, *dt);
    display(code, cell::Date{dt->date});
    display(code, cell::Time{dt->secs, dt->nanos});
    // A leap second as readers of other formats give it.
    cell::DateTime leap = *dt;
    leap.nanos += 1'000'000'000u;
    display(code, leap);
    display(code, cell::Time{leap.secs, leap.nanos});

    auto back = excel_date::datetime_to_excel_serial_with_epoch(*dt, date1904);
    // Millisecond precision; what reads back must be within it. In the 1900
    // system the last instant before the missing day 60 may round up to 61.
    if (!back || (!date1904 && x < 60 && *back == 61)) return;
    if (std::fabs(*back - x) > 1e-8 * std::fmax(1.0, std::fabs(x) / 1e6)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 9) return 0;
    const std::uint8_t flags = data[0];
    const bool date1904 = (flags & 1) != 0;
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= static_cast<std::uint64_t>(data[1 + i]) << (8 * i);
    double x;
    std::memcpy(&x, &bits, sizeof x);
    const std::string text(reinterpret_cast<const char*>(data) + 9, size - 9);

    const auto cls = format::classify_format(text);
    if (format::class_name(cls).empty()) std::abort();
    if (auto tag = format::currency_tag(text)) {
        if (tag->first.empty() || !is_slice_of(tag->first, text)) std::abort();
    }
    display(text, cell::Float{x});
    display(text, cell::Int{static_cast<std::int64_t>(bits)});
    display(text, cell::Bool{(flags & 2) != 0});
    display(text, cell::String{text});
    (void)format::group_thousands(bits);

    const auto value = pelkxl_core::sheet::native_number_to_cell_value(text, date1904, x);
    display(text, value);
    (void)pelkxl_core::sheet::native_number_to_cell_value(std::nullopt, date1904, x);
    dates(x, date1904, text);

    if (auto rc = pelkxl_core::ooxml::a1_to_row_col(text); !rc) {
        if (rc.error().rfind("Invalid cell reference: ", 0) != 0) std::abort();
    } else if (pelkxl_core::ooxml::a1_to_row_col(canonical_a1(rc->first, rc->second)) != rc) {
        std::abort();
    }

    const auto stored = pelkxl_core::formula_prefix::storage_formula(text);
    if (!stored.owned && stored.text() != text) std::abort();
    if (stored.rewritten && !stored.owned) std::abort();
    return 0;
}
