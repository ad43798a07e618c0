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

Bytes archive_of(const std::string& xml, zip::Method method = zip::Method::Deflated) {
    zip::Writer w;
    EXPECT_TRUE(w.add({.name = "xl/worksheets/sheet1.xml", .method = method}, base::as_bytes(xml)));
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
    EXPECT_EQ(source.error()->kind, zip::ErrorKind::CrcMismatch);

    // A peek that reaches the end of a damaged entry reports the error, and
    // so does every read after it.
    zip::EntryByteSource peeking(*b->open_entry(0), 1 << 20);
    auto head = peeking.peek();
    ASSERT_FALSE(head);
    EXPECT_EQ(head.error().message, "Invalid checksum");
    base::Byte buf[16];
    EXPECT_EQ(peeking.read(buf).error(), "Invalid checksum");
}

TEST(ZipXml, PeekedBytesAreStillRead) {
    const std::string xml = "\xEF\xBB\xBF" + sheet_xml();
    for (zip::Method m : {zip::Method::Deflated, zip::Method::Stored}) {
        const Bytes bytes = archive_of(xml, m);
        auto a = zip::Archive::open(ByteView(bytes));
        ASSERT_TRUE(a);
        zip::EntryByteSource source(*a->open_entry(0), 8192);
        auto head = source.peek();
        ASSERT_TRUE(head) << head.error().message;
        ASSERT_EQ(head->size(), 8192u);
        EXPECT_EQ(base::as_text(*head), std::string_view(xml).substr(0, 8192));
        EXPECT_EQ(source.peek()->size(), 8192u);  // peeking again reads nothing more
        xp::Reader streamed(source, {.buffer_bytes = 1000});
        xp::Reader whole(xml);
        EXPECT_EQ(account(streamed), account(whole));
    }
    // Content shorter than the peek.
    const Bytes small = archive_of("<a/>");
    auto a = zip::Archive::open(ByteView(small));
    zip::EntryByteSource source(*a->open_entry(0));
    EXPECT_EQ(base::as_text(*source.peek()), "<a/>");
    xp::Reader r(source);
    EXPECT_EQ(account(r), "Empty 0 a\nEof 4 \n");
}
