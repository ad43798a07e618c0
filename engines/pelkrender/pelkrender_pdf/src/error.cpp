#include <fmt/format.h>

#include "pelkrender_pdf/error.hpp"

namespace pelkrender_pdf {

std::string PdfError::to_string() const {
    if (const auto* v = std::get_if<ValidationFailure>(&value)) return v->error.to_string();
    if (const auto* io = std::get_if<IoFailure>(&value)) return io->message;
    const auto& p = std::get<PageCountMismatch>(value);
    return fmt::format("PDF page source declared {} pages but supplied {}", p.declared, p.supplied);
}

PdfErrorKind PdfError::kind() const {
    if (const auto* io = std::get_if<IoFailure>(&value)) return io->kind;
    return PdfErrorKind::InvalidInput;
}

}  // namespace pelkrender_pdf
