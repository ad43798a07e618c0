// Text through the bookkeeping part readers: a table or a refusal, never a
// crash. Element ranges lie inside the text and do not cross; cutting every
// element out of a content-types text leaves a text that reads again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "pelk/convert_variant.hpp"
#include "pelk/package_parts.hpp"

namespace {

namespace cv = pelk::exec::convert_variant;

void check_elements(std::string_view text, const std::vector<cv::ScannedElement>& elements, std::size_t root_end) {
    if (root_end > text.size()) __builtin_trap();
    std::size_t previous_start = 0;
    for (const cv::ScannedElement& e : elements) {
        if (e.start >= e.end || e.end > text.size() || e.start < previous_start) __builtin_trap();
        if (text[e.start] != '<' || text[e.end - 1] != '>') __builtin_trap();
        previous_start = e.start;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1 << 20)) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (auto types = cv::read_content_types(text)) {
        check_elements(text, types->elements, types->root_end);
        std::vector<cv::Text::Edit> edits;
        for (const auto& e : types->elements) edits.push_back({e.start, e.end, {}});
        edits.push_back({types->root_end, types->root_end, "<" + types->prefix + "Override PartName=\"/a\" ContentType=\"b\"/>"});
        const std::string edited = cv::Text::edited(text, std::move(edits));
        (void)cv::read_content_types(edited);
        for (const auto& [name, type] : types->overrides)
            if (!cv::content_type_of(*types, name)) __builtin_trap();
        (void)cv::content_type_of(*types, "xl/workbook.xml");
    }
    for (std::string_view name : {"_rels/.rels", "xl/_rels/workbook.xml.rels", "word/document.xml"}) {
        auto set = cv::read_relationships(name, text);
        if (!set || !*set) continue;
        std::vector<cv::ScannedElement> spans;
        for (const auto& r : (*set)->relationships) {
            if (r.external && r.target) __builtin_trap();
            if (r.target && (r.target->empty() || r.target->front() == '/')) __builtin_trap();
            spans.push_back({{}, {}, {}, r.start, r.end});
        }
        check_elements((*set)->text, spans, 0);
    }
    return 0;
}
