#pragma once
// What a render engine run reports beside its files: omissions and
// approximations with their pages, font substitutions, page records and
// warnings.
#include <cstdint>
#include <optional>
#include <string>

#include "base/bytes.hpp"
#include "pelkrender_ir/document.hpp"

namespace pelkrender_adapters::engine {

using pelkrender_ir::document::Severity;

// An omission or an approximation: the IR's omission with the page it concerns.
struct Record {
    std::string locator;
    std::string kind;
    std::string reason;
    std::optional<std::uint32_t> page;
    Severity severity = Severity::Warning;

    static Record of(const pelkrender_ir::document::Omission& o, std::optional<std::uint32_t> page = std::nullopt) {
        return Record{o.locator, o.kind, o.reason, page, o.severity};
    }
    friend bool operator==(const Record&, const Record&) = default;
};

struct FontSubstitution {
    std::optional<std::uint64_t> occurrences;
    std::string requested;
    std::string used;
    std::string reason;
    friend bool operator==(const FontSubstitution&, const FontSubstitution&) = default;
};

struct PixelSize {
    std::uint32_t width = 0, height = 0;
    friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

struct PageRecord {
    std::optional<std::string> sheet;
    double width_pt = 0, height_pt = 0;
    std::optional<PixelSize> pixels;
    std::uint32_t page = 0;
    friend bool operator==(const PageRecord&, const PageRecord&) = default;
};

// One rendered file: a page of a raster target, or the whole document (no page).
struct RenderedFile {
    base::Bytes bytes;
    std::optional<std::uint32_t> page;
    friend bool operator==(const RenderedFile&, const RenderedFile&) = default;
};

struct Warning {
    std::string code;
    std::string message;
    std::optional<std::string> locator;
    friend bool operator==(const Warning&, const Warning&) = default;
};

}  // namespace pelkrender_adapters::engine
