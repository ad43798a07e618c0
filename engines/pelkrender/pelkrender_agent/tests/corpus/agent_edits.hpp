#pragma once
// Typical op edits on a parsed part, and the checks that the splice kept every
// other byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "pelkrender_agent/xml.hpp"

namespace agent_test {

namespace xml = pelkrender_agent::xml;

inline const std::string kNewText = "x<y>&\"z'";

struct Plan {
    std::vector<xml::Edit> edits;
    std::optional<std::size_t> leaf;     // element whose content is replaced
    std::optional<std::size_t> removed;  // element removed with its subtree
    std::size_t removed_count = 0;
};

// An attribute on the root, new text in the last leaf, a removed element and a
// comment before the root's end tag; all ranges disjoint.
inline Plan plan_edits(const xml::Doc& doc) {
    Plan plan;
    const xml::Element root = doc.elements()[0];
    const bool empty_root = root.end() == root.open_end();
    plan.edits.push_back(xml::Edit{root.open_end() - (empty_root ? 2 : 1), root.open_end() - (empty_root ? 2 : 1),
                                   base::to_bytes(" pelkEdit=\"" + xml::escape("a&b\"c") + "\"")});
    if (empty_root) return plan;
    for (std::size_t i = doc.elements().size(); i-- > 1;) {
        const xml::Element e = doc.elements()[i];
        if (e.children().empty() && e.close_start() > e.open_end()) {
            plan.leaf = i;
            plan.edits.push_back(xml::Edit{e.open_end(), e.close_start(), base::to_bytes(xml::escape(kNewText))});
            break;
        }
    }
    for (std::size_t k = 0; k + 1 < doc.elements().size(); ++k) {
        const std::size_t i = 1 + (doc.elements().size() / 2 + k) % (doc.elements().size() - 1);
        const xml::Element e = doc.elements()[i];
        if (plan.leaf) {
            const xml::Element l = doc.elements()[*plan.leaf];
            if (e.start() < l.end() && l.start() < e.end()) continue;
        }
        plan.removed = i;
        plan.removed_count = 1;
        for (std::size_t j = i + 1; j < doc.elements().size() && doc.elements()[j].start() < e.end(); ++j) {
            ++plan.removed_count;
        }
        plan.edits.push_back(xml::Edit{e.start(), e.end(), {}});
        break;
    }
    plan.edits.push_back(xml::Edit{root.close_start(), root.close_start(), base::to_bytes("<!-- pelk -->")});
    return plan;
}

// The spliced bytes must be the original with exactly these disjoint edits.
inline void expect_only_edits_changed(std::string_view before, std::string_view after, std::vector<xml::Edit> edits) {
    std::sort(edits.begin(), edits.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
    std::size_t in = 0, out = 0;
    for (const auto& e : edits) {
        const std::size_t keep = e.start - in;
        ASSERT_LE(out + keep, after.size());
        ASSERT_EQ(after.substr(out, keep), before.substr(in, keep)) << "bytes before offset " << e.start;
        out += keep;
        const std::string_view r = base::as_text(e.replacement);
        ASSERT_EQ(after.substr(out, r.size()), r);
        out += r.size();
        in = e.end;
    }
    ASSERT_EQ(after.substr(out), before.substr(in)) << "tail after offset " << in;
}

// Splices the plan into `text` and checks bytes and structure; returns the new part.
inline std::optional<std::string> splice_and_check(std::string_view text, const xml::Doc& doc, std::string_view part) {
    Plan plan = plan_edits(doc);
    auto out = xml::splice(text, plan.edits);
    EXPECT_TRUE(out) << part;
    if (!out) return std::nullopt;
    const std::string after(base::as_text(*out));
    expect_only_edits_changed(text, after, plan.edits);
    auto again = xml::parse(after, part);
    EXPECT_TRUE(again) << part << ": " << again.error().message();
    if (!again) return std::nullopt;
    EXPECT_EQ(again->elements().size(), doc.elements().size() - plan.removed_count) << part;
    EXPECT_EQ(again->elements()[0].attr("pelkEdit"), "a&b\"c") << part;
    if (plan.leaf) {
        // The leaf keeps its index unless the removed subtree came before it.
        std::size_t idx = *plan.leaf;
        if (plan.removed && *plan.removed < idx) idx -= plan.removed_count;
        EXPECT_EQ(again->elements()[idx].text(), kNewText) << part;
    }
    return after;
}

inline std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool is_xml_part(std::string_view name) {
    return name.ends_with(".xml") || name.ends_with(".rels") || name.ends_with(".vml");
}

}  // namespace agent_test
