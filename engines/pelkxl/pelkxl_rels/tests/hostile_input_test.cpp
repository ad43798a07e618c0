// Large hostile inputs give a verdict or an error text, within bounded work.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/xml_pull.hpp"
#include "pelkxl_rels/content_types.hpp"
#include "pelkxl_rels/markup_compat.hpp"
#include "pelkxl_rels/opc_compliance.hpp"
#include "pelkxl_rels/opc_grammar/part_name.hpp"
#include "pelkxl_rels/package_guard.hpp"

namespace pg = pelkxl_rels::package_guard;
namespace mc = pelkxl_rels::markup_compat;
namespace xp = base::xml_pull;

namespace {

const std::string kMc = "http://schemas.openxmlformats.org/markup-compatibility/2006";

// Reads through a selection; the error text, or "" at the end of input.
std::string read_all(const std::string& xml, std::size_t* visible_count = nullptr) {
    xp::Reader reader(xml);
    mc::McSelection sel([](std::string_view) { return false; }, "worksheet");
    for (;;) {
        auto ev = reader.next();
        if (!ev) return "reader: " + ev.error().message;
        if (ev->kind == xp::EventKind::Eof) return "";
        auto v = sel.event(*ev);
        if (!v) return v.error();
        if (*v && visible_count) ++*visible_count;
    }
}

}  // namespace

TEST(HostileInput, EndlessPercentEscapes) {
    // "%" encoded again and again: refused after 16 passes, whatever the length.
    std::string name = "%41";
    for (int i = 0; i < 4000; ++i) name.insert(1, "25");
    EXPECT_EQ(pg::normalized_part_name(name), std::nullopt);
    std::vector<pg::ZipEntryMetadata> entries{{name, 1, 1}};
    EXPECT_EQ(pg::guard_zip_metadata_with_limits(entries, {}).code(), "unsafe_part_path");

    std::string many(300000, 'a');
    for (std::size_t i = 0; i < many.size(); i += 3) many.replace(i, 3, "%2F");
    auto decoded = pg::normalized_part_name("x" + many);
    EXPECT_EQ(decoded, std::nullopt);  // decodes to empty segments
    EXPECT_FALSE(pelkxl_rels::opc_grammar::PartName::parse("/x" + many).has_value());
}

TEST(HostileInput, DeepNestingThroughTheSelection) {
    // Deeper than the reader allows: its error, not a crash.
    std::string deep = "<r xmlns:mc=\"" + kMc + "\">";
    for (int i = 0; i < 70000; ++i) deep += "<mc:AlternateContent><mc:Fallback>";
    EXPECT_NE(read_all(deep).rfind("reader: ", 0), std::string::npos);

    // Deep alternates within the reader's bound select through every level.
    std::string nested = "<r xmlns:mc=\"" + kMc + "\">";
    const int levels = 20000;
    for (int i = 0; i < levels; ++i) nested += "<mc:AlternateContent><mc:Fallback>";
    nested += "<leaf/>";
    for (int i = 0; i < levels; ++i) nested += "</mc:Fallback></mc:AlternateContent>";
    nested += "</r>";
    std::size_t visible = 0;
    EXPECT_EQ(read_all(nested, &visible), "");
    EXPECT_EQ(visible, 3u);  // <r>, <leaf/>, </r>
}

TEST(HostileInput, LongAttributeLists) {
    std::string tag = "<r xmlns:mc=\"" + kMc + "\"";
    for (int i = 0; i < 20000; ++i) tag += " xmlns:p" + std::to_string(i) + "=\"urn:" + std::to_string(i) + "\"";
    std::string ignorable = " mc:Ignorable=\"";
    for (int i = 0; i < 20000; ++i) ignorable += "p" + std::to_string(i) + " ";
    std::string xml = tag + ignorable + "\"><p19999:e>t</p19999:e><p0:e/></r>";
    std::size_t visible = 0;
    EXPECT_EQ(read_all(xml, &visible), "");
    EXPECT_EQ(visible, 2u);  // <r> and </r>
    EXPECT_EQ(read_all(tag + " mc:Ignorable=\"p1 nope\"/>"), "unbound worksheet MC namespace: nope");

    std::string types = "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">";
    std::string attrs;
    for (int i = 0; i < 20000; ++i) attrs += " a" + std::to_string(i) + "=\"v\"";
    types += "<Default Extension=\"x\" ContentType=\"a/b\"" + attrs + " a7=\"dup\"/></Types>";
    EXPECT_EQ(pelkxl_rels::opc_compliance::parse_content_types(types).error().code(), "opc_invalid_xml");
    EXPECT_TRUE(pelkxl_rels::content_types::ContentTypesDeclarations::parse(
                    "<Types><Default Extension=\"x\" ContentType=\"a/b\"" + attrs + "/></Types>")
                    .has_value());
}
