#include "base/zip_xml.hpp"

#include <gtest/gtest.h>

#include <string>

namespace xp = base::xml_pull;
namespace zip = base::zip;
using base::Bytes;
using base::ByteView;

namespace {

std::string sheet_xml() {
    std::string xml = "<?xml version=\"1.0\"?>\n<worksheet><sheetData>";
    for (int r = 1; r <= 3000; ++r) {
        xml += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" + std::to_string(r * 7) +
               "</v></c><c t=\"inlineStr\"><is><t>a&amp;b &#233;</t></is></c></row>";
    }
    return xml + "</sheetData></worksheet>";
}

// Every event of a reader as one line each, or the error message at the end.
std::string account(xp::Reader& r) {
    std::string out;
    for (;;) {
        auto e = r.next();
        if (!e) return out + "error: " + e.error().message;
        out += std::string(xp::kind_name(e->kind)) + " " + std::to_string(e->start) + " " + std::string(e->content) + "\n";
        if (e->kind == xp::EventKind::Eof) return out;
    }
}

Bytes archive_of(const std::string& xml) {
    zip::Writer w;
    EXPECT_TRUE(w.add({.name = "xl/worksheets/sheet1.xml"}, base::as_bytes(xml)));
    EXPECT_TRUE(w.finish());
    return w.take_bytes();
}

}  // namespace

TEST(ZipXml, EntryStreamsThroughThePullReader) {
    const std::string xml = sheet_xml();
    const Bytes bytes = archive_of(xml);
    auto a = zip::Archive::open(ByteView(bytes));
    ASSERT_TRUE(a) << a.error().message;
    auto entry = a->open_entry(0);
    ASSERT_TRUE(entry);
    zip::EntryByteSource source(std::move(*entry));
    xp::Reader streamed(source, {.buffer_bytes = 4096});
    xp::Reader whole(xml);
    const std::string got = account(streamed);
    EXPECT_EQ(got, account(whole));
    EXPECT_EQ(got.find("error"), std::string::npos);
    EXPECT_FALSE(source.error());
    EXPECT_EQ(source.reader().entry().name, "xl/worksheets/sheet1.xml");
}

TEST(ZipXml, ReadFailureEndsTheXmlWithTheZipMessage) {
    Bytes bytes = archive_of(sheet_xml());
    auto a = zip::Archive::open(ByteView(bytes));
    ASSERT_TRUE(a);
    // Break the CRC-32 in both headers: only the end of the content tells.
    const auto& e = a->entry(0);
    for (std::size_t at : {static_cast<std::size_t>(e.header.position + 16), static_cast<std::size_t>(e.local_header_offset + 14)})
        bytes[at] ^= 0x01;
    auto b = zip::Archive::open(ByteView(bytes));
    ASSERT_TRUE(b);
    auto entry = b->open_entry(0);
    ASSERT_TRUE(entry);
    zip::EntryByteSource source(std::move(*entry));
    xp::Reader r(source, {.buffer_bytes = 4096});
    std::optional<xp::Error> err;
    for (;;) {
        auto ev = r.next();
        if (!ev) {
            err = ev.error();
            break;
        }
        ASSERT_NE(ev->kind, xp::EventKind::Eof);
    }
    EXPECT_EQ(err->code, xp::ErrorCode::Io);
    EXPECT_TRUE(err->message.starts_with("reading the input failed: Invalid checksum at byte ")) << err->message;
    ASSERT_TRUE(source.error());
    EXPECT_EQ(source.error()->kind, zip::ErrorKind::crc_mismatch);
}
