#pragma once
// The one error every engine returns to the request layer.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "base/wire.hpp"

namespace pelkrender_contract::engine {

class EngineError {
public:
    enum class Kind : std::uint8_t { PdfFilterBudgetExceeded, PageLimit, CellLimit, InvalidInput, Unsupported, Internal };

    static EngineError pdf_filter_budget_exceeded() { return EngineError(Kind::PdfFilterBudgetExceeded, {}); }
    static EngineError page_limit() { return EngineError(Kind::PageLimit, {}); }
    static EngineError cell_limit() { return EngineError(Kind::CellLimit, {}); }
    static EngineError invalid_input(std::string message) { return EngineError(Kind::InvalidInput, std::move(message)); }
    static EngineError unsupported(std::string message) { return EngineError(Kind::Unsupported, std::move(message)); }
    static EngineError internal(std::string message) { return EngineError(Kind::Internal, std::move(message)); }

    Kind kind() const { return kind_; }
    // The carried message of InvalidInput, Unsupported and Internal; empty otherwise.
    const std::string& message() const& { return message_; }
    std::string&& take_message() && { return std::move(message_); }

    // Text form: the fixed text of the budget kinds, the message otherwise.
    std::string to_string() const;

    // Failure code and process exit status the request layer reports.
    std::string_view code() const;
    int exit_status() const;

    friend bool operator==(const EngineError&, const EngineError&) = default;

private:
    EngineError(Kind k, std::string m) : kind_(k), message_(std::move(m)) {}
    Kind kind_;
    std::string message_;
};

inline constexpr std::string_view kPdfFilterBudgetText = "pdf-filter-budget-exceeded: PDF filter byte budget exceeded";
inline constexpr std::string_view kPageLimitText = "page-limit: document or selection exceeds its page budget";
inline constexpr std::string_view kCellLimitText =
    "cell-limit: spreadsheet exceeds its stored, layout, or formula-reference cell budget";

}  // namespace pelkrender_contract::engine

namespace base::wire {
// Failure codes of the kinds.
template <>
struct Names<pelkrender_contract::engine::EngineError::Kind> {
    static constexpr std::array<std::string_view, 6> list{
        "pdf-filter-budget-exceeded", "page-limit", "cell-limit", "invalid-input", "unsupported", "internal-error",
    };
};
}  // namespace base::wire
