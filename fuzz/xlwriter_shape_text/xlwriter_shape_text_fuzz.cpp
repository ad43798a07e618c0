// Retained shape fragments from arbitrary bytes: a text body is parsed,
// checked and rebound, a blip fill rebound, the element tree read and its
// Office Math rows and element checks run. Every failure must be a message;
// a rebound fragment must check again with the new ids in place of the old.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "pelkxl_writer/emit/drawingml_fragment.hpp"
#include "pelkxl_writer/emit/equations.hpp"
#include "pelkxl_writer/emit/retained_text_body.hpp"
#include "pelkxl_writer/model/drawing.hpp"
#include "test_support/test_support.hpp"

namespace {

using test_support::check;
namespace tb = pelkxl_writer::emit::drawings::text_body;
namespace eq = pelkxl_writer::emit::drawings::text_body::equations;

void walk(const tb::TextXmlNode& node, std::size_t depth) {
    check(depth <= tb::kMaxRetainedDepth);
    static constexpr std::string_view kAttributes[] = {"algn", "lvl", "b", "name", "fmla"};
    static constexpr std::string_view kChildren[] = {"pPr", "r", "t", "p", "gd", "e"};
    const auto checked = tb::check_element(node, kAttributes, kChildren);
    check(checked || !checked.error().empty());
    (void)tb::bool_attribute(node.attributes, "b");
    if (const auto fmla = tb::find_attribute(node.attributes, "fmla")) (void)pelkxl_writer::model::drawing::parse_guide_value(*fmla);
    if (node.name == "mr") (void)eq::parse_math_matrix_row(node.children);
    (void)eq::collect_named_math_arguments(node.children, "e");
    for (const auto& child : node.children) walk(child, depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    if (auto refs = tb::validate_retained_text_body(input)) {
        std::map<std::string, std::string> ids;
        for (std::size_t i = 0; i < refs->size(); ++i) ids[(*refs)[i]] = "rId" + std::to_string(i + 1);
        const auto bound = tb::bind_retained_text_body(input, ids);
        check(bool(bound));
        const auto again = tb::validate_retained_text_body(*bound);
        check(bool(again) && again->size() == refs->size());
        for (std::size_t i = 0; i < refs->size(); ++i) check((*again)[i] == ids[(*refs)[i]]);
    } else {
        check(!refs.error().empty());
    }

    if (auto fill = pelkxl_writer::emit::drawingml_fragment::bind_blip_embed(input, "rId7")) {
        check(bool(pelkxl_writer::emit::drawingml_fragment::bind_blip_embed(*fill, "rId8")));
    }

    if (auto node = tb::parse_text_xml(input)) walk(*node, 1);
    return 0;
}
