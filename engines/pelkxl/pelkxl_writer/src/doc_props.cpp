#include "pelkxl_writer/emit/doc_props.hpp"

#include "pelkxl_writer/xml_escape.hpp"
#include "sheet_text.hpp"

namespace pelkxl_writer::emit::doc_props {

namespace mb = model::workbook;

namespace {

constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";
constexpr std::string_view kProgram = "pelkxl";

// `<name>value</name>` when the value is present; characters XML cannot
// carry are dropped (these parts have no escape form for them).
void element(std::string& out, std::string_view name, const std::optional<std::string>& value) {
    if (!value) return;
    out += '<';
    out += name;
    out += '>';
    xml_escape::push_markup_text(out, *value);
    out += "</";
    out += name;
    out += '>';
}

std::optional<std::string> timestamp(const std::optional<pelkxl_core::cell::DateTime>& dt) {
    if (!dt) return std::nullopt;
    return mb::format_timestamp(*dt);
}

}  // namespace

std::string emit_app(const mb::Workbook& workbook) {
    std::string out;
    out.reserve(1024);
    out += kDeclaration;
    out += "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\" "
           "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\"><Application>pelkxl"
           "</Application><DocSecurity>0</DocSecurity><ScaleCrop>false</ScaleCrop><HeadingPairs><vt:vector size=\"2\" "
           "baseType=\"variant\"><vt:variant><vt:lpstr>Worksheets</vt:lpstr></vt:variant><vt:variant><vt:i4>";
    sheet_text::append_uint(out, workbook.sheets.size());
    out += "</vt:i4></vt:variant></vt:vector></HeadingPairs><TitlesOfParts><vt:vector size=\"";
    sheet_text::append_uint(out, workbook.sheets.size());
    out += "\" baseType=\"lpstr\">";
    for (const auto& sheet : workbook.sheets) element(out, "vt:lpstr", sheet.name);
    out += "</vt:vector></TitlesOfParts>";
    element(out, "Company", workbook.properties.company);
    element(out, "Manager", workbook.properties.manager);
    out += "<LinksUpToDate>false</LinksUpToDate><SharedDoc>false</SharedDoc><HyperlinksChanged>false"
           "</HyperlinksChanged><AppVersion>1.0000</AppVersion></Properties>";
    return out;
}

std::string emit_core(const mb::Workbook& workbook) {
    const auto& p = workbook.properties;
    std::optional<std::string> created = timestamp(p.created), modified = timestamp(p.modified);
    if (!created && !p.omit_default_created) created = workbook.default_timestamp_text();
    if (!modified && !p.omit_default_modified) modified = workbook.default_timestamp_text();
    std::optional<std::string> creator = p.creator;
    if (!creator && !p.omit_default_creator) creator = std::string(kProgram);
    std::optional<std::string> modifier = p.last_modified_by;
    if (!modifier && !p.omit_default_last_modified_by) modifier = p.creator ? *p.creator : std::string(kProgram);

    std::string out;
    out.reserve(768);
    out += kDeclaration;
    out += "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
           "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
           "xmlns:dcmitype=\"http://purl.org/dc/dcmitype/\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">";
    element(out, "dc:title", p.title);
    element(out, "dc:subject", p.subject);
    element(out, "dc:creator", creator);
    element(out, "cp:keywords", p.keywords);
    element(out, "dc:description", p.description);
    element(out, "dc:language", p.language);
    element(out, "dc:identifier", p.identifier);
    element(out, "cp:lastModifiedBy", modifier);
    element(out, "cp:category", p.category);
    element(out, "cp:contentStatus", p.content_status);
    element(out, "cp:contentType", p.content_type);
    element(out, "cp:revision", p.revision);
    element(out, "cp:version", p.version);
    if (created) {
        out += "<dcterms:created xsi:type=\"dcterms:W3CDTF\">";
        xml_escape::push_markup_text(out, *created);
        out += "</dcterms:created>";
    }
    if (modified) {
        out += "<dcterms:modified xsi:type=\"dcterms:W3CDTF\">";
        xml_escape::push_markup_text(out, *modified);
        out += "</dcterms:modified>";
    }
    element(out, "cp:lastPrinted", timestamp(p.last_printed));
    out += "</cp:coreProperties>";
    return out;
}

}  // namespace pelkxl_writer::emit::doc_props
