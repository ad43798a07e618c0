#pragma once
// Small OOXML packages written in the test.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/zip.hpp"

namespace pelk_test {

struct Member {
    std::string name;
    std::string text;
    base::zip::Method method = base::zip::Method::Deflated;
};

inline base::Bytes zip_of(const std::vector<Member>& members, std::string_view comment = {}) {
    base::zip::Writer writer;
    for (const Member& m : members) {
        base::zip::NewEntry e;
        e.name = m.name;
        e.method = m.method;
        EXPECT_TRUE(writer.add(e, base::as_bytes(m.text)).has_value()) << m.name;
    }
    if (!comment.empty()) {
        EXPECT_TRUE(writer.set_comment(base::as_bytes(comment)).has_value());
    }
    EXPECT_TRUE(writer.finish().has_value());
    return writer.take_bytes();
}

inline std::string types_xml(const std::string& entries, const std::string& prefix = "") {
    const std::string root = prefix.empty() ? "Types" : prefix + ":Types";
    const std::string ns = prefix.empty() ? " xmlns" : " xmlns:" + prefix;
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<" + root + ns +
           "=\"http://schemas.openxmlformats.org/package/2006/content-types\">" + entries + "</" + root + ">";
}

inline std::string rels_xml(const std::string& entries) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
           "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
           entries + "</Relationships>";
}

inline std::string rel(const std::string& id, const std::string& type, const std::string& target,
                       const std::string& extra = "") {
    return "<Relationship Id=\"" + id + "\" Type=\"" + type + "\" Target=\"" + target + "\"" + extra + "/>";
}

inline const std::string kOfficeDocument =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
inline const std::string kWorksheetRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet";
inline const std::string kVbaRel = "http://schemas.microsoft.com/office/2006/relationships/vbaProject";
inline const std::string kImageRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";
inline const std::string kXlsmType = "application/vnd.ms-excel.sheet.macroEnabled.main+xml";
inline const std::string kXlsxType = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";
inline const std::string kSheetType = "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";
inline const std::string kRelsDefault =
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>";

// An xlsm with its VBA project typed by a Default for "bin".
inline std::vector<Member> xlsm_members(const std::string& sheet = "<worksheet><sheetData/></worksheet>") {
    return {
        {"[Content_Types].xml",
         types_xml(kRelsDefault + "<Default Extension=\"bin\" ContentType=\"application/vnd.ms-office.vbaProject\"/>"
                                  "<Override PartName=\"/xl/workbook.xml\" ContentType=\"" +
                   kXlsmType + "\"/><Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"" + kSheetType +
                   "\"/>")},
        {"_rels/.rels", rels_xml(rel("rId1", kOfficeDocument, "xl/workbook.xml"))},
        {"xl/workbook.xml", "<workbook><sheets><sheet name=\"A\" r:id=\"rId1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         rels_xml(rel("rId1", kWorksheetRel, "worksheets/sheet1.xml") + rel("rId2", kVbaRel, "vbaProject.bin"))},
        {"xl/worksheets/sheet1.xml", sheet},
        {"xl/vbaProject.bin", std::string("\xD0\xCF\x11\xE0 vba project bytes", 22), base::zip::Method::Stored},
    };
}

inline std::vector<std::string> entry_names(base::ByteView bytes) {
    std::vector<std::string> out;
    auto archive = base::zip::Archive::open(bytes);
    EXPECT_TRUE(archive.has_value());
    if (archive)
        for (const auto& e : archive->entries()) out.push_back(e.name);
    return out;
}

inline std::string member_text(base::ByteView bytes, std::string_view name) {
    auto archive = base::zip::Archive::open(bytes);
    if (!archive) return "<no archive>";
    auto i = archive->find(name);
    if (!i) return "<absent>";
    auto content = archive->read(*i);
    return content ? base::to_string(*content) : "<unreadable>";
}

}  // namespace pelk_test
