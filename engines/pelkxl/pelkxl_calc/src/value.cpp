#include "pelkxl_calc/value.hpp"

#include <array>


namespace pelkxl_calc::value {


bool operator==(const ExcelValue& a, const ExcelValue& b) {
    if (a.value.index() != b.value.index()) return false;
    return std::visit(
        [&](const auto& x) -> bool {
            using T = std::decay_t<decltype(x)>;
            const T& y = std::get<T>(b.value);
            if constexpr (std::is_same_v<T, ExcelValue::Blank>) {
                return true;
            } else if constexpr (std::is_same_v<T, ExcelValue::Error>) {
                return x.kind == y.kind;
            } else if constexpr (std::is_same_v<T, ExcelValue::CubeMember> ||
                                 std::is_same_v<T, ExcelValue::CubeSet>) {
                return *x.record == *y.record;
            } else {
                return x.value == y.value;
            }
        },
        a.value);
}

std::vector<ExcelValue> RangeValue::row(std::size_t i) const {
    if (i < 1 || i > rows) return {};
    // i * columns cannot overflow past what the list could hold when checked by division.
    if (columns != 0 && i > values.size() / columns) return {};
    const std::size_t start = (i - 1) * columns;
    return {values.begin() + static_cast<std::ptrdiff_t>(start),
            values.begin() + static_cast<std::ptrdiff_t>(start + columns)};
}

std::vector<ExcelValue> RangeValue::column(std::size_t j) const {
    if (j < 1 || j > columns) return {};
    std::vector<ExcelValue> out;
    for (std::size_t k = 0; k < rows; ++k) {
        const std::size_t index = (j - 1) + k * columns;
        if (index >= values.size()) break;
        out.push_back(values[index]);
    }
    return out;
}

}  // namespace pelkxl_calc::value
