#pragma once
// Spreadsheet values: the value of a cell or formula, its error kinds and the
// values of a rectangle of cells.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/wire.hpp"

namespace pelkxl_calc::value {

// Numbered 0 to 14; stored data and other modules refer to kinds by number.
enum class ErrorKind : std::uint8_t {
    Null,
    Div0,
    Value,
    Ref,
    Name,
    Num,
    NA,
    Calc,
    Spill,
    GettingData,
    Blocked,
    Field,
    Connect,
    Busy,
    Unknown,
};

inline constexpr std::size_t kErrorKindCount = 15;

}  // namespace pelkxl_calc::value

namespace base::wire {
template <>
struct Names<pelkxl_calc::value::ErrorKind> {
    static constexpr std::array<std::string_view, pelkxl_calc::value::kErrorKindCount> list{
        "#NULL!",  "#DIV/0!",       "#VALUE!",   "#REF!",   "#NAME?",    "#NUM!",  "#N/A",      "#CALC!",
        "#SPILL!", "#GETTING_DATA", "#BLOCKED!", "#FIELD!", "#CONNECT!", "#BUSY!", "#UNKNOWN!",
    };
};
}  // namespace base::wire

namespace pelkxl_calc::value {

// "#NULL!", "#DIV/0!", ... "#UNKNOWN!".
constexpr std::string_view error_text(ErrorKind kind) { return base::wire::name(kind); }

// Two identifying texts and the text the value shows.
struct CubeRecord {
    std::string first;
    std::string second;
    std::string shown;

    bool operator==(const CubeRecord&) const = default;
};

// A cube record held behind a pointer so that the common values stay small;
// copies are deep.
class CubeBox {
public:
    explicit CubeBox(CubeRecord record) : record_(std::make_unique<CubeRecord>(std::move(record))) {}
    CubeBox(const CubeBox& o) : record_(std::make_unique<CubeRecord>(*o.record_)) {}
    CubeBox(CubeBox&&) noexcept = default;
    CubeBox& operator=(const CubeBox& o) {
        if (this != &o) record_ = std::make_unique<CubeRecord>(*o.record_);
        return *this;
    }
    CubeBox& operator=(CubeBox&&) noexcept = default;

    const CubeRecord& operator*() const { return *record_; }
    const CubeRecord* operator->() const { return record_.get(); }

private:
    std::unique_ptr<CubeRecord> record_;
};

struct ExcelValue {
    struct Blank {};
    struct Number {
        double value = 0;
    };
    struct Text {
        std::string value;
    };
    struct Logical {
        bool value = false;
    };
    struct Error {
        ErrorKind kind = ErrorKind::Null;
    };
    struct CubeMember {
        CubeBox record;
    };
    struct CubeSet {
        CubeBox record;
    };

    // Variant index = tag 0 to 6.
    using Value = std::variant<Blank, Number, Text, Logical, Error, CubeMember, CubeSet>;
    Value value;

    static ExcelValue blank() { return {Blank{}}; }
    static ExcelValue number(double v) { return {Number{v}}; }
    static ExcelValue text(std::string v) { return {Text{std::move(v)}}; }
    static ExcelValue logical(bool v) { return {Logical{v}}; }
    static ExcelValue error(ErrorKind k) { return {Error{k}}; }

    std::size_t tag() const { return value.index(); }
};

// Same variant and equal payload: numbers as floats (NaN equals nothing,
// 0 equals -0), texts byte for byte, cube values on all three texts.
bool operator==(const ExcelValue& a, const ExcelValue& b);
inline bool excel_value_eq(const ExcelValue& a, const ExcelValue& b) { return a == b; }

// Values of a rectangle, row-major. The list may be shorter than
// rows x columns; missing trailing entries read as absent.
struct RangeValue {
    std::vector<ExcelValue> values;
    std::size_t rows = 0;
    std::size_t columns = 0;

    // Copies of row i (1-based), left to right; empty when i is outside the
    // rows or the list does not hold the whole row.
    std::vector<ExcelValue> row(std::size_t i) const;
    // Copies of column j (1-based), top to bottom, skipping entries past the
    // end of the list; empty when j is outside the columns.
    std::vector<ExcelValue> column(std::size_t j) const;
};

}  // namespace pelkxl_calc::value
