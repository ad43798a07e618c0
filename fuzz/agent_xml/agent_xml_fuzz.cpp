// Agent XML parsing, splicing and the block index: invariants on any input.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/utf8.hpp"
#include "pelkrender_agent/xml.hpp"
#include "pelkrender_agent/xml_blocks.hpp"
#include "test_support/agent_xml_reference.hpp"
#include "test_support/test_support.hpp"

namespace xml = pelkrender_agent::xml;
namespace xb = pelkrender_agent::xml_blocks;

namespace {

using test_support::check;

void check_doc(std::string_view text, const xml::Doc& doc) {
    for (std::size_t i = 0; i < doc.elements().size(); ++i) {
        const xml::Element e = doc.elements()[i];
        check(e.start() < e.open_end() && e.open_end() <= e.close_start() && e.end() <= text.size());
        check(e.close_start() == e.end() ? e.open_end() == e.end() : e.close_start() < e.end());
        check(text[e.start()] == '<' && text[e.open_end() - 1] == '>' && text[e.end() - 1] == '>');
        if (e.parent()) {
            const xml::Element p = doc.elements()[*e.parent()];
            check(*e.parent() < i && p.open_end() <= e.start() && e.end() <= p.close_start());
        }
        for (std::size_t c : e.children()) check(c > i && doc.elements()[c].parent() == i);
    }
}

void check_splice(std::string_view text, const std::uint8_t* ctl, std::size_t n) {
    std::vector<xml::Edit> edits;
    for (std::size_t k = 0; k + 3 <= n && edits.size() < 4; k += 3) {
        const std::size_t s = text.empty() ? 0 : ctl[k] % (text.size() + 1);
        const std::size_t e = std::min(text.size() + 1, s + ctl[k + 1] % 5);
        edits.push_back(xml::Edit{s, e, base::Bytes(ctl[k + 2] % 4, static_cast<std::uint8_t>('A' + k))});
    }
    std::vector<xml::Edit> sorted = edits;
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.start > b.start; });
    std::string model(text);
    bool in_range = true;
    for (const auto& e : sorted) {
        if (e.start > e.end || e.end > model.size()) {
            in_range = false;
            break;
        }
        model.replace(e.start, e.end - e.start, std::string(e.replacement.begin(), e.replacement.end()));
    }
    auto out = xml::splice(text, std::move(edits));
    check(out.has_value() == in_range);
    if (out) check(std::string_view(base::as_text(*out)) == model);
}

void check_blocks(std::string_view text, const std::uint8_t* ctl, std::size_t n) {
    auto doc = xml::parse(text, "p");
    std::string container = "sheetData";
    if (doc && !doc->elements()[0].children().empty()) container = std::string(doc->elements()[doc->elements()[0].children().front()].name());
    auto idx = xb::build(text, "p", container);
    if (!idx || n < 3) return;
    for (const auto& b : idx->blocks) check(idx->content_start <= b.start && b.start < b.end && b.end <= idx->content_end);
    const std::size_t s = ctl[0] % (text.size() + 1);
    const std::size_t e = std::min(text.size(), s + ctl[1] % 16);
    static const char* pieces[] = {"", "<r/>", "</r>", "<r>", "x", "<!--", "<r a='1'>t</r>"};
    const std::string repl = pieces[ctl[2] % 7];
    std::string next(text);
    next.replace(s, e - s, repl);
    auto fresh = xb::build(next, "p", container);
    auto upd = xb::apply_splice(*idx, next, "p", s, e, repl.size());
    check(fresh.has_value() == upd.has_value());
    if (fresh) {
        check(fresh->blocks == idx->blocks && fresh->content_start == idx->content_start &&
              fresh->content_end == idx->content_end);
    }
}

// The document reads as a plain token-by-token reading does, and fails where it fails.
void check_reference(std::string_view text, const std::expected<xml::Doc, xml::EngineError>& doc) {
    if (!base::utf8::valid(text)) {
        check(!doc && doc.error().message() == "p: malformed XML (not UTF-8)");
        return;
    }
    for (std::string_view container : {"r", "a", "sheetData"}) {
        check(agent_test::compare_blocks_with_document(text, container).empty());
    }
    const auto [ref, detail] = agent_test::reference_parse(text);
    if (!detail.empty()) {
        check(!doc && doc.error().message() == "p: malformed XML (" + detail + ")");
        return;
    }
    check(doc && agent_test::compare_with_reference(text, *doc, ref).empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first 12 bytes steer edits; the rest is the part.
    const std::size_t ctl_size = std::min<std::size_t>(size, 12);
    const std::string_view text(reinterpret_cast<const char*>(data) + ctl_size, size - ctl_size);
    auto doc = xml::parse(text, "p");
    check_reference(text, doc);
    if (doc) {
        check_doc(text, *doc);
        if (!doc->elements().empty()) (void)doc->text_of(0, "t");
    }
    (void)xml::decode(text);
    (void)xml::escape(text);
    check_splice(text, data, ctl_size);
    check_blocks(text, data, ctl_size);
    return 0;
}
