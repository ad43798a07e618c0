#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "pelkxl_writer/emit/drawings_vml.hpp"

namespace mw = pelkxl_writer::model::worksheet;
using pelkxl_writer::emit::drawings_vml::emit_for_sheet_with_image_rids;

namespace {

const std::string kHead =
    "<xml xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
    "xmlns:x=\"urn:schemas-microsoft-com:office:excel\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">";
const std::string kNoteType =
    "<v:shapetype id=\"_x0000_t202\" coordsize=\"21600,21600\" o:spt=\"202\" path=\"m,l,21600r21600,l21600,xe\">"
    "<v:stroke joinstyle=\"miter\"/><v:path gradientshapeok=\"t\" o:connecttype=\"rect\"/></v:shapetype>";
const std::string kControlType =
    "<v:shapetype id=\"_x0000_t201\" coordsize=\"21600,21600\" o:spt=\"201\" path=\"m,l,21600r21600,l21600,xe\">"
    "<v:stroke joinstyle=\"miter\"/><v:path shadowok=\"f\" o:extrusionok=\"f\" strokeok=\"f\" fillok=\"f\" "
    "o:connecttype=\"rect\"/><o:lock v:ext=\"edit\" shapetype=\"t\"/></v:shapetype>";

std::string idmap(int n) {
    return "<o:shapelayout v:ext=\"edit\"><o:idmap v:ext=\"edit\" data=\"" + std::to_string(n) + "\"/></o:shapelayout>";
}

}  // namespace

TEST(DrawingsVml, OneNoteWithDefaults) {
    mw::Worksheet s("S");
    EXPECT_EQ(emit_for_sheet_with_image_rids(s, 0, {}), "");
    s.comments["B3"] = {};
    EXPECT_EQ(emit_for_sheet_with_image_rids(s, 0, {}),
              kHead + idmap(1) + kNoteType +
                  "<v:shape id=\"_x0000_s1025\" type=\"#_x0000_t202\" style=\"position:absolute; margin-left:107.25pt; "
                  "margin-top:27pt; width:96pt; height:55.5pt; z-index:1; visibility:hidden\" fillcolor=\"#ffffe1\" "
                  "o:insetmode=\"auto\"><v:fill color2=\"#ffffe1\"/><v:shadow on=\"t\" color=\"black\" obscured=\"t\"/>"
                  "<v:path o:connecttype=\"none\"/><v:textbox style=\"mso-direction-alt:auto\"><div "
                  "style=\"text-align:left\"/></v:textbox><x:ClientData ObjectType=\"Note\"><x:MoveWithCells/>"
                  "<x:SizeWithCells/><x:Anchor>2, 15, 1, 10, 4, 15, 5, 4</x:Anchor><x:AutoFill>False</x:AutoFill>"
                  "<x:Row>2</x:Row><x:Column>1</x:Column></x:ClientData></v:shape></xml>");
}

TEST(DrawingsVml, NotePlacementOrderAndPictures) {
    mw::Worksheet s("S");
    s.columns[1] = {.width = 10};
    s.columns[2] = {.width = 8.43};
    s.comments["A10"] = {.visible = true, .width = 120, .height = 40.5};
    s.comments["A2"] = {};
    s.comments["D1"] = {.shape = mw::CommentShape{.margin_left = 5, .margin_top = 6.5,
                                                  .anchor = std::array<std::int64_t, 8>{1, 2, 3, 4, 5, 6, 7, -8},
                                                  .fill_color = "#ff0000", .alt = "a<b", .title = "",
                                                  .image_title = "img", .stroke_weight = "", .inset = "1pt",
                                                  .visible = true, .fit_shape_to_text = true}};
    s.comments["not a ref"] = {};
    const std::string xml = emit_for_sheet_with_image_rids(s, 1, {std::nullopt, std::string("rId7")});
    // Ids run from 2049 in map order: A10, A2, D1, then the unparsable reference.
    EXPECT_NE(xml.find(idmap(2)), std::string::npos);
    EXPECT_NE(xml.find("<v:shape id=\"_x0000_s2049\" type=\"#_x0000_t202\" style=\"position:absolute; margin-left:59.25pt; "
                       "margin-top:116.25pt; width:120pt; height:40.5pt; z-index:1; visibility:visible\""),
              std::string::npos);
    EXPECT_NE(xml.find("<x:Row>9</x:Row><x:Column>0</x:Column><x:Visible/>"), std::string::npos);
    // A2 takes the second image id.
    EXPECT_NE(xml.find("_x0000_s2050\" type=\"#_x0000_t202\" style=\"position:absolute; margin-left:59.25pt; margin-top:14.25pt;"),
              std::string::npos);
    EXPECT_NE(xml.find("<v:fill o:relid=\"rId7\" o:title=\"\" recolor=\"t\" rotate=\"t\" type=\"frame\"/>"), std::string::npos);
    // D1: explicit shape settings.
    EXPECT_NE(xml.find("_x0000_s2051\" type=\"#_x0000_t202\" style=\"position:absolute; margin-left:5pt; margin-top:6.5pt; "
                       "width:96pt; height:55.5pt; z-index:1; visibility:visible\" fillcolor=\"#ff0000\" strokeweight=\"\" "
                       "alt=\"a&lt;b\" o:insetmode=\"auto\"><v:imagedata o:title=\"img\"/><v:fill color2=\"#ff0000\"/>"),
              std::string::npos);
    EXPECT_NE(xml.find("<v:textbox style=\"mso-fit-shape-to-text:t\" inset=\"1pt\">"), std::string::npos);
    EXPECT_NE(xml.find("<x:Anchor>1, 2, 3, 4, 5, 6, 7, -8</x:Anchor>"), std::string::npos);
    // Columns left of D: 80 px (60 pt) + 69 px (51.75 pt) + 48 pt for the undefined third.
    mw::Worksheet w("W");
    w.columns[1] = {.width = 10};
    w.columns[2] = {.width = 8.43};
    w.comments["D1"] = {};
    EXPECT_NE(emit_for_sheet_with_image_rids(w, 0, {}).find("margin-left:219pt; margin-top:1.5pt;"), std::string::npos);
    // The unparsable reference sits at row 0, column 0, with the top anchor row 0.
    EXPECT_NE(xml.find("_x0000_s2052\""), std::string::npos);
    EXPECT_NE(xml.find("<x:Anchor>1, 15, 0, 10, 3, 15, 3, 4</x:Anchor><x:AutoFill>False</x:AutoFill><x:Row>0</x:Row>"),
              std::string::npos);
    pugi::xml_document d;
    EXPECT_TRUE(d.load_string(xml.c_str()));
}

TEST(DrawingsVml, ControlsFollowTheNotes) {
    mw::Worksheet s("S");
    s.form_controls = {{.kind = mw::FormControlKind::Scroll, .text = "a&b\x01", .linked_cell = "A1",
                        .anchor = {.from = {1, 19050, 2, -9526}, .to = {3, 9524, 4, 0}}, .horizontal = true,
                        .value = 1, .min = 0, .max = 9, .increment = 1, .page = 3},
                       {.kind = mw::FormControlKind::List, .list_fill_range = "B1:B3", .selected_index = 1}};
    const std::string xml = emit_for_sheet_with_image_rids(s, 0, {});
    EXPECT_EQ(xml,
              kHead + idmap(1) + kNoteType + kControlType +
                  "<v:shape id=\"_x0000_s1025\" type=\"#_x0000_t201\" style=\"position:absolute;z-index:1\" stroked=\"f\" "
                  "o:insetmode=\"auto\"><o:lock v:ext=\"edit\" rotation=\"t\" text=\"t\"/><v:textbox><div "
                  "style=\"text-align:left\"><font>a&amp;b</font></div></v:textbox><x:ClientData ObjectType=\"Scroll\">"
                  "<x:Anchor> 1, 2, 2, -1, 3, 0, 4, 0</x:Anchor><x:Val>1</x:Val><x:Min>0</x:Min><x:Max>9</x:Max><x:Inc>1</x:Inc>"
                  "<x:Page>3</x:Page><x:FmlaLink>A1</x:FmlaLink><x:Horiz/><x:NoThreeD/></x:ClientData></v:shape>"
                  "<v:shape id=\"_x0000_s1026\" type=\"#_x0000_t201\" style=\"position:absolute;z-index:1\" stroked=\"f\" "
                  "o:insetmode=\"auto\"><o:lock v:ext=\"edit\" rotation=\"t\" text=\"t\"/><v:textbox><div "
                  "style=\"text-align:left\"><font></font></div></v:textbox><x:ClientData ObjectType=\"List\">"
                  "<x:Anchor> 0, 0, 0, 0, 0, 0, 0, 0</x:Anchor><x:FmlaRange>B1:B3</x:FmlaRange><x:Sel>2</x:Sel><x:Val>0</x:Val>"
                  "<x:NoThreeD/><x:NoThreeD2/><x:SelType>Single</x:SelType><x:LCT>Normal</x:LCT><x:Dx>80</x:Dx>"
                  "</x:ClientData></v:shape></xml>");
    s.comments["A1"] = {};
    const std::string both = emit_for_sheet_with_image_rids(s, 2, {});
    EXPECT_NE(both.find("_x0000_s3073\" type=\"#_x0000_t202\""), std::string::npos);
    EXPECT_NE(both.find("_x0000_s3074\" type=\"#_x0000_t201\""), std::string::npos);
}
