#pragma once
// The writing state of one document: pages, resources, caches and the object
// writer.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pelkrender_ir/document.hpp"
#include "pelkrender_pdf/font.hpp"
#include "pelkrender_pdf/pdf.hpp"
#include "pelkrender_pdf/writer.hpp"

namespace pelkrender_pdf::color {
struct ColorSpaceKey {
    std::uint8_t cls = 0;  // 0 ICC profile, 1 declared resource
    std::uint32_t index = 0;
    auto operator<=>(const ColorSpaceKey&) const = default;
};
}  // namespace pelkrender_pdf::color

namespace pelkrender_pdf::renderer {

struct PageInfo {
    std::optional<std::string> label;
    double width = 0.0;
    double height = 0.0;
};

// An image resource written as an image XObject.
struct EmbeddedImage {
    std::uint64_t object = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The resources named by one content stream. Font keys are IR font indexes;
// the other categories key by resource name.
struct ResourceSet {
    std::map<std::uint32_t, std::uint64_t> font;
    std::map<std::string, std::uint64_t> xobject;
    std::map<std::string, std::uint64_t> pattern;
    std::map<std::string, std::uint64_t> shading;
    std::map<std::string, std::uint64_t> ext_gstate;
    std::map<std::string, std::uint64_t> color_space;
};

class Renderer {
public:
    static Renderer make(const pelkrender_ir::document::Document& document, const PdfBackend& backend);

    // Embeds the images, reserves the page objects; returns (page tree, catalog).
    std::pair<std::uint64_t, std::uint64_t> begin_pages();
    void paint_page(std::size_t index, const pelkrender_ir::document::Page& page, std::uint64_t page_tree);
    std::uint64_t intern_ext_gstate(std::string_view dictionary);

    void omit(std::string locator, std::string kind, std::string message,
              pelkrender_ir::document::Severity severity);

    // Binds every font resource to face bytes; substitutions are omissions.
    void resolve_fonts();
    // Records the glyphs of every run of the page.
    void census_page(const pelkrender_ir::document::Page& page, font::FontCensus& census);
    // The positioned glyphs of a run; pending runs are shaped here.
    std::vector<font::Glyph> run_glyphs(const pelkrender_ir::text::GlyphRun& run);
    // Drops the built shaping faces; the entries stay.
    void release_shaping_fonts();
    // Subsets and writes every resolved face; fills `fonts`.
    void embed_census(font::FontCensus census);

    writer::Pdf pdf;
    std::vector<PageInfo> pages;
    // Per image resource; filled when images are embedded.
    std::vector<std::optional<EmbeddedImage>> images;
    std::vector<pelkrender_ir::document::Omission> omissions;
    // Per font resource: the face that paints it, and its embedded font.
    std::vector<font::ResolvedFont> faces;
    std::vector<std::shared_ptr<const font::FontEmbed>> fonts;
    std::map<font::ShapingKey, font::ShapingEntry> shaping_fonts;
    std::vector<std::uint64_t> structure_elements;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> page_structure;
    std::uint64_t next_struct_parent = 0;
    std::vector<std::uint64_t> page_objects;
    const pelkrender_ir::document::Document* document = nullptr;
    const PdfBackend* backend = nullptr;
    std::map<color::ColorSpaceKey, std::uint64_t> color_spaces;
    std::map<std::string, std::uint64_t, std::less<>> ext_gstates;
    bool text_switch = false;
    bool page_transparency = false;
    // The first internal error met while painting (a broken invariant of a
    // validated document); the document assembly returns it.
    std::optional<PdfError> failure;

private:
    explicit Renderer(writer::Pdf p) : pdf(std::move(p)) {}
};

// The text between "/Resources <<" and ">>".
std::string resource_dictionary(const ResourceSet& set);
// A URI as a literal string with octal escapes outside printable ASCII.
std::string uri_string(std::string_view bytes);

}  // namespace pelkrender_pdf::renderer
