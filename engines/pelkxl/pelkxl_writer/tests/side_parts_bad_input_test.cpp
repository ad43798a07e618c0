// Inconsistent and large models through the side-part writers: the parts are
// written as the model says, escaped and well-formed.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "pelkxl_writer/emit/comments_xml.hpp"
#include "pelkxl_writer/emit/drawings_vml.hpp"
#include "pelkxl_writer/emit/form_controls.hpp"
#include "pelkxl_writer/emit/tables_xml.hpp"
#include "pelkxl_writer/emit/threaded_comments_xml.hpp"

namespace mw = pelkxl_writer::model::worksheet;
namespace wb = pelkxl_writer::model::workbook;

namespace {

void expect_well_formed(const std::string& part) {
    for (unsigned char ch : part) ASSERT_TRUE(ch >= 0x20 || ch == '\t' || ch == '\n' || ch == '\r');
    pugi::xml_document d;
    const auto r = d.load_string(part.c_str());
    ASSERT_TRUE(r) << r.description();
}

}  // namespace

TEST(SidePartsBadInput, HundredThousandThreadsOnOneSheet) {
    wb::Workbook w;
    w.sheets.emplace_back("S");
    auto& s = w.sheets[0];
    s.threaded_comments.reserve(100000);
    for (std::uint32_t i = 0; i < 100000; ++i) {
        const std::string ref = "A" + std::to_string(i % 50000 + 1);  // two roots per cell
        s.threaded_comments.push_back({.id = "{" + std::to_string(i) + "}", .cell_ref = ref, .person_id = "<p>",
                                       .date_time = "now", .text = "t\x01<&>"});
    }
    pelkxl_writer::emit::threaded_comments_xml::synthesize_legacy_placeholders(w);
    EXPECT_EQ(s.comments.size(), 50000u);
    EXPECT_EQ(w.comment_authors.size(), 50000u);
    expect_well_formed(pelkxl_writer::emit::threaded_comments_xml::emit(s.threaded_comments));
    expect_well_formed(pelkxl_writer::emit::comments_xml::emit(s, w.comment_authors));
    expect_well_formed(pelkxl_writer::emit::drawings_vml::emit_for_sheet_with_image_rids(s, 0, {}));
}

TEST(SidePartsBadInput, InconsistentModelsAreWrittenAsHeld) {
    wb::CommentAuthors authors;  // no authors at all
    mw::Worksheet s("S");
    s.comments["<\"A1\">"] = {.text = "\x02x]]>", .author_id = 4000000000u,
                              .shape = mw::CommentShape{.fill_color = "\"#red", .alt = "\x03"}};
    s.form_controls = {{.kind = mw::FormControlKind::Drop, .name = "\x04<n>", .text = "\x05",
                        .linked_cell = "&", .list_fill_range = "\""}};
    const std::string comments = pelkxl_writer::emit::comments_xml::emit(s, authors);
    EXPECT_NE(comments.find("authorId=\"4000000000\""), std::string::npos);
    expect_well_formed(comments);
    expect_well_formed(pelkxl_writer::emit::drawings_vml::emit_for_sheet_with_image_rids(s, 4194303, {}));
    std::string controls = "<r xmlns:mc=\"urn:mc\" xmlns:r=\"urn:r\">";
    pelkxl_writer::emit::form_controls::emit_worksheet_controls(controls, s, 4194303);
    expect_well_formed(controls + "</r>");
    expect_well_formed(pelkxl_writer::emit::form_controls::emit_properties(s.form_controls[0]));
    mw::Table repeated{.name = "\x06", .ref = "]]>", .columns = {{.id = 1, .name = "a"}, {.id = 1, .name = "a"}}};
    const std::string table = pelkxl_writer::emit::tables_xml::emit(repeated, 0);
    EXPECT_NE(table.find("<tableColumns count=\"2\">"), std::string::npos);
    expect_well_formed(table);
}
