#include <gtest/gtest.h>

#include "pelkxl_writer/emit/cell_image_metadata.hpp"
#include "pelkxl_writer/emit/cell_image_rich_values.hpp"
#include "pelkxl_writer/emit/cell_image_types.hpp"

namespace wb = pelkxl_writer::model::workbook;
namespace cl = pelkxl_writer::model::cell;
namespace rv = pelkxl_writer::model::rich_value;
namespace ri = pelkxl_writer::emit::cell_image_rich_values;

namespace {

const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
const std::string kAttrs =
    "minSupportedVersion=\"120000\" copy=\"1\" pasteAll=\"1\" pasteValues=\"1\" merge=\"1\" splitFirst=\"1\" "
    "rowColShift=\"1\" clearFormats=\"1\" clearComments=\"1\" assign=\"1\" coerce=\"1\"";
const std::string kMetaHead =
    kDecl + "<metadata xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
            "xmlns:xlrd=\"http://schemas.microsoft.com/office/spreadsheetml/2017/richdata\" "
            "xmlns:xda=\"http://schemas.microsoft.com/office/spreadsheetml/2017/dynamicarray\">";

cl::WriteCell image(std::optional<std::string> alt, bool decorative = false, std::string ext = "png") {
    return {.value = cl::Box<cl::RichValueImage>(
                cl::RichValueImage{.bytes = {1}, .extension = std::move(ext), .alt_text = std::move(alt), .decorative = decorative})};
}
cl::WriteCell entity(std::vector<rv::RichValueProperty> props, std::optional<std::vector<std::string>> card = {}) {
    return {.value = cl::Box<rv::RichValueEntity>(rv::RichValueEntity{.properties = std::move(props), .card_fields = std::move(card)})};
}
void compact(wb::Workbook& w) {
    ASSERT_TRUE(w.compact_rich_values());
    const auto c = w.compact_checkboxes().value();
    ASSERT_TRUE(w.compact_dynamic_array_formulas(c));
}

}  // namespace

TEST(CellImageParts, MetadataOfDynamicArraysAlone) {
    wb::Workbook w;
    w.sheets.emplace_back("S");
    w.sheets[0].set_cell(1, 1, {.value = cl::Number{1}, .dynamic_array_index = 1});
    compact(w);
    EXPECT_EQ(pelkxl_writer::emit::cell_image_metadata::emit(w),
              kMetaHead + "<metadataTypes count=\"1\"><metadataType name=\"XLDAPR\" " + kAttrs +
                  " cellMeta=\"1\"/></metadataTypes><futureMetadata name=\"XLDAPR\" count=\"1\"><bk><extLst><ext "
                  "uri=\"{BDBB8CDC-FA1E-496E-A857-3C3F30C029C3}\"><xda:dynamicArrayProperties fDynamic=\"1\" "
                  "fCollapsed=\"0\"/></ext></extLst></bk></futureMetadata><cellMetadata count=\"1\"><bk><rc t=\"1\" "
                  "v=\"0\"/></bk></cellMetadata></metadata>");
}

TEST(CellImageParts, MetadataOfCheckboxDynamicArrayAndPicture) {
    wb::Workbook w;
    w.sheets.emplace_back("S");
    w.sheets[0].set_cell(3, 1, {.value = cl::Number{1}, .dynamic_array_index = 1});
    w.sheets[0].set_cell(1, 1, {.value = cl::Boolean{true}, .checkbox_index = 5});
    w.sheets[0].set_cell(2, 1, image({}));
    compact(w);
    EXPECT_EQ(pelkxl_writer::emit::cell_image_metadata::emit(w),
              kMetaHead + "<metadataTypes count=\"2\"><metadataType name=\"XLRICHVALUE\" " + kAttrs +
                  "/><metadataType name=\"XLDAPR\" " + kAttrs +
                  " cellMeta=\"1\"/></metadataTypes><futureMetadata name=\"XLRICHVALUE\" count=\"1\"><bk><extLst><ext "
                  "uri=\"{3e2802c4-a4d2-4d8b-9148-e3be6c30e623}\"><xlrd:rvb i=\"0\"/></ext></extLst></bk></futureMetadata>"
                  "<futureMetadata name=\"XLDAPR\" count=\"2\"><bk><extLst><ext uri=\"{B7658C5A-711E-47C0-B956-655F60B8A1E6}\">"
                  "<xda:dynamicArrayProperties fDynamic=\"1\" fCollapsed=\"0\"/></ext></extLst></bk><bk><extLst><ext "
                  "uri=\"{BDBB8CDC-FA1E-496E-A857-3C3F30C029C3}\"><xda:dynamicArrayProperties fDynamic=\"1\" "
                  "fCollapsed=\"0\"/></ext></extLst></bk></futureMetadata><cellMetadata count=\"2\"><bk><rc t=\"2\" "
                  "v=\"0\"/></bk><bk><rc t=\"2\" v=\"1\"/></bk></cellMetadata><valueMetadata count=\"1\"><bk><rc t=\"1\" "
                  "v=\"0\"/></bk></valueMetadata></metadata>");
}

TEST(CellImageParts, PicturesStructuresAndRelationships) {
    wb::Workbook w;
    w.sheets.emplace_back("S");
    w.sheets[0].set_cell(1, 1, image("a <b>"));
    w.sheets[0].set_cell(2, 1, image({}, true, "JPEG"));
    compact(w);
    const std::string rd = "http://schemas.microsoft.com/office/spreadsheetml/2017/richdata";
    EXPECT_EQ(ri::rich_value_data(w), kDecl + "<rvData xmlns=\"" + rd +
                                          "\" count=\"2\"><rv s=\"1\"><v>0</v><v>5</v><v>a &lt;b&gt;</v></rv><rv s=\"0\"><v>1</v>"
                                          "<v>6</v></rv></rvData>");
    EXPECT_EQ(ri::rich_value_structures(w),
              kDecl + "<rvStructures xmlns=\"" + rd +
                  "\" count=\"2\"><s t=\"_localImage\"><k n=\"_rvRel:LocalImageIdentifier\" t=\"i\"/><k n=\"CalcOrigin\" "
                  "t=\"i\"/></s><s t=\"_localImage\"><k n=\"_rvRel:LocalImageIdentifier\" t=\"i\"/><k n=\"CalcOrigin\" "
                  "t=\"i\"/><k n=\"Text\" t=\"s\"/></s></rvStructures>");
    EXPECT_EQ(ri::rich_value_rels(w),
              kDecl + "<richValueRels xmlns=\"http://schemas.microsoft.com/office/spreadsheetml/2022/richvaluerel\" "
                      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><rel r:id=\"rId1\"/>"
                      "<rel r:id=\"rId2\"/></richValueRels>");
    const std::string img = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";
    EXPECT_EQ(ri::rich_value_rel_relationships(w, 4),
              kDecl + "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                      "<Relationship Id=\"rId1\" Type=\"" + img + "\" Target=\"../media/image4.png\"/>"
                      "<Relationship Id=\"rId2\" Type=\"" + img + "\" Target=\"../media/image5.JPEG\"/></Relationships>");
    EXPECT_EQ(pelkxl_writer::emit::cell_image_types::emit(w), pelkxl_writer::emit::cell_image_types::fixed_document());
    EXPECT_EQ(pelkxl_writer::emit::cell_image_types::fixed_document().size(), 1185u);
    // Only the main namespace may be ignorable: were "x" the part's own
    // namespace, a reader honouring mc:Ignorable could skip the whole part.
    EXPECT_NE(pelkxl_writer::emit::cell_image_types::fixed_document().find(
                  "mc:Ignorable=\"x\" xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"),
              std::string::npos);
}

TEST(CellImageParts, EntitiesShareStructures) {
    wb::Workbook w;
    w.sheets.emplace_back("S");
    w.sheets[0].set_cell(1, 1, entity({{"Name", std::string("A&B")}, {"Pop", std::int64_t(-7)}}));
    w.sheets[0].set_cell(2, 1, image({}));
    w.sheets[0].set_cell(3, 1, entity({{"Name", std::string("x")}, {"Pop", rv::UnavailableValue{rv::RichValueFieldType::Integer}}}));
    w.sheets[0].set_cell(4, 1, entity({{"Big", 1e21}, {"Half", 0.5}, {"T", true}, {"F", false}, {"E", rv::ErrorText{"#N/A"}},
                                       {"_DisplayString", std::string("d")}},
                                      std::vector<std::string>{"Big"}));
    compact(w);
    const std::string rd = "http://schemas.microsoft.com/office/spreadsheetml/2017/richdata";
    EXPECT_EQ(ri::rich_value_data(w),
              kDecl + "<rvData xmlns=\"" + rd +
                  "\" count=\"4\"><rv s=\"1\"><v>A&amp;B</v><v>-7</v></rv><rv s=\"0\"><v>0</v><v>5</v></rv><rv s=\"1\">"
                  "<v>x</v><v/></rv><rv s=\"2\"><v>1000000000000000000000</v><v>0.5</v><v>1</v><v>0</v><v>#N/A</v><v>d</v>"
                  "</rv></rvData>");
    EXPECT_EQ(ri::rich_value_structures(w),
              kDecl + "<rvStructures xmlns=\"" + rd +
                  "\" count=\"3\"><s t=\"_localImage\"><k n=\"_rvRel:LocalImageIdentifier\" t=\"i\"/><k n=\"CalcOrigin\" "
                  "t=\"i\"/></s><s t=\"_entity\"><k n=\"Name\" t=\"s\"/><k n=\"Pop\" t=\"i\"/></s><s t=\"_entity\"><k "
                  "n=\"Big\" t=\"d\"/><k n=\"Half\" t=\"d\"/><k n=\"T\" t=\"b\"/><k n=\"F\" t=\"b\"/><k n=\"E\" t=\"e\"/><k "
                  "n=\"_DisplayString\" t=\"s\"/></s></rvStructures>");
    const std::string& fixed = pelkxl_writer::emit::cell_image_types::fixed_document();
    EXPECT_EQ(pelkxl_writer::emit::cell_image_types::emit(w),
              fixed.substr(0, fixed.size() - 14) +
                  "<types><type name=\"_entity\"><keyFlags>"
                  "<key name=\"Name\"><flag name=\"ShowInCardView\" value=\"true\"/></key>"
                  "<key name=\"Pop\"><flag name=\"ShowInCardView\" value=\"true\"/></key>"
                  "<key name=\"Big\"><flag name=\"ShowInCardView\" value=\"true\"/></key>"
                  "<key name=\"Half\"><flag name=\"ShowInCardView\" value=\"false\"/></key>"
                  "<key name=\"T\"><flag name=\"ShowInCardView\" value=\"false\"/></key>"
                  "<key name=\"F\"><flag name=\"ShowInCardView\" value=\"false\"/></key>"
                  "<key name=\"E\"><flag name=\"ShowInCardView\" value=\"false\"/></key>"
                  "<key name=\"_DisplayString\"><flag name=\"ShowInCardView\" value=\"false\"/><flag "
                  "name=\"ShowInDotNotation\" value=\"false\"/></key></keyFlags></type></types></rvTypesInfo>");
}
