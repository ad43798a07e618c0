#pragma once
// The render IR document: version, resource tables, pages and omissions, and
// the locator text that names a place in a document.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pelkrender_ir/annotation.hpp"
#include "pelkrender_ir/color.hpp"
#include "pelkrender_ir/geometry.hpp"
#include "pelkrender_ir/op.hpp"
#include "pelkrender_ir/resource.hpp"
#include "pelkrender_ir/text.hpp"
#include "base/wire.hpp"

namespace pelkrender_ir::validate {
struct ValidationError;
}

namespace pelkrender_ir::document {

struct IrVersion {
    std::uint32_t major = 4;
    std::uint32_t minor = 0;

    // The version this build writes and fully understands: 4.0.
    static constexpr IrVersion current() { return IrVersion{4, 0}; }

    auto operator<=>(const IrVersion&) const = default;
};

// "{major}.{minor}", e.g. "4.0".
std::string to_string(IrVersion v);

// Severity of an omission, in this order: info, warning, error.
enum class Severity : std::uint8_t { Info = 0, Warning = 1, Error = 2 };

// Something a producer did not reproduce faithfully. Travels with the
// document to reports; never painted.
struct Omission {
    std::string locator;  // where, in the source or the IR
    std::string kind;     // ^[a-z][a-z0-9_.-]*$, e.g. "font_substitution"
    std::string reason;   // human text
    Severity severity = Severity::Warning;
    bool operator==(const Omission&) const = default;
};

struct Page {
    geometry::Size size;  // points; both > 0
    std::optional<std::string> label;
    std::vector<op::Op> ops;  // painted first to last
    std::vector<annotation::Annotation> annotations;
    bool operator==(const Page&) const = default;
};

struct Document {
    IrVersion ir_version = IrVersion::current();
    std::vector<text::FontResource> fonts;            // FontId indexes
    std::vector<resource::ImageResource> images;      // ImageId indexes
    std::vector<color::IccProfile> icc_profiles;      // IccProfileId indexes
    std::vector<color::ColorSpaceResource> color_spaces;  // ColorSpaceId indexes
    std::vector<Page> pages;
    std::vector<Omission> omissions;

    // Validation (defined in validate.cpp; include validate.hpp to call):
    // the first broken rule of the whole document, or nothing.
    std::expected<void, validate::ValidationError> validate() const;
    // For documents whose pages stream through a page spill: the resource and
    // omission checks with the given page count; the page list is not read.
    std::expected<void, validate::ValidationError> validate_page_resources(std::size_t page_count) const;

    bool operator==(const Document&) const = default;
};

// The variants of LocatorStep: one step below a page.
struct OpStep {  // position in the enclosing op list: "/op[{}]"
    std::size_t index = 0;
    bool operator==(const OpStep&) const = default;
};
struct SoftMaskStep {  // the soft mask of the previous step's group: "/soft_mask"
    bool operator==(const SoftMaskStep&) const = default;
};
struct ClipRunStep {  // a run of the previous step's text clip: "/clip/run[{}]"
    std::size_t index = 0;
    bool operator==(const ClipRunStep&) const = default;
};
using LocatorStep = std::variant<OpStep, SoftMaskStep, ClipRunStep>;

// "page[{page}]" followed by each step's text, e.g. page[0]/op[3]/soft_mask/op[1].
std::string ir_locator(std::size_t page, std::span<const LocatorStep> steps);

}  // namespace pelkrender_ir::document

namespace base::wire {
template <>
struct Names<pelkrender_ir::document::Severity> {
    static constexpr std::array<std::string_view, 3> list{"info", "warning", "error"};
};
}  // namespace base::wire

namespace pelkrender_ir::document {
constexpr std::string_view wire_name(Severity s) { return base::wire::name(s); }
constexpr std::optional<Severity> parse_severity(std::string_view t) { return base::wire::parse<Severity>(t); }
}  // namespace pelkrender_ir::document
