#include "pelkrender_agent/op_error.hpp"

#include "pelkrender_agent/omml.hpp"

namespace pelkrender_agent {

using pelkrender_contract::engine::EngineError;

OpError OpError::kind(std::string_view message) {
    return OpError{std::string(message), std::nullopt, "op-kind-mismatch", 2};
}

OpError OpError::usage(base::StaticText code, std::string message, std::string_view member) {
    return OpError{std::move(message), std::string(member), code, 2};
}

OpError OpError::internal(std::string_view message) {
    return OpError{std::string(message), std::nullopt, "internal-error", 70};
}

OpError OpError::engine(EngineError e) {
    switch (e.kind()) {
        case EngineError::Kind::PdfFilterBudgetExceeded:
            return OpError{e.to_string(), std::nullopt, "pdf-filter-budget-exceeded", 3};
        case EngineError::Kind::PageLimit: return OpError{e.to_string(), std::nullopt, "page-limit", 3};
        case EngineError::Kind::CellLimit: return OpError{e.to_string(), std::nullopt, "cell-limit", 3};
        case EngineError::Kind::InvalidInput:
            return OpError{std::move(e).take_message(), std::nullopt, "invalid-input", 3};
        case EngineError::Kind::Unsupported:
            return OpError{std::move(e).take_message(), std::nullopt, "unsupported", 4};
        case EngineError::Kind::Internal:
            return OpError{std::move(e).take_message(), std::nullopt, "internal-error", 70};
    }
    return OpError{e.to_string(), std::nullopt, "internal-error", 70};
}

OpError omml::MathError::into_op(std::string_view member) && {
    return OpError{std::move(message), std::string(member), code, 2};
}

}  // namespace pelkrender_agent
