#include "pelkrender_pdf/writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "base/sha256.hpp"
#include "pdf_test_util.hpp"

namespace {

using namespace pelkrender_pdf;
using namespace pelkrender_pdf::writer;

TEST(PushReal, WritesSixDecimalsOrTheShortestPlainForm) {
    struct Case {
        double value;
        const char* text;
        double back;
    };
    const Case cases[] = {
        {0.5, "0.5", 0.5},
        {12.0000004, "12", 12.0},
        {-0.05, "-0.05", -0.05},
        {1.25e-7, "0", 0.0},
        {2.3456789, "2.345679", 2.345679},
        {-0.0, "0", 0.0},
        {-0.0000004, "0", 0.0},
        {1.0000005, "1.0000005", 1.0000005},
        {0.0000005, "0.0000005", 0.0000005},
        {1e11 + 0.5, "100000000000.5", 1e11 + 0.5},
        {1e21, "1000000000000000000000", 1e21},
        {-1e21, "-1000000000000000000000", -1e21},
        {0.0, "0", 0.0},
        {792.0, "792", 792.0},
        {128.0 / 255.0, "0.501961", 0.501961},
        {std::numeric_limits<double>::quiet_NaN(), "0", 0.0},
        {std::numeric_limits<double>::infinity(), "0", 0.0},
        {-std::numeric_limits<double>::infinity(), "0", 0.0},
    };
    for (const auto& c : cases) {
        std::string out = "x";
        const double back = push_real(out, c.value);
        EXPECT_EQ(out, std::string("x") + c.text) << c.value;
        EXPECT_EQ(back, c.back) << c.value;
    }
}

TEST(Syntax, IntegersListsAndRectangles) {
    std::string s;
    push_integer(s, 0);
    s += ' ';
    push_integer(s, 18446744073709551615ull);
    EXPECT_EQ(s, "0 18446744073709551615");
    std::string t;
    push_matrix(t, 1, 0, 0, -1, 0, 792.5);
    EXPECT_EQ(t, "1 0 0 -1 0 792.5");
    EXPECT_EQ(rect(0, 0.25, 612, 792), "0 0.25 612 792");
    const std::uint64_t numbers[] = {3, 14};
    EXPECT_EQ(refs(numbers), "3 0 R 14 0 R");
    EXPECT_EQ(refs({}), "");
    const base::Byte bytes[] = {0x00, 0xAB, 0x7F};
    EXPECT_EQ(hex(bytes), "00ab7f");
    EXPECT_EQ(hex({}), "");
}

TEST(Syntax, TextStringsAndNames) {
    EXPECT_EQ(text_string("a(b)"), "(a\\(b\\))");
    EXPECT_EQ(text_string("back\\slash"), "(back\\\\slash)");
    EXPECT_EQ(text_string(""), "()");
    EXPECT_EQ(text_string("\xC3\xA9"), "<FEFF00E9>");
    EXPECT_EQ(text_string("a\n"), "<FEFF0061000A>");
    EXPECT_EQ(text_string("\xF0\x9F\x98\x80"), "<FEFFD83DDE00>");
    EXPECT_EQ(name("A B#"), "/A#20B#23");
    EXPECT_EQ(name("Spot Blue 2"), "/Spot#20Blue#202");
    EXPECT_EQ(name("(x)/<>[]{}%"), "/#28x#29#2F#3C#3E#5B#5D#7B#7D#25");
    EXPECT_EQ(name("\xE9\x7F"), "/#E9#7F");
}

TEST(Xref, RowsAndPngUpPredictor) {
    XrefTable t = XrefTable::make(2, 3);
    t.row(0, 0, 65535);
    t.row(1, 0x0102, 0);
    t.row(2, 0x0105, 7);
    EXPECT_EQ(pdf_test::text(t.rows), std::string("\x00\x00\x00\xff\xff\x01\x01\x02\x00\x00\x02\x01\x05\x00\x07", 15));
    EXPECT_EQ(pdf_test::text(t.into_predicted()),
              std::string("\x02\x00\x00\x00\xff\xff\x02\x01\x01\x02\x01\x01\x02\x01\x00\x03\x00\x07", 18));
}

TEST(Pdf, PackableRangesMergeWhenAdjacent) {
    Pdf pdf(std::make_unique<MemorySpill>());
    pdf.mark_packable(5, 7);
    pdf.mark_packable(7, 9);
    pdf.mark_packable(3, 3);
    pdf.mark_packable(12, 14);
    using R = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
    EXPECT_EQ(pdf.packable(), (R{{5, 9}, {12, 14}}));
}

TEST(Pdf, StreamBodiesAndLocations) {
    Pdf pdf(std::make_unique<MemorySpill>());
    const auto a = pdf.reserve();
    const auto b = pdf.add_object("<< /A 1 >>");
    pdf.write_stream(a, "", base::as_bytes(std::string_view("xyz")));
    const auto c = pdf.reserve();
    pdf.write_stream(c, "/Type /X", base::as_bytes(std::string_view("")));
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(b, 2u);
    ASSERT_TRUE(pdf.objects()[0]);
    EXPECT_EQ(*pdf.objects()[0], (SpillRange{10, 36}));
    EXPECT_EQ(*pdf.objects()[1], (SpillRange{0, 10}));
    base::Bytes out;
    BytesSink sink(out);
    ASSERT_TRUE(std::move(pdf).finish_into(sink, FinishInfo{2, ""}));
    const std::string file = pdf_test::text(out);
    EXPECT_EQ(*pdf_test::object_text(file, 1), "<< /Length 3 >>\nstream\nxyz\nendstream");
    EXPECT_EQ(*pdf_test::object_text(file, 3), "<< /Type /X /Length 0 >>\nstream\n\nendstream");
}

// A classic table: header, objects in number order, 20-byte entries whose
// offsets point at the objects, and an /ID from the SHA-256 of the body.
TEST(Pdf, ClassicTableWithoutPackableRanges) {
    Pdf pdf(std::make_unique<MemorySpill>());
    const auto second = pdf.reserve();
    const auto first = pdf.add_object("<< /Type /Catalog >>");
    pdf.write_object(second, "[1 2 3]");
    base::Bytes out;
    BytesSink sink(out);
    ASSERT_TRUE(std::move(pdf).finish_into(sink, FinishInfo{first, " /Info 1 0 R"}));
    const std::string file = pdf_test::text(out);
    EXPECT_EQ(file.substr(0, 15), std::string("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n"));
    const std::size_t xref = file.find("xref\n");
    const std::string body = file.substr(0, xref);
    EXPECT_EQ(body.substr(15), "1 0 obj\n[1 2 3]\nendobj\n2 0 obj\n<< /Type /Catalog >>\nendobj\n");
    const auto digest = base::sha256(body);
    const std::string id = hex(base::ByteView(digest.data(), 16));
    const std::string expected_tail = "xref\n0 3\n0000000000 65535 f \n0000000015 00000 n \n0000000038 00000 n \n"
                                      "trailer\n<< /Size 3 /Root 2 0 R /Info 1 0 R /ID [<" +
                                      id + "> <" + id + ">] >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    EXPECT_EQ(file.substr(xref), expected_tail);
}

struct XrefStream {
    std::string dict;
    std::vector<std::vector<std::uint64_t>> rows;  // type, second, third
};

XrefStream read_xref_stream(const std::string& file) {
    const std::size_t sx = file.rfind("startxref\n");
    const std::uint64_t at = std::stoull(file.substr(sx + 10));
    const std::string obj = file.substr(at);
    XrefStream x;
    x.dict = obj.substr(0, obj.find(">>\nstream\n") + 2);
    const std::size_t w_at = x.dict.find("/W [1 ");
    const unsigned w = static_cast<unsigned>(std::stoul(x.dict.substr(w_at + 6)));
    const std::string data = pdf_test::stream_data(obj.substr(0, obj.find("\nendstream") + 10));
    const std::size_t n = w + 3;
    std::vector<unsigned char> prev(n, 0);
    for (std::size_t i = 0; i + n + 1 <= data.size(); i += n + 1) {
        EXPECT_EQ(data[i], 2);
        std::vector<unsigned char> row(n);
        for (std::size_t c = 0; c < n; ++c) row[c] = static_cast<unsigned char>(data[i + 1 + c] + prev[c]);
        prev = row;
        std::uint64_t second = 0;
        for (unsigned c = 0; c < w; ++c) second = (second << 8) | row[1 + c];
        x.rows.push_back({row[0], second, static_cast<std::uint64_t>(row[n - 2] << 8 | row[n - 1])});
    }
    return x;
}

TEST(Pdf, FiveHundredThirteenPackableObjectsMakeTwoObjectStreams) {
    Pdf pdf(std::make_unique<MemorySpill>());
    const auto root = pdf.add_object("<< /Type /Catalog >>");
    for (int i = 0; i < 513; ++i) pdf.add_object("<< /K " + std::to_string(i) + " >>");
    pdf.mark_packable(2, 515);
    const std::uint64_t n = pdf.object_count();
    base::Bytes out;
    BytesSink sink(out);
    ASSERT_TRUE(std::move(pdf).finish_into(sink, FinishInfo{root, ""}));
    const std::string file = pdf_test::text(out);
    const auto x = read_xref_stream(file);
    EXPECT_NE(x.dict.find("/Size " + std::to_string(n + 4) + " "), std::string::npos) << x.dict;
    ASSERT_EQ(x.rows.size(), n + 4);
    EXPECT_EQ(x.rows[0], (std::vector<std::uint64_t>{0, 0, 65535}));
    EXPECT_EQ(x.rows[1][0], 1u);
    EXPECT_EQ(x.rows[2], (std::vector<std::uint64_t>{2, n + 1, 0}));
    EXPECT_EQ(x.rows[513], (std::vector<std::uint64_t>{2, n + 1, 511}));
    EXPECT_EQ(x.rows[514], (std::vector<std::uint64_t>{2, n + 2, 0}));
    // Each object stream and the cross-reference stream sit where their rows say.
    for (std::uint64_t k : {n + 1, n + 2, n + 3}) {
        ASSERT_EQ(x.rows[k][0], 1u);
        EXPECT_EQ(file.substr(x.rows[k][1], std::to_string(k).size() + 6), std::to_string(k) + " 0 obj");
    }
    const std::string first = *pdf_test::object_text(file, n + 1);
    EXPECT_EQ(first.substr(0, 30), "<< /Type /ObjStm /N 512 /First");
    const std::string data = pdf_test::stream_data(first);
    EXPECT_EQ(data.substr(0, 19), "2 0 3 11 4 22 5 33 ");
    const std::string second = pdf_test::stream_data(*pdf_test::object_text(file, n + 2));
    EXPECT_EQ(second, "514 0\n<< /K 512 >>\n");
}

TEST(Pdf, CrossReferenceWidthGrowsWithTheFile) {
    struct Case {
        std::size_t filler;
        unsigned w;
    };
    for (const Case c : {Case{0, 1}, Case{70000, 3}}) {
        Pdf pdf(std::make_unique<MemorySpill>());
        const auto root = pdf.add_object("<< /Type /Catalog >>");
        if (c.filler) pdf.add_object("(" + std::string(c.filler, 'a') + ")");
        const auto packed = pdf.add_object("<< /P 1 >>");
        pdf.mark_packable(packed, packed + 1);
        base::Bytes out;
        BytesSink sink(out);
        ASSERT_TRUE(std::move(pdf).finish_into(sink, FinishInfo{root, ""}));
        const auto x = read_xref_stream(pdf_test::text(out));
        EXPECT_NE(x.dict.find(fmt::format("/W [1 {} 2]", c.w)), std::string::npos) << x.dict;
        EXPECT_NE(x.dict.find(fmt::format("/Columns {} >>", c.w + 3)), std::string::npos) << x.dict;
    }
}

TEST(Pdf, FinishingRefusesWhatCannotBeWritten) {
    struct Case {
        const char* name;
        void (*build)(Pdf&);
        PdfErrorKind kind;
        const char* message;
    };
    const Case cases[] = {
        {"stream packed",
         [](Pdf& p) {
             const auto n = p.reserve();
             p.write_stream(n, "", base::as_bytes(std::string_view("abc")));
             p.mark_packable(n, n + 1);
         },
         PdfErrorKind::InvalidInput, "a stream object cannot be packed"},
        {"never written",
         [](Pdf& p) {
             p.add_object("<< >>");
             p.reserve();
         },
         PdfErrorKind::InvalidData, "uninitialized PDF object"},
    };
    for (const auto& c : cases) {
        Pdf pdf(std::make_unique<MemorySpill>());
        c.build(pdf);
        base::Bytes out;
        BytesSink sink(out);
        auto r = std::move(pdf).finish_into(sink, FinishInfo{1, ""});
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error().kind(), c.kind) << c.name;
        EXPECT_EQ(r.error().to_string(), c.message) << c.name;
    }
}

// A spill that fails every write after a budget of bytes.
class FailingSpill final : public Spill {
public:
    explicit FailingSpill(std::size_t budget) : budget_(budget) {}
    std::expected<std::size_t, PdfError> read(std::span<base::Byte> b) override { return inner_.read(b); }
    Status write_all(base::ByteView b) override {
        ++writes;
        if (b.size() > budget_) return std::unexpected(PdfError::io(PdfErrorKind::Other, "disk full"));
        budget_ -= b.size();
        return inner_.write_all(b);
    }
    Status flush() override { return {}; }
    Status seek(std::uint64_t o) override { return inner_.seek(o); }
    std::uint64_t offset() const override { return inner_.offset(); }
    int writes = 0;

private:
    MemorySpill inner_;
    std::size_t budget_;
};

TEST(Pdf, SpillFailureIsDeferredAndReported) {
    auto spill = std::make_unique<FailingSpill>(12);
    auto* raw = spill.get();
    Pdf pdf(std::move(spill));
    pdf.add_object("<< /A 1 >>");
    EXPECT_FALSE(pdf.check_io());
    const auto failing = pdf.add_object("<< /B 2 >>");
    const int writes = raw->writes;
    pdf.add_object("<< /C 3 >>");
    EXPECT_EQ(raw->writes, writes);  // nothing more is written after the failure
    EXPECT_EQ(*pdf.objects()[failing - 1], (SpillRange{10, 10}));
    EXPECT_EQ(*pdf.objects()[failing], (SpillRange{10, 10}));
    const auto e = pdf.check_io();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->to_string(), "disk full");
    EXPECT_EQ(e->kind(), PdfErrorKind::Other);
    ASSERT_TRUE(pdf.check_io());  // the stored error stays
    base::Byte buf[2];
    EXPECT_FALSE(pdf.read_at(0, buf));
}

TEST(MemorySpill, ReadsWritesAndFillsGaps) {
    MemorySpill s;
    ASSERT_TRUE(s.seek(4));
    ASSERT_TRUE(s.write_all(base::as_bytes(std::string_view("ab"))));
    EXPECT_EQ(pdf_test::text(s.bytes()), std::string("\0\0\0\0ab", 6));
    ASSERT_TRUE(s.seek(3));
    base::Byte buf[4];
    auto r = s.read_exact(buf);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), PdfErrorKind::UnexpectedEof);
    EXPECT_EQ(r.error().to_string(), "failed to fill whole buffer");
    auto bad = s.seek(std::uint64_t{1} << 63);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().to_string(), "invalid seek to a negative or overflowing position");
}

}  // namespace
