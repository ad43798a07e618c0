#pragma once
// The error of the PDF writer.
#include <cstdint>
#include <string>
#include <variant>

#include "pelkrender_ir/validate.hpp"

namespace pelkrender_pdf {

// Kinds of I/O failures; spill and sink failures keep the kind they report.
enum class PdfErrorKind : std::uint8_t { InvalidInput, InvalidData, UnexpectedEof, Other };

// The document failed validation.
struct ValidationFailure {
    pelkrender_ir::validate::ValidationError error;
};
// A failure while writing, with its kind and message.
struct IoFailure {
    PdfErrorKind kind = PdfErrorKind::Other;
    std::string message;
};
// A streamed page source supplied more pages than it declared.
struct PageCountMismatch {
    std::uint64_t declared = 0;
    std::uint64_t supplied = 0;
};

struct PdfError {
    std::variant<ValidationFailure, IoFailure, PageCountMismatch> value;

    static PdfError io(PdfErrorKind kind, std::string message) { return PdfError{IoFailure{kind, std::move(message)}}; }

    // Display text: "{locator}: {message}", the I/O message, or
    // "PDF page source declared {} pages but supplied {}".
    std::string to_string() const;
    // The I/O kind; validation and page-count failures report InvalidInput.
    PdfErrorKind kind() const;
};

}  // namespace pelkrender_pdf
