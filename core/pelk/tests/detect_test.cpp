#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/cfb.hpp"
#include "base/zip.hpp"
#include "pelk/detect.hpp"
#include "test_support/zip_bomb.hpp"

namespace {

using pelk::detect::Detection;
using pelk::detect::Format;
namespace zip = base::zip;

base::Bytes bytes_of(std::string_view text) { return base::Bytes(text.begin(), text.end()); }

struct Member {
    std::string name;
    std::string content;
    zip::Method method = zip::Method::Deflated;
};

base::Bytes package(const std::vector<Member>& members) {
    zip::Writer writer;
    for (const Member& m : members) {
        zip::NewEntry entry{.name = m.name, .method = m.method};
        EXPECT_TRUE(writer.add(entry, base::as_bytes(m.content)).has_value()) << m.name;
    }
    EXPECT_TRUE(writer.finish().has_value());
    return writer.take_bytes();
}

base::Bytes compound_file(bool encrypted_stream, bool encrypted_storage = false) {
    auto file = base::cfb::File::create(3);
    EXPECT_TRUE(file.has_value());
    if (encrypted_stream) {
        EXPECT_TRUE(file->create_stream("/EncryptedPackage", base::cfb::CreateMode::FailIfExists).has_value());
        EXPECT_TRUE(file->write_stream("/EncryptedPackage", base::as_bytes(std::string_view("secret"))).has_value());
    } else if (encrypted_storage) {
        EXPECT_TRUE(file->create_storage("/EncryptedPackage").has_value());
    } else {
        EXPECT_TRUE(file->create_stream("/WordDocument", base::cfb::CreateMode::FailIfExists).has_value());
    }
    file->flush();
    return file->take_bytes();
}

const std::string kContentTypesDocx =
    R"(<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
    R"(<Default Extension="xml" ContentType="application/xml"/>)"
    R"(<Override PartName="/WORD/MAIN.XML" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>)";

std::string rels(const std::string& body) {
    return R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)" +
           body + "</Relationships>";
}

const std::string kOfficeDocument = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";

base::Bytes pdf_at(std::size_t offset, std::size_t size) {
    base::Bytes b(size, ' ');
    const std::string_view header = "%PDF-";
    std::copy(header.begin(), header.end(), b.begin() + static_cast<std::ptrdiff_t>(offset));
    return b;
}

base::Bytes emf() {
    base::Bytes b(64, 0);
    b[0] = 1;
    b[40] = ' ', b[41] = 'E', b[42] = 'M', b[43] = 'F';
    return b;
}

struct DetectCase {
    std::string label;
    std::string path;
    base::Bytes bytes;
    std::optional<Format> declared;
    Detection expected;
};

TEST(Detect, Table) {
    const base::Bytes png{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0, 0};
    const base::Bytes csv = bytes_of("a,b,c\n1,2,3\n");
    const base::Bytes cfb = compound_file(false);
    const base::Bytes encrypted = compound_file(true);
    const base::Bytes storage_named = compound_file(false, true);
    const std::string odt_type = "application/vnd.oasis.opendocument.text";
    const std::vector<DetectCase> cases = {
        {"empty", "", {}, {}, Detection::unrecognised({})},
        {"one byte", "", {0x25}, {}, Detection::unrecognised({})},
        {"pdf ends at 1024", "x", pdf_at(1019, 2000), {}, Detection::detected(Format::Pdf)},
        {"pdf past 1024", "x", pdf_at(1020, 2000), {}, Detection::unrecognised({})},
        {"pdf at end of short data", "x", pdf_at(3, 8), {}, Detection::detected(Format::Pdf)},
        {"png named pdf", "report.pdf", png, {}, Detection::detected(Format::Png)},
        {"png declared pdf", "report.pdf", png, Format::Pdf, Detection::mismatch(Format::Pdf, Format::Png)},
        {"jpeg", "x", {0xFF, 0xD8, 0xFF}, {}, Detection::detected(Format::Jpeg)},
        {"two bytes of jpeg", "x", {0xFF, 0xD8}, {}, Detection::unrecognised({})},
        {"emf", "x", emf(), {}, Detection::detected(Format::Emf)},
        {"placeable wmf", "x", {0xD7, 0xCD, 0xC6, 0x9A, 0, 0}, {}, Detection::detected(Format::Wmf)},
        {"memory wmf", "x", {1, 0, 9, 0, 0, 3}, {}, Detection::detected(Format::Wmf)},
        {"csv by extension", "dir/data.csv", csv, {}, Detection::detected(Format::Csv)},
        {"csv named txt", "data.txt", csv, {}, Detection::unrecognised({})},
        {"csv named docx", "data.docx", csv, {}, Detection::unrecognised(Format::Docx)},
        {"tsv declared", "data", bytes_of("a\tb\n"), Format::Tsv, Detection::detected(Format::Tsv)},
        {"rtf declared", "x.rtf", bytes_of("{\\rtf1 hi}"), Format::Rtf, Detection::detected(Format::Rtf)},
        {"rtf by extension", "x.rtf", bytes_of("{\\rtf1 hi}"), {}, Detection::unrecognised({})},
        {"compound file named xls", "legacy.xls", cfb, {}, Detection::detected(Format::Xls)},
        {"compound file named DOC", "LEGACY.DOC", cfb, {}, Detection::detected(Format::Doc)},
        {"not a compound file named xls", "legacy.xls", csv, {}, Detection::unrecognised(Format::Xls)},
        {"compound file named bin", "legacy.bin", cfb, {}, Detection::unrecognised({})},
        {"compound file declared", "legacy.bin", cfb, Format::Ppt, Detection::detected(Format::Ppt)},
        {"encrypted", "secret.docx", encrypted, {}, Detection::encrypted()},
        {"encrypted declared docx", "secret.docx", encrypted, Format::Docx, Detection::encrypted()},
        {"storage named EncryptedPackage", "legacy.doc", storage_named, {}, Detection::detected(Format::Doc)},
        {"docx by entry", "x.bin", package({{"word/document.xml", "<w/>"}}), {}, Detection::detected(Format::Docx)},
        {"xlsx by entry", "x", package({{"xl/workbook.xml", "<w/>"}}), {}, Detection::detected(Format::Xlsx)},
        {"xlsb by entry", "x", package({{"xl/workbook.bin", "b"}}), {}, Detection::detected(Format::Xlsb)},
        {"pptx by entry", "x", package({{"ppt/presentation.xml", "<p/>"}}), {}, Detection::detected(Format::Pptx)},
        {"entry names are case-sensitive", "x", package({{"Word/Document.xml", "<w/>"}}), {},
         Detection::unrecognised({})},
        {"docx by entry declared xlsx", "x", package({{"word/document.xml", "<w/>"}}), Format::Xlsx,
         Detection::mismatch(Format::Xlsx, Format::Docx)},
        {"odt", "x", package({{"mimetype", odt_type, zip::Method::Stored}}), {}, Detection::detected(Format::Odt)},
        {"ods template, trimmed", "x",
         package({{"mimetype", " application/vnd.oasis.opendocument.spreadsheet-template\n"}}), {},
         Detection::detected(Format::Ods)},
        {"odp", "x", package({{"mimetype", "application/vnd.oasis.opendocument.presentation"}}), {},
         Detection::detected(Format::Odp)},
        {"e-book with word entry", "book.epub",
         package({{"mimetype", "application/epub+zip"}, {"word/document.xml", "<w/>"}}), {},
         Detection::unrecognised({})},
        {"main part through relationships", "x.zip",
         package({{"[Content_Types].xml", kContentTypesDocx},
                  {"_rels/.rels", rels(R"(<Relationship Id="r1" Type=")" + kOfficeDocument + R"(" Target="/word/main.xml"/>)")},
                  {"word/main.xml", "<w/>"}}),
         {}, Detection::detected(Format::Docx)},
        {"external relationship skipped", "x",
         package({{"[Content_Types].xml",
                   R"(<Types><Default Extension="XML" ContentType="application/vnd.ms-excel.sheet.macroEnabled.main+xml"/></Types>)"},
                  {"_rels/.rels",
                   rels(R"(<Relationship Id="r1" Type=")" + kOfficeDocument +
                        R"(" Target="http://x/a.xml" TargetMode="External"/><Relationship Id="r2" Type=")" +
                        "http://purl.oclc.org/ooxml/officeDocument/relationships/officeDocument" +
                        R"(" Target="xl/book.xml"/>)")},
                  {"xl/book.xml", "<w/>"}}),
         {}, Detection::detected(Format::Xlsx)},
        {"unknown main content type", "x",
         package({{"[Content_Types].xml", R"(<Types><Default Extension="xml" ContentType="text/xml"/></Types>)"},
                  {"_rels/.rels", rels(R"(<Relationship Id="r1" Type=")" + kOfficeDocument + R"(" Target="a.xml"/>)")},
                  {"a.xml", "<w/>"}}),
         {}, Detection::unrecognised({})},
        {"broken zip", "x.docx", bytes_of("PK\x03\x04 broken"), {}, Detection::unrecognised(Format::Docx)},
    };
    for (const DetectCase& c : cases) {
        const Detection got = pelk::detect::detect(c.path, c.bytes, c.declared);
        EXPECT_EQ(got, c.expected) << c.label << ": got " << pelk::detect::debug_text(got) << ", want "
                                   << pelk::detect::debug_text(c.expected);
    }
}

TEST(Detect, FormatFromExtension) {
    const std::vector<std::pair<std::string, std::optional<Format>>> cases = {
        {"a/b/REPORT.DOCX", Format::Docx}, {"x.tar.xlsm", Format::Xlsx}, {"deck.PpSm", Format::Pptx},
        {"book.xlsb", Format::Xlsb},       {"t.ott", Format::Odt},       {"s.ots", Format::Ods},
        {"p.otp", Format::Odp},            {"d.dot", Format::Doc},       {"w.xlt", Format::Xls},
        {"s.pps", Format::Ppt},            {"s.pot", Format::Ppt},       {"i.JPG", Format::Jpeg},
        {"i.jpeg", Format::Jpeg},          {"m.emf", Format::Emf},       {"m.wmf", Format::Wmf},
        {"t.tsv", Format::Tsv},            {".xlsx", std::nullopt},      {"dir/.xlsx", std::nullopt},
        {"..", std::nullopt},              {"dir/", std::nullopt},       {"a.", std::nullopt},
        {"a.rtf", std::nullopt},           {"a.b/c", std::nullopt},      {"noext", std::nullopt},
        {"", std::nullopt},                {"a.\xff", std::nullopt},     {"a.docx.bak", std::nullopt},
    };
    for (const auto& [path, want] : cases) EXPECT_EQ(pelk::detect::format_from_extension(path), want) << path;
}

TEST(Detect, ContentTypeTable) {
    EXPECT_EQ(pelk::detect::format_of_content_type("application/vnd.ms-excel.sheet.binary.macroEnabled.main"),
              Format::Xlsb);
    EXPECT_EQ(pelk::detect::format_of_content_type(
                  "application/vnd.openxmlformats-officedocument.presentationml.slideshow.main+xml"),
              Format::Pptx);
    EXPECT_EQ(pelk::detect::format_of_content_type(
                  "Application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"),
              std::nullopt);
}

TEST(Detect, OdfMimetype) {
    EXPECT_EQ(pelk::detect::odf_mimetype(package({{"mimetype", "\t application/x \n"}})), "application/x");
    EXPECT_EQ(pelk::detect::odf_mimetype(package({{"mimetype", std::string(256, 'a')}})), std::string(256, 'a'));
    EXPECT_EQ(pelk::detect::odf_mimetype(package({{"mimetype", std::string(257, 'a')}})), std::nullopt);
    EXPECT_EQ(pelk::detect::odf_mimetype(package({{"mimetype", "\xff\xfe"}})), std::nullopt);
    EXPECT_EQ(pelk::detect::odf_mimetype(package({{"MimeType", "application/x"}})), std::nullopt);
    EXPECT_EQ(pelk::detect::odf_mimetype(bytes_of("not a zip")), std::nullopt);
}

std::optional<std::string> verdict_of(base::ByteView bytes) {
    auto opened = pelk::detect::open_admitted_package(bytes);
    if (opened) return "opened";
    EXPECT_EQ(opened.error().code, "invalid_zip_directory");
    return opened.error().verdict ? std::string(opened.error().verdict->code()) : std::string("none");
}

TEST(Detect, OpenAdmittedPackage) {
    const std::string ct = "<Types/>";
    // Two entries with the same raw name: the raw copy may repeat one.
    base::Bytes twice;
    {
        const base::Bytes one = package({{"[Content_Types].xml", ct}, {"a.xml", "<a/>"}});
        auto from = zip::Archive::open(base::ByteView(one));
        ASSERT_TRUE(from.has_value());
        zip::Writer writer;
        ASSERT_TRUE(writer.copy_raw(*from, 0).has_value());
        ASSERT_TRUE(writer.copy_raw(*from, 1).has_value());
        ASSERT_TRUE(writer.copy_raw(*from, 1).has_value());
        ASSERT_TRUE(writer.finish().has_value());
        twice = writer.take_bytes();
    }
    const std::string odt = "application/vnd.oasis.opendocument.text";
    const std::vector<std::pair<std::string, std::pair<base::Bytes, std::string>>> cases = {
        {"opc package", {package({{"[Content_Types].xml", ct}, {"word/a.xml", "<a/>"}}), "opened"}},
        {"content types in other case", {package({{"[content_types].XML", ct}}), "opened"}},
        {"odf package", {package({{"mimetype", odt, zip::Method::Stored}, {"content.xml", "<a/>"}}), "opened"}},
        {"odf names are not held to the grammar",
         {package({{"mimetype", odt, zip::Method::Stored}, {"dir/a.", "<a/>"}}), "opened"}},
        {"deflated mimetype", {package({{"mimetype", odt}}), "none"}},
        {"other media type", {package({{"mimetype", "application/epub+zip", zip::Method::Stored}}), "none"}},
        {"no package kind", {package({{"a.xml", "<a/>"}}), "none"}},
        {"fewer than 22 bytes", {bytes_of("PK\x05\x06"), "none"}},
        {"not a zip", {bytes_of(std::string(100, 'x')), "none"}},
        {"case-colliding names", {package({{"[Content_Types].xml", ct}, {"a.xml", "1"}, {"A.xml", "2"}}),
                                  "case_colliding_part_name"}},
        {"duplicate raw names", {twice, "duplicate_part_name"}},
        {"ratio bomb", {test_support::zero_bomb(1, 1, 100u << 20), "compression_ratio_limit_exceeded"}},
        {"grammar", {package({{"[Content_Types].xml", ct}, {"dir/a.", "<a/>"}}), "part_name_segment_ends_with_dot"}},
    };
    for (const auto& [label, c] : cases) {
        const auto got = verdict_of(c.first);
        EXPECT_EQ(got, c.second) << label;
    }
}

TEST(Detect, ReadMemberText) {
    const base::Bytes bytes = package({{"[Content_Types].xml", "<Types/>"}, {"Word/Doc.xml", "<d/>"},
                                       {"bad.xml", "\xff"}, {"big.xml", std::string(2000, 'a')}});
    auto archive = pelk::detect::open_admitted_package(bytes);
    ASSERT_TRUE(archive.has_value());
    const auto limits = pelk::detect::kSniffLimits;
    auto exact = pelk::detect::read_member_text(*archive, "Word/Doc.xml", limits);
    ASSERT_TRUE(exact.has_value());
    EXPECT_EQ(*exact, "<d/>");
    auto folded = pelk::detect::read_member_text(*archive, "word/doc.XML", limits);
    ASSERT_TRUE(folded.has_value());
    EXPECT_EQ(*folded, "<d/>");
    auto absent = pelk::detect::read_member_text(*archive, "word/other.xml", limits);
    ASSERT_TRUE(absent.has_value());
    EXPECT_EQ(*absent, std::nullopt);
    auto bad = pelk::detect::read_member_text(*archive, "bad.xml", limits);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().code(), "member_read_rejected");
    EXPECT_EQ(bad.error().member, "bad.xml");
    auto small = limits;
    small.max_entry_bytes = 1000;
    auto big = pelk::detect::read_member_text(*archive, "big.xml", small);
    ASSERT_FALSE(big.has_value());
    EXPECT_EQ(big.error().code(), "part_size_limit_exceeded");
}

}  // namespace
