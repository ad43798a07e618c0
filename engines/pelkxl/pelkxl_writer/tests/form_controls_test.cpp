#include <gtest/gtest.h>

#include "pelkxl_writer/emit/form_controls.hpp"

namespace mw = pelkxl_writer::model::worksheet;
namespace fc = pelkxl_writer::emit::form_controls;
using K = mw::FormControlKind;

TEST(FormControls, PropertiesPerKind) {
    const std::string head =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><formControlPr "
        "xmlns=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\" objectType=\"";
    struct Case {
        mw::FormControl c;
        const char* tail;
    };
    const Case cases[] = {
        {{.kind = K::Button, .linked_cell = "A1", .list_fill_range = "B1:B3"}, "Button\" lockText=\"1\"/>"},
        {{.kind = K::GBox}, "GBox\" lockText=\"1\"/>"},
        {{.kind = K::CheckBox, .linked_cell = "$C$1"}, "CheckBox\" checked=\"Unchecked\" fmlaLink=\"$C$1\" lockText=\"1\" noThreeD=\"1\"/>"},
        {{.kind = K::Radio, .checked = true}, "Radio\" checked=\"Checked\" lockText=\"1\" noThreeD=\"1\"/>"},
        {{.kind = K::List, .list_fill_range = "'S'!A1:A4"},
         "List\" fmlaRange=\"&apos;S&apos;!A1:A4\" noThreeD=\"1\" noThreeD2=\"1\" dx=\"80\" sel=\"0\" seltype=\"single\" val=\"0\"/>"},
        {{.kind = K::List, .linked_cell = "D1", .selected_index = 2},
         "List\" fmlaLink=\"D1\" noThreeD=\"1\" noThreeD2=\"1\" dx=\"80\" sel=\"3\" seltype=\"single\" val=\"0\"/>"},
        {{.kind = K::Drop, .linked_cell = "E1", .list_fill_range = "F1:F9", .selected_index = 0, .drop_lines = 8},
         "Drop\" dropStyle=\"combo\" dropLines=\"8\" fmlaRange=\"F1:F9\" fmlaLink=\"E1\" noThreeD=\"1\" noThreeD2=\"1\" dx=\"80\" sel=\"1\"/>"},
        {{.kind = K::Spin, .linked_cell = "G1", .value = 5, .min = 0, .max = 10, .increment = 1},
         "Spin\" val=\"5\" min=\"0\" max=\"10\" inc=\"1\" fmlaLink=\"G1\" noThreeD=\"1\"/>"},
        {{.kind = K::Scroll, .horizontal = true, .value = 1, .min = 0, .max = 100, .increment = 2, .page = 10},
         "Scroll\" val=\"1\" min=\"0\" max=\"100\" inc=\"2\" page=\"10\" horiz=\"1\" noThreeD=\"1\"/>"},
    };
    for (const auto& t : cases) EXPECT_EQ(fc::emit_properties(t.c), head + t.tail);
}

TEST(FormControls, WorksheetBlockIdsAndAnchors) {
    mw::Worksheet s("S");
    std::string out;
    fc::emit_worksheet_controls(out, s, 0);
    EXPECT_EQ(out, "");
    s.form_controls = {{.kind = K::Button, .name = "Button <1>", .alt_text = "a\"t", .linked_cell = "A1",
                        .anchor = {.from = {1, 2, 3, -4}, .to = {5, 6, 7, 8}}},
                       {.kind = K::List, .name = "L", .list_fill_range = "B1:B2"}};
    for (int i = 0; i < 4; ++i) s.comments["A" + std::to_string(i + 1)] = {};
    fc::emit_worksheet_controls(out, s, 2);
    const std::string xdr = " xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\">";
    auto m = [&](int c, int co, int r, int ro) {
        return "<xdr:col" + xdr + std::to_string(c) + "</xdr:col><xdr:colOff" + xdr + std::to_string(co) +
               "</xdr:colOff><xdr:row" + xdr + std::to_string(r) + "</xdr:row><xdr:rowOff" + xdr + std::to_string(ro) +
               "</xdr:rowOff>";
    };
    EXPECT_EQ(out,
              "<mc:AlternateContent xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\"><mc:Choice "
              "Requires=\"x14\"><controls><mc:AlternateContent><mc:Choice Requires=\"x14\">"
              "<control shapeId=\"3077\" r:id=\"rId3\" name=\"Button &lt;1&gt;\"><controlPr defaultSize=\"0\" autoLine=\"0\" "
              "autoPict=\"0\" altText=\"a&quot;t\" linkedCell=\"A1\"><anchor moveWithCells=\"1\"><from>" +
                  m(1, 2, 3, -4) + "</from><to>" + m(5, 6, 7, 8) +
                  "</to></anchor></controlPr></control>"
                  "<control shapeId=\"3078\" r:id=\"rId4\" name=\"L\"><controlPr defaultSize=\"0\" autoLine=\"0\" "
                  "autoPict=\"0\" listFillRange=\"B1:B2\"><anchor moveWithCells=\"1\"><from>" +
                  m(0, 0, 0, 0) + "</from><to>" + m(0, 0, 0, 0) +
                  "</to></anchor></controlPr></control>"
                  "</mc:Choice></mc:AlternateContent></controls></mc:Choice></mc:AlternateContent>");
    EXPECT_EQ(fc::control_shape_id(0, 0, 0), 1025u);
    mw::Worksheet plain("P");
    plain.form_controls = {{.kind = K::Spin}};
    std::string first;
    fc::emit_worksheet_controls(first, plain, 0);
    EXPECT_NE(first.find("<control shapeId=\"1025\" r:id=\"rId2\""), std::string::npos);
}
