#pragma once
// A plain reading of a part into owned element records, token by token, kept
// apart from the parser so that the two can be compared.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pelkrender_agent/xml.hpp"
#include "pelkrender_agent/xml_blocks.hpp"

namespace agent_test {

struct RefElement {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attrs;
    std::optional<std::size_t> parent;
    std::vector<std::size_t> children;
    std::string text;
    std::size_t start = 0, open_end = 0, close_start = 0, end = 0;
};

inline bool ref_space(std::string_view s, std::size_t i, std::size_t& len) {
    static const char* const kSpaces[] = {" ", "\t", "\n", "\v", "\f", "\r", "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80",
                                          "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83",
                                          "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87",
                                          "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
                                          "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
    for (const char* sp : kSpaces) {
        const std::string_view w(sp);
        if (s.substr(i, w.size()) == w) {
            len = w.size();
            return true;
        }
    }
    return false;
}

inline std::string_view ref_trim(std::string_view s) {
    std::size_t len = 0;
    while (!s.empty() && ref_space(s, 0, len)) s.remove_prefix(len);
    for (bool again = true; again;) {
        again = false;
        for (std::size_t k = 1; k <= 3 && k <= s.size(); ++k) {
            if (ref_space(s, s.size() - k, len) && len == k) {
                s.remove_suffix(k);
                again = true;
                break;
            }
        }
    }
    return s;
}

inline std::string ref_lines(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r') {
            out += '\n';
            if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The elements, or the error detail.
inline std::pair<std::vector<RefElement>, std::string> reference_parse(std::string_view s) {
    namespace xml = pelkrender_agent::xml;
    std::vector<RefElement> els;
    std::vector<std::size_t> stack;
    auto fault = [&](std::string detail) { return std::pair{std::vector<RefElement>{}, std::move(detail)}; };
    for (std::size_t pos = 0; pos < s.size();) {
        auto t = xml::next_token(s, pos, "p");
        if (!t) {
            const std::string& m = t.error().message();
            const std::size_t open = m.find('(');
            return fault(m.substr(open + 1, m.size() - open - 2));
        }
        if (auto* run = std::get_if<xml::TextRun>(&t->token)) {
            if (!stack.empty()) els[stack.back()].text += xml::decode(ref_lines(run->text));
        } else if (auto* cd = std::get_if<xml::CData>(&t->token)) {
            if (!stack.empty()) els[stack.back()].text += ref_lines(cd->content);
        } else if (auto* st = std::get_if<xml::StartTag>(&t->token)) {
            RefElement e;
            e.name = st->name;
            const std::string_view a = st->attrs;
            std::size_t i = 0, len = 0;
            for (;;) {
                while (i < a.size() && ref_space(a, i, len)) i += len;
                if (i >= a.size()) break;
                const std::size_t eq = a.find('=', i);
                if (eq == std::string_view::npos) return fault("attribute without value");
                std::size_t j = eq + 1;
                while (j < a.size() && ref_space(a, j, len)) j += len;
                if (j >= a.size()) return fault("attribute value");
                if (a[j] != '"' && a[j] != '\'') return fault("unquoted attribute");
                const std::size_t close = a.find(a[j], j + 1);
                if (close == std::string_view::npos) return fault("unterminated attribute");
                e.attrs.emplace_back(std::string(ref_trim(a.substr(i, eq - i))),
                                     xml::decode(a.substr(j + 1, close - j - 1)));
                i = close + 1;
            }
            e.start = pos;
            e.open_end = e.close_start = e.end = t->end;
            const std::size_t index = els.size();
            if (!stack.empty()) {
                e.parent = stack.back();
                els[stack.back()].children.push_back(index);
            }
            els.push_back(std::move(e));
            if (!st->self_closing) stack.push_back(index);
        } else if (auto* et = std::get_if<xml::EndTag>(&t->token)) {
            if (stack.empty()) return fault("stray end tag");
            RefElement& e = els[stack.back()];
            stack.pop_back();
            if (e.name != et->name) return fault("mismatched end tag");
            e.close_start = pos;
            e.end = t->end;
        }
        pos = t->end;
    }
    if (!stack.empty() || els.empty()) return fault("unclosed element");
    return {std::move(els), ""};
}

// Empty when the document reads as the reference does, else what differs.
inline std::string compare_with_reference(std::string_view text, const pelkrender_agent::xml::Doc& doc,
                                          const std::vector<RefElement>& ref) {
    if (doc.elements().size() != ref.size()) return "element count";
    for (std::size_t i = 0; i < ref.size(); ++i) {
        const auto e = doc.element(i);
        const RefElement& r = ref[i];
        const std::string at = " of element " + std::to_string(i);
        if (e.name() != r.name) return "name" + at;
        if (e.parent() != r.parent) return "parent" + at;
        if (std::vector<std::size_t>(e.children().begin(), e.children().end()) != r.children) return "children" + at;
        if (e.text() != r.text) return "text" + at;
        if (e.start() != r.start || e.open_end() != r.open_end || e.close_start() != r.close_start || e.end() != r.end) {
            return "offsets" + at;
        }
        if (e.attrs().size() != r.attrs.size()) return "attribute count" + at;
        for (std::size_t k = 0; k < r.attrs.size(); ++k) {
            const auto [name, value] = e.attrs()[k];
            if (name != r.attrs[k].first || value != r.attrs[k].second) return "attribute" + at;
        }
        for (const auto& [name, value] : r.attrs) {
            const auto got = e.attr(name);
            if (!got) return "attr lookup" + at;
        }
        if (e.end() > text.size()) return "end beyond text" + at;
    }
    return "";
}

// Empty when the block index of `container` holds what the document says: the
// children of the first element of that name within the first element.
inline std::string compare_blocks_with_document(std::string_view text, std::string_view container) {
    namespace xml = pelkrender_agent::xml;
    auto doc = xml::parse(text, "p");
    auto index = pelkrender_agent::xml_blocks::build(text, "p", container);
    if (!doc) {
        if (index) return "index built from a malformed part";
        return index.error().message() == doc.error().message() ? "" : "error " + index.error().message();
    }
    std::optional<std::size_t> at;
    for (std::size_t i = 0; i < doc->elements().size() && doc->element(i).start() < doc->element(0).end(); ++i) {
        if (doc->element(i).name() == container) {
            at = i;
            break;
        }
    }
    if (!at) {
        if (index) return "index of a missing container";
        return index.error().message() == "p: missing " + std::string(container) + " element" ? "" : "missing";
    }
    if (!index) return "no index: " + index.error().message();
    const auto c = doc->element(*at);
    if (index->content_start != c.open_end() || index->content_end != c.close_start()) return "content range";
    std::vector<pelkrender_agent::xml_blocks::Block> want;
    for (std::size_t k : c.children()) {
        const auto e = doc->element(k);
        want.push_back({std::string(e.name()), e.start(), e.end()});
    }
    return want == index->blocks ? "" : "blocks";
}

}  // namespace agent_test
