#include <algorithm>

#include "pelkxl_writer/emit/cell_image_metadata.hpp"
#include "pelkxl_writer/emit/cell_image_rich_values.hpp"
#include "pelkxl_writer/emit/cell_image_types.hpp"
#include "setup_text.hpp"

namespace pelkxl_writer::emit {

namespace rv = model::rich_value;
using model::cell::RichValueImage;
using model::workbook::Workbook;

namespace {

constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
constexpr std::string_view kRichData = "http://schemas.microsoft.com/office/spreadsheetml/2017/richdata";
constexpr std::string_view kTypeAttributes =
    "minSupportedVersion=\"120000\" copy=\"1\" pasteAll=\"1\" pasteValues=\"1\" merge=\"1\" splitFirst=\"1\" "
    "rowColShift=\"1\" clearFormats=\"1\" clearComments=\"1\" assign=\"1\" coerce=\"1\"";

std::string dec(std::uint64_t v) { return base::numtext::integer(v); }

struct ImageStructures {
    bool without_text = false;  // A
    bool with_text = false;     // B
};

ImageStructures image_structures(const std::vector<drawings::RichValueCell>& cells) {
    ImageStructures s;
    for (const auto& c : cells)
        if (const auto* img = std::get_if<const RichValueImage*>(&c)) ((*img)->alt_text ? s.with_text : s.without_text) = true;
    return s;
}

}  // namespace

namespace cell_image_rich_values {

std::vector<drawings::RichValueCell> collect_rich_values(const Workbook& workbook) {
    return drawings::rich_value_cells(workbook.sheets);
}

namespace {

std::vector<rv::RichValueStructure> distinct_structures_of(const std::vector<drawings::RichValueCell>& cells) {
    std::vector<rv::RichValueStructure> out;
    for (const auto& c : cells) {
        const auto* entity = std::get_if<const rv::RichValueEntity*>(&c);
        if (!entity) continue;
        auto s = (*entity)->structure();
        if (std::find(out.begin(), out.end(), s) == out.end()) out.push_back(std::move(s));
    }
    return out;
}

}  // namespace

std::vector<rv::RichValueStructure> distinct_entity_structures(const Workbook& workbook) {
    return distinct_structures_of(collect_rich_values(workbook));
}

std::string rich_value_data(const Workbook& workbook) {
    const auto cells = collect_rich_values(workbook);
    const auto images = image_structures(cells);
    const auto structures = distinct_structures_of(cells);
    const std::uint64_t a = images.without_text, b = images.with_text;
    std::string out(kDeclaration);
    out.reserve(256 + 64 * cells.size());
    out += "<rvData xmlns=\"";
    out += kRichData;
    out += "\" count=\"" + dec(cells.size()) + "\">";
    std::uint64_t image_index = 0;
    for (const auto& c : cells) {
        if (const auto* ip = std::get_if<const RichValueImage*>(&c)) {
            const RichValueImage& img = **ip;
            setup_text::cat(out, "<rv s=\"", dec(img.alt_text ? a : 0), "\"><v>", dec(image_index++), "</v><v>",
                            img.decorative ? "6" : "5", "</v>");
            if (img.alt_text) {
                out += "<v>";
                xml_escape::push_escaped_text(out, *img.alt_text);
                out += "</v>";
            }
            out += "</rv>";
            continue;
        }
        const rv::RichValueEntity& e = *std::get<const rv::RichValueEntity*>(c);
        const auto j = std::uint64_t(std::find(structures.begin(), structures.end(), e.structure()) - structures.begin());
        out += "<rv s=\"" + dec(a + b + j) + "\">";
        for (const auto& p : e.properties) {
            std::visit(
                [&](const auto& v) {
                    using V = std::decay_t<decltype(v)>;
                    if constexpr (std::is_same_v<V, std::string>) {
                        out += "<v>";
                        xml_escape::push_escaped_text(out, v);
                        out += "</v>";
                    } else if constexpr (std::is_same_v<V, rv::ErrorText>) {
                        out += "<v>";
                        xml_escape::push_escaped_text(out, v.text);
                        out += "</v>";
                    } else if constexpr (std::is_same_v<V, std::int64_t>) {
                        out += "<v>" + base::numtext::integer(v) + "</v>";
                    } else if constexpr (std::is_same_v<V, double>) {
                        std::string digits;
                        // A number that is not finite has no text: written as no value.
                        if (number_text::write_number_text(digits, v)) out += "<v>" + digits + "</v>";
                        else out += "<v/>";
                    } else if constexpr (std::is_same_v<V, bool>) {
                        out += v ? "<v>1</v>" : "<v>0</v>";
                    } else {
                        out += "<v/>";
                    }
                },
                p.value);
        }
        out += "</rv>";
    }
    out += "</rvData>";
    return out;
}

std::string rich_value_structures(const Workbook& workbook) {
    const auto cells = collect_rich_values(workbook);
    const auto images = image_structures(cells);
    const auto structures = distinct_structures_of(cells);
    std::string out(kDeclaration);
    out += "<rvStructures xmlns=\"";
    out += kRichData;
    out += "\" count=\"" +
           dec(std::uint64_t(images.without_text) + std::uint64_t(images.with_text) + structures.size()) + "\">";
    if (images.without_text)
        out += "<s t=\"_localImage\"><k n=\"_rvRel:LocalImageIdentifier\" t=\"i\"/><k n=\"CalcOrigin\" t=\"i\"/></s>";
    if (images.with_text)
        out += "<s t=\"_localImage\"><k n=\"_rvRel:LocalImageIdentifier\" t=\"i\"/><k n=\"CalcOrigin\" t=\"i\"/>"
               "<k n=\"Text\" t=\"s\"/></s>";
    for (const auto& s : structures) {
        out += "<s t=\"_entity\">";
        for (const auto& k : s.keys) {
            out += "<k";
            setup_text::text(out, "n", k.name);
            out += " t=\"";
            out += base::wire::name(k.type);
            out += "\"/>";
        }
        out += "</s>";
    }
    out += "</rvStructures>";
    return out;
}

std::string rich_value_rels(const Workbook& workbook) {
    const auto images = workbook.rich_value_images();
    std::string out(kDeclaration);
    out.reserve(256 + 24 * images.size());
    out += "<richValueRels xmlns=\"http://schemas.microsoft.com/office/spreadsheetml/2022/richvaluerel\" "
           "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">";
    for (std::uint64_t i = 1; i <= images.size(); ++i) setup_text::cat(out, "<rel r:id=\"rId", dec(i), "\"/>");
    out += "</richValueRels>";
    return out;
}

std::string rich_value_rel_relationships(const Workbook& workbook, std::uint32_t first_image) {
    const auto images = workbook.rich_value_images();
    std::string out(kDeclaration);
    out.reserve(256 + 160 * images.size());
    out += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (std::uint64_t k = 1; k <= images.size(); ++k) {
        setup_text::cat(out, "<Relationship Id=\"rId", dec(k),
                        "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" "
                        "Target=\"../media/image",
                        dec(std::uint64_t(first_image) + k - 1), ".", xml_escape::attr(images[k - 1]->extension), "\"/>");
    }
    out += "</Relationships>";
    return out;
}

}  // namespace cell_image_rich_values

namespace cell_image_metadata {

std::string emit(const Workbook& workbook) {
    const std::uint64_t r = workbook.rich_value_count(), c = workbook.checkbox_count(),
                        d = workbook.dynamic_array_formula_count(), t = c + d;
    std::string out(kDeclaration);
    out.reserve(1024 + 120 * r + 140 * t);
    out += "<metadata xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" xmlns:xlrd=\"";
    out += kRichData;
    out += "\" xmlns:xda=\"http://schemas.microsoft.com/office/spreadsheetml/2017/dynamicarray\"><metadataTypes count=\"" +
           dec(std::uint64_t(r > 0) + std::uint64_t(t > 0)) + "\">";
    if (r > 0) {
        out += "<metadataType name=\"XLRICHVALUE\" ";
        out += kTypeAttributes;
        out += "/>";
    }
    if (t > 0) {
        // The type describes cell metadata (checkboxes, dynamic arrays).
        out += "<metadataType name=\"XLDAPR\" ";
        out += kTypeAttributes;
        out += " cellMeta=\"1\"/>";
    }
    out += "</metadataTypes>";
    if (r > 0) {
        out += "<futureMetadata name=\"XLRICHVALUE\" count=\"" + dec(r) + "\">";
        for (std::uint64_t i = 0; i < r; ++i)
            setup_text::cat(out, "<bk><extLst><ext uri=\"{3e2802c4-a4d2-4d8b-9148-e3be6c30e623}\"><xlrd:rvb i=\"", dec(i),
                            "\"/></ext></extLst></bk>");
        out += "</futureMetadata>";
    }
    if (t > 0) {
        const std::string type = r > 0 ? "2" : "1";
        out += "<futureMetadata name=\"XLDAPR\" count=\"" + dec(t) + "\">";
        auto block = [&](std::string_view uri) {
            out += "<bk><extLst><ext uri=\"";
            out += uri;
            out += "\"><xda:dynamicArrayProperties fDynamic=\"1\" fCollapsed=\"0\"/></ext></extLst></bk>";
        };
        for (std::uint64_t i = 0; i < c; ++i) block("{B7658C5A-711E-47C0-B956-655F60B8A1E6}");
        for (std::uint64_t j = 0; j < d; ++j) block("{BDBB8CDC-FA1E-496E-A857-3C3F30C029C3}");
        out += "</futureMetadata><cellMetadata count=\"" + dec(t) + "\">";
        for (std::uint64_t i = 0; i < t; ++i) setup_text::cat(out, "<bk><rc t=\"", type, "\" v=\"", dec(i), "\"/></bk>");
        out += "</cellMetadata>";
    }
    if (r > 0) {
        out += "<valueMetadata count=\"" + dec(r) + "\">";
        for (std::uint64_t i = 0; i < r; ++i) setup_text::cat(out, "<bk><rc t=\"1\" v=\"", dec(i), "\"/></bk>");
        out += "</valueMetadata>";
    }
    out += "</metadata>";
    return out;
}

}  // namespace cell_image_metadata

namespace cell_image_types {

const std::string& fixed_document() {
    static const std::string doc = [] {
        std::string s(kDeclaration);
        // The ignorable prefix names the main namespace, never the part's own.
        s += "<rvTypesInfo xmlns=\"http://schemas.microsoft.com/office/spreadsheetml/2017/richdata2\" "
             "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" mc:Ignorable=\"x\" "
             "xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><global><keyFlags>";
        s += "<key name=\"_Self\"><flag name=\"ExcludeFromFile\" value=\"1\"/><flag name=\"ExcludeFromCalcComparison\" "
             "value=\"1\"/></key>";
        for (const char* key : {"_DisplayString", "_Flags", "_Format", "_SubLabel", "_Attribution", "_Icon", "_Display",
                                "_CanonicalPropertyNames", "_ClassificationId"}) {
            s += "<key name=\"";
            s += key;
            s += "\"><flag name=\"ExcludeFromCalcComparison\" value=\"1\"/></key>";
        }
        s += "</keyFlags></global></rvTypesInfo>";
        return s;
    }();
    return doc;
}

std::string emit(const Workbook& workbook) {
    const auto visibility = workbook.rich_value_card_visibility();
    // The emission validated the card visibility before writing anything; an
    // error here leaves the card settings out rather than failing a part.
    if (!visibility || visibility->empty()) return fixed_document();
    const std::string& doc = fixed_document();
    std::string out = doc.substr(0, doc.rfind("</rvTypesInfo>"));
    out += "<types><type name=\"_entity\"><keyFlags>";
    for (const auto& [key, shown] : *visibility) {
        out += "<key";
        setup_text::text(out, "name", key);
        out += "><flag name=\"ShowInCardView\" value=\"";
        out += shown ? "true" : "false";
        out += "\"/>";
        if (rv::is_reserved_property_name(key)) out += "<flag name=\"ShowInDotNotation\" value=\"false\"/>";
        out += "</key>";
    }
    out += "</keyFlags></type></types></rvTypesInfo>";
    return out;
}

}  // namespace cell_image_types

}  // namespace pelkxl_writer::emit
