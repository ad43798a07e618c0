#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "base/xml_pull.hpp"
#include "pelkxl_reader/xlsx/value_access.hpp"
#include "zip_fixtures.hpp"

namespace {

using namespace pelkxl_reader::xlsx::value_access;
using pelkxl_reader::workbook_bytes::SharedWorkbookBytes;

std::string sheet_text() {
    std::string s = "<worksheet><sheetData>";
    for (int r = 1; r <= 3000; ++r) s += "<row r=\"" + std::to_string(r) + "\"><c><v>" + std::to_string(r * 7) + "</v></c></row>";
    return s + "</sheetData></worksheet>";
}

std::string temp_path(const std::string& tag) {
    return (std::filesystem::temp_directory_path() / ("pelk_value_access_" + std::to_string(::getpid()) + "_" + tag)).string();
}

void write_file(const std::string& path, base::ByteView bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Everything the stream gives, in small reads; or its error text.
std::expected<std::string, std::string> drain(ValueRowStream&& stream) {
    std::string out;
    std::array<base::Byte, 777> buf{};
    for (;;) {
        auto n = stream.read_bytes(buf);
        if (!n) return std::unexpected(n.error().message);
        if (*n == 0) return out;
        out.append(reinterpret_cast<const char*>(buf.data()), *n);
    }
}

struct Package {
    base::SharedBytes bytes;
    PackageMember stored, deflated;
};

Package package_of(const std::string& text) {
    Package p;
    p.bytes = base::share(fixtures::zip_of({{"xl/worksheets/sheet1.xml", text, base::zip::Method::Stored},
                                            {"xl/worksheets/sheet2.xml", text, base::zip::Method::Deflated}}));
    auto archive = base::zip::Archive::open(p.bytes);
    EXPECT_TRUE(archive);
    for (std::size_t i : {0u, 1u}) {
        auto range = archive->data_range(i);
        PackageMember m{range->start, range->size(), i == 1, archive->entry(i).crc32(), p.bytes};
        (i == 0 ? p.stored : p.deflated) = m;
    }
    return p;
}

TEST(ValueRowStream, EveryFormGivesTheDocument) {
    const std::string text = sheet_text();
    Package p = package_of(text);
    const std::string package_path = temp_path("package.xlsx");
    write_file(package_path, *p.bytes);
    const std::string spool_path = temp_path("spool.xml");
    write_file(spool_path, base::as_bytes(text));
    auto spooled = std::make_shared<const SpooledFile>(spool_path);
    auto object = std::make_shared<const SharedWorkbookBytes>(p.bytes);

    auto with_package = [](PackageMember m, decltype(PackageMember::package) where) {
        m.package = std::move(where);
        return WorksheetValueRowSource{std::move(m), nullptr, nullptr};
    };
    const std::vector<std::pair<std::string, WorksheetValueRowSource>> cases = {
        {"memory", {base::share(base::to_bytes(text)), nullptr, nullptr}},
        {"spooled file", {spooled, nullptr, nullptr}},
        {"stored, shared bytes", with_package(p.stored, p.bytes)},
        {"deflated, shared bytes", with_package(p.deflated, p.bytes)},
        {"stored, file", with_package(p.stored, package_path)},
        {"deflated, file", with_package(p.deflated, package_path)},
        {"deflated, workbook bytes object", with_package(p.deflated, object)},
    };
    for (const auto& [label, source] : cases) {
        auto stream = open_value_row_stream(source);
        ASSERT_TRUE(stream) << label << ": " << stream.error().message;
        EXPECT_EQ(drain(std::move(*stream)), text) << label;
        // A second stream of the same source starts at the beginning again.
        auto again = open_value_row_stream(source);
        ASSERT_TRUE(again);
        base::xml_pull::Reader reader(*again);
        std::size_t rows = 0;
        for (;;) {
            auto e = reader.next();
            ASSERT_TRUE(e) << label;
            if (e->kind == base::xml_pull::EventKind::Eof) break;
            rows += e->kind == base::xml_pull::EventKind::Start && e->name() == "row";
        }
        EXPECT_EQ(rows, 3000u) << label;
    }
    std::filesystem::remove(package_path);
}

TEST(ValueRowStream, AlteredMembersFailAtTheEnd) {
    const std::string text = sheet_text();
    Package p = package_of(text);
    // A stored member changed in one byte reads to its end, then fails once.
    base::Bytes bytes = *p.bytes;
    bytes[p.stored.data_offset + 100] ^= 0x01;
    PackageMember stored = p.stored;
    stored.package = base::share(bytes);
    auto stream = open_value_row_stream({stored, nullptr, nullptr});
    ASSERT_TRUE(stream);
    EXPECT_EQ(drain(std::move(*stream)).error(), "worksheet ZIP member checksum mismatch");
    std::array<base::Byte, 16> buf{};
    EXPECT_EQ(stream->read_bytes(buf), 0u);

    // Deflated data altered anywhere: the checksum or a deflate error, never other content.
    for (std::uint64_t at : {p.deflated.data_offset + 3, p.deflated.data_offset + p.deflated.compressed_size / 2,
                             p.deflated.data_offset + p.deflated.compressed_size - 1}) {
        base::Bytes changed = *p.bytes;
        changed[at] ^= 0x20;
        PackageMember m = p.deflated;
        m.package = base::share(changed);
        auto s = open_value_row_stream({m, nullptr, nullptr});
        ASSERT_TRUE(s);
        auto got = drain(std::move(*s));
        if (got) {  // a change in the final padding bits leaves the content as it was
            EXPECT_EQ(*got, text) << at;
            continue;
        }
        EXPECT_TRUE(got.error() == "worksheet ZIP member checksum mismatch" || got.error() == "corrupt deflate stream" ||
                    got.error() == "incomplete deflate stream")
            << got.error();
    }
    // A member cut short by the end of the package, or one whose CRC-32 is wrong.
    PackageMember cut = p.deflated;
    cut.compressed_size = 10;
    EXPECT_EQ(drain(std::move(*open_value_row_stream({cut, nullptr, nullptr}))).error(), "incomplete deflate stream");
    PackageMember past = p.stored;
    past.data_offset = p.bytes->size() - 5;
    EXPECT_EQ(drain(std::move(*open_value_row_stream({past, nullptr, nullptr}))).error(), "worksheet ZIP member checksum mismatch");
    PackageMember wrong = p.deflated;
    wrong.crc32 ^= 1;
    EXPECT_EQ(drain(std::move(*open_value_row_stream({wrong, nullptr, nullptr}))).error(), "worksheet ZIP member checksum mismatch");
}

TEST(ValueRowStream, FileErrorsAndSpoolLifetime) {
    const std::string path = temp_path("lifetime.xml");
    write_file(path, base::as_bytes(std::string_view("<worksheet/>")));
    {
        auto spooled = std::make_shared<const SpooledFile>(path);
        WorksheetValueRowSource source{spooled, nullptr, nullptr};
        auto copy = source;
        source = {};
        ASSERT_TRUE(std::filesystem::exists(path));
        EXPECT_EQ(drain(std::move(*open_value_row_stream(copy))), "<worksheet/>");
    }
    EXPECT_FALSE(std::filesystem::exists(path));

    auto nul = std::make_shared<const SpooledFile>(std::string("/tmp/a\0b", 8));
    EXPECT_EQ(open_value_row_stream({nul, nullptr, nullptr}).error().message, "file name contained an unexpected NUL byte");
    auto missing = std::make_shared<const SpooledFile>(temp_path("missing.xml"));
    auto error = open_value_row_stream({missing, nullptr, nullptr});
    ASSERT_FALSE(error);
    EXPECT_NE(error.error().message.find("No such file"), std::string::npos) << error.error().message;
    PackageMember member{0, 4, false, 0, std::string(temp_path("missing.xlsx"))};
    EXPECT_FALSE(open_value_row_stream({member, nullptr, nullptr}));
}

}  // namespace
