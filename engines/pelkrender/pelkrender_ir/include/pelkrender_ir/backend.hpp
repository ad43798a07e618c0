#pragma once
// The interface of every painter (PDF writer, raster and SVG back ends).
#include <concepts>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/bytes.hpp"
#include "pelkrender_ir/document.hpp"

namespace pelkrender_ir::backend {

// The variants of OutputPart, in declaration order.
struct WholeFile {  // one output for the whole document (a PDF, a multi-page TIFF)
    base::Bytes bytes;
    bool operator==(const WholeFile&) const = default;
};
struct PageFile {  // one page's output (PNG, JPEG or SVG)
    std::size_t page = 0;  // zero-based page index
    base::Bytes bytes;
    bool operator==(const PageFile&) const = default;
};
using OutputPart = std::variant<WholeFile, PageFile>;

// What a paint call returns: the output parts and, beside them, what could not
// be reproduced faithfully, in the order it was recorded across all pages.
struct PaintOutput {
    std::vector<OutputPart> parts;
    std::vector<document::Omission> omissions;
    bool operator==(const PaintOutput&) const = default;
};

// How every back end reports an operation of unknown kind, which it skips.
inline constexpr std::string_view kUnknownOpCode = "unknown_op";
// "op kind {} from a newer minor IR version was not painted"
std::string unknown_op_message(std::string_view kind);

// A back end B names its own settings and error types and paints with
//   static std::expected<PaintOutput, B::Error>
//       B::paint(const B::Settings&, const document::Document&);
// It first runs Document::validate and fails with that error (converted to
// its own error) before producing anything, then paints pages in order. It
// never changes the document. Callers use back ends directly (no virtual
// dispatch).
template <typename B>
concept Backend = requires(const typename B::Settings& settings, const document::Document& doc) {
    typename B::Settings;
    typename B::Error;
    { B::paint(settings, doc) } -> std::same_as<std::expected<PaintOutput, typename B::Error>>;
};

}  // namespace pelkrender_ir::backend
