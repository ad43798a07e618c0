#pragma once
// The PDF back end: writes one validated render IR document as one PDF 1.7
// file.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "pelkrender_ir/backend.hpp"
#include "pelkrender_ir/document.hpp"
#include "pelkrender_pdf/error.hpp"

namespace pelkrender_fonts::set {
class FontSet;
}

namespace pelkrender_pdf {

struct PdfDate {
    std::uint16_t year = 0;
    std::int16_t offset_minutes = 0;  // from UTC
    std::uint8_t month = 1;
    std::uint8_t day = 1;
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    std::uint8_t second = 0;
    bool operator==(const PdfDate&) const = default;
};

enum class PdfAConformance : std::uint8_t { None, A, B, U };

struct PdfA {
    std::uint8_t part = 1;
    PdfAConformance conformance = PdfAConformance::None;
    bool operator==(const PdfA&) const = default;
};

// Document options.
struct PdfOptions {
    std::optional<std::string> title;
    std::optional<std::string> author;
    std::optional<std::string> subject;
    std::optional<std::string> keywords;
    std::optional<std::string> creator;
    std::optional<std::string> producer;
    std::optional<std::string> language;
    std::optional<PdfDate> creation_date;
    std::optional<PdfDate> modification_date;
    std::optional<std::uint8_t> pdf_ua;
    std::optional<PdfA> pdf_a;
    bool display_doc_title = false;
    bool output_intent = false;
    bool operator==(const PdfOptions&) const = default;
};

// The back end record; callers fill it and may change fields directly.
struct PdfBackend {
    using Settings = PdfBackend;
    using Error = PdfError;

    std::shared_ptr<const pelkrender_fonts::set::FontSet> fonts;
    PdfOptions options;
    bool text_switch = false;

    // The same back end with its options replaced.
    [[nodiscard]] PdfBackend with_options(PdfOptions o) const {
        PdfBackend b = *this;
        b.options = std::move(o);
        return b;
    }

    // Validates the document and writes it as one PDF file: one output part
    // with the whole file, and the omissions recorded while writing.
    static std::expected<pelkrender_ir::backend::PaintOutput, PdfError> paint(
        const PdfBackend& backend, const pelkrender_ir::document::Document& doc);
};

static_assert(pelkrender_ir::backend::Backend<PdfBackend>);

}  // namespace pelkrender_pdf
