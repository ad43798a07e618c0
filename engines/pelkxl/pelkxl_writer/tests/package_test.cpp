#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <dirent.h>

#include <functional>
#include <string>
#include <vector>

#include "package_test_support.hpp"
#include "pelkxl_writer/emit/drawings.hpp"

using namespace package_test;
namespace pw = pelkxl_writer;
namespace bz = base::zip;

namespace {

const std::vector<std::string> kHead = {"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml",
                                        "xl/_rels/workbook.xml.rels"};
const std::vector<std::string> kTail = {"xl/theme/theme1.xml", "xl/styles.xml", "xl/sharedStrings.xml",
                                        "docProps/core.xml", "docProps/app.xml"};

std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> lists) {
    std::vector<std::string> out;
    for (const auto& l : lists) out.insert(out.end(), l.begin(), l.end());
    return out;
}

Package emit(mb::Workbook& wb) {
    auto bytes = pw::emit_xlsx(wb);
    EXPECT_TRUE(bytes) << bytes.error().message;
    return Package(bytes ? std::move(*bytes) : bz::empty_archive());
}

std::string emit_error(mb::Workbook& wb) {
    auto bytes = pw::emit_xlsx(wb);
    return bytes ? "<no error>" : bytes.error().message;
}

const std::vector<std::uint8_t> kImageX = {1, 2, 3, 4, 5};
const std::vector<std::uint8_t> kImageP = {9, 8, 7};

mw::LegacyComment pictured_note(std::string ext) {
    auto c = note("with picture");
    c.fill_picture = mw::CommentPicture{kImageP, std::move(ext)};
    return c;
}

mb::Workbook side_parts_book() {
    mb::Workbook wb;
    wb.sheets.emplace_back("One");
    wb.sheets.emplace_back("Two");
    wb.sheets.emplace_back("Three");
    auto& s1 = wb.sheets[0];
    s1.comments.emplace("B2", note("plain"));
    s1.comments.emplace("A1", pictured_note("PNG"));
    s1.tables = {table("T1", "A1:B3"), table("T2", "D1:E3")};
    s1.form_controls = {control("Go")};
    s1.images = {picture(kImageX, "png")};
    s1.set_cell(5, 1, formula("1+1", 2.0));
    auto& s2 = wb.sheets[1];
    s2.threaded_comments.push_back({.id = "{1}", .cell_ref = "C3", .person_id = "{P}", .text = "thread"});
    s2.tables = {table("T3", "A1:B2")};
    s2.form_controls = {control("a"), control("b")};
    s2.images = {picture(kImageX, "PNG")};
    wb.persons.push_back({.display_name = "Pat", .id = "{P}", .user_id = "pat", .provider_id = "None"});
    wb.sheets[2].comments.emplace("A1", pictured_note("png"));
    return wb;
}

mb::Workbook charts_book() {
    mb::Workbook wb;
    wb.sheets.emplace_back("One");
    wb.sheets.emplace_back("Two");
    wb.sheets[0].charts.emplace_back(mch::ChartKind::Bar, cell_anchor(0, 0));
    wb.sheets[0].charts.emplace_back(mch::ChartKind::ChartEx, cell_anchor(5, 0));
    wb.sheets[1].charts.emplace_back(mch::ChartKind::Line, cell_anchor(0, 0));
    wb.sheets[1].charts[0].chart_style = mch::ChartStyle(201u);
    return wb;
}

}  // namespace

TEST(Package, PlanOrderAndNumbering) {
    struct Case {
        std::string what;
        std::function<mb::Workbook()> book;
        std::vector<std::string> names;
    };
    const std::vector<Case> cases = {
        {"no sheets", [] { return mb::Workbook{}; }, joined({kHead, kTail})},
        {"side parts and shared media", side_parts_book,
         joined({kHead,
                 {"xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml", "xl/worksheets/sheet3.xml",
                  "xl/worksheets/_rels/sheet1.xml.rels", "xl/worksheets/_rels/sheet2.xml.rels",
                  "xl/worksheets/_rels/sheet3.xml.rels",
                  // sheet 1: the comment picture has a number of its own
                  "xl/comments/comments1.xml", "xl/drawings/_rels/vmlDrawing1.vml.rels", "xl/drawings/vmlDrawing1.vml",
                  "xl/media/image2.png", "xl/ctrlProps/ctrlProp1.xml", "xl/tables/table1.xml", "xl/tables/table2.xml",
                  // sheet 2: the thread root's placeholder makes a comments part
                  "xl/comments/comments2.xml", "xl/drawings/_rels/vmlDrawing2.vml.rels", "xl/drawings/vmlDrawing2.vml",
                  "xl/ctrlProps/ctrlProp2.xml", "xl/ctrlProps/ctrlProp3.xml",
                  "xl/threadedComments/threadedComments2.xml", "xl/tables/table3.xml",
                  // sheet 3: equal comment pictures are not shared
                  "xl/comments/comments3.xml", "xl/drawings/_rels/vmlDrawing3.vml.rels", "xl/drawings/vmlDrawing3.vml",
                  "xl/media/image3.png",
                  // the picture bytes of sheets 1 and 2 share image 1
                  "xl/drawings/_rels/drawing1.xml.rels", "xl/drawings/drawing1.xml", "xl/media/image1.png",
                  "xl/drawings/_rels/drawing2.xml.rels", "xl/drawings/drawing2.xml"},
                 kTail,
                 {"xl/persons/personList.xml", "xl/calcChain.xml"}})},
        {"charts and chart-extension charts", charts_book,
         joined({kHead,
                 {"xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml", "xl/worksheets/_rels/sheet1.xml.rels",
                  "xl/worksheets/_rels/sheet2.xml.rels", "xl/drawings/_rels/drawing1.xml.rels",
                  "xl/drawings/drawing1.xml", "xl/charts/chart1.xml", "xl/charts/chartEx1.xml",
                  "xl/charts/style2.xml", "xl/charts/colors2.xml", "xl/charts/_rels/chartEx1.xml.rels",
                  "xl/drawings/_rels/drawing2.xml.rels", "xl/drawings/drawing2.xml", "xl/charts/chart2.xml",
                  "xl/charts/style3.xml", "xl/charts/_rels/chart2.xml.rels"},
                 kTail})},
    };
    for (const auto& c : cases) {
        auto wb = c.book();
        const Package p = emit(wb);
        EXPECT_EQ(p.names(), c.names) << c.what;
        // Every part the content types name is in the package.
        const std::string types = p.text("[Content_Types].xml");
        for (std::size_t at = types.find("PartName=\"/"); at != std::string::npos;
             at = types.find("PartName=\"/", at + 1)) {
            const std::size_t from = at + 11;
            const std::string name = types.substr(from, types.find('"', from) - from);
            EXPECT_TRUE(p.archive.find(name)) << c.what << ": " << name;
        }
    }
}

TEST(Package, OrdinalsOfSheetsAndCharts) {
    auto wb = side_parts_book();
    const auto o = pw::PackageOrdinals::for_workbook(wb);
    ASSERT_EQ(o.sheets.size(), 3u);
    EXPECT_EQ(o.sheets[0].picture_images, (std::vector<std::uint32_t>{1}));
    EXPECT_EQ(o.sheets[1].picture_images, (std::vector<std::uint32_t>{1}));
    EXPECT_EQ(o.sheets[1].picture_exts, (std::vector<std::string>{"png"}));
    EXPECT_EQ(o.sheets[0].comment_images, (std::vector<std::optional<std::uint32_t>>{2, std::nullopt}));
    EXPECT_EQ(o.sheets[2].comment_images, (std::vector<std::optional<std::uint32_t>>{3}));
    EXPECT_EQ(o.sheets[0].comment_image_exts[0], "png");
    EXPECT_EQ(o.next_image, 4u);
    EXPECT_EQ(o.sheets[1].first_table, 3u);
    EXPECT_EQ(o.sheets[1].first_ctrl_prop, 2u);
    EXPECT_EQ(o.sheets[0].drawing, 1u);
    EXPECT_EQ(o.sheets[2].drawing, std::nullopt);

    // Same bytes under another content type are not shared.
    mb::Workbook gif;
    gif.sheets.emplace_back("S");
    gif.sheets[0].images = {picture(kImageX, "png"), picture(kImageX, "GIF"), picture(kImageX, "Png")};
    EXPECT_EQ(pw::PackageOrdinals::for_workbook(gif).sheets[0].picture_images, (std::vector<std::uint32_t>{1, 2, 1}));
    EXPECT_EQ(pw::PackageOrdinals::for_workbook(gif).sheets[0].picture_exts,
              (std::vector<std::string>{"png", "gif", "png"}));

    auto charts = charts_book();
    const auto co = pw::PackageOrdinals::for_workbook(charts);
    EXPECT_EQ(std::tie(co.sheets[1].first_chart, co.sheets[1].first_chart_ex, co.sheets[1].first_chart_style),
              std::make_tuple(2u, 2u, 3u));
    EXPECT_EQ(pw::PackageOrdinals::for_workbook(mb::Workbook{}).next_image, 1u);
}

TEST(Package, VmlShapeLimitCountsThreadPlaceholders) {
    struct Case {
        std::size_t comments;
        std::size_t controls;
        std::optional<std::string> thread_root;  // the root's cell
        bool written;
    };
    const std::vector<Case> cases = {
        {1023, 0, std::nullopt, true},
        {1000, 23, std::nullopt, true},
        {1000, 24, std::nullopt, false},
        {1022, 1, "ZZ1", false},  // the placeholder would be the 1,024th shape
        {1022, 1, "A1", true},    // the root's cell already has a note
        {1021, 1, "ZZ1", true},
    };
    for (const auto& c : cases) {
        mb::Workbook wb;
        wb.sheets.emplace_back("Plain");
        wb.sheets.emplace_back("Bad \"one\"");
        auto& s = wb.sheets[1];
        for (std::size_t i = 0; i < c.comments; ++i) s.comments.emplace("A" + std::to_string(i + 1), note("n"));
        for (std::size_t i = 0; i < c.controls; ++i) s.form_controls.push_back(control("c"));
        if (c.thread_root) s.threaded_comments.push_back({.id = "{T}", .cell_ref = *c.thread_root, .text = "t"});
        const auto comments_before = s.comments.size();
        auto r = pw::emit_xlsx(wb);
        EXPECT_EQ(r.has_value(), c.written) << c.comments << " " << c.controls;
        if (!c.written) {
            EXPECT_EQ(r.error().message, "worksheet \"Bad \\\"one\\\"\" exceeds its 1023 usable VML shape IDs");
            EXPECT_EQ(r.error().kind, pw::IoError::Kind::InvalidInput);
            EXPECT_EQ(wb.sheets[1].comments.size(), comments_before);  // nothing changed
        }
    }
}

TEST(Package, BytesPartsStoredOrDeflatedAndCopiedRaw) {
    struct Case {
        std::size_t size;
        bz::Method method;
    };
    const auto stamp = pw::epoch_to_zip_datetime(1700000001);
    for (const auto& c : std::vector<Case>{{0, bz::Method::Stored}, {127, bz::Method::Stored},
                                           {128, bz::Method::Deflated}, {5000, bz::Method::Deflated}}) {
        for (const pw::ZipTime timestamp : {pw::ZipTime{}, stamp}) {
            mb::Workbook wb;
            bz::Writer writer;
            pw::PackageArchive zip(writer);
            pw::PrecompressedParts none;
            const pw::PlannedPart part{pw::PlannedPart::Bytes{"p.xml", base::Bytes(c.size, 'x')}};
            ASSERT_TRUE(pw::write_package_part(zip, 0, part, wb, timestamp, none));
            ASSERT_TRUE(zip.finish());
            Package p(writer.take_bytes());
            EXPECT_EQ(p.entry("p.xml").method(), c.method) << c.size;
            EXPECT_EQ(p.entry("p.xml").modified(), timestamp.value_or(bz::DosDateTime::epoch()));
            EXPECT_EQ(p.text("p.xml"), std::string(c.size, 'x'));
        }
    }
    // A precompressed part is copied as its archive holds it, time included;
    // it leaves the table whether the copy works or not.
    mb::Workbook wb;
    const std::vector<pw::PlannedPart> plan = {{pw::PlannedPart::Bytes{"a.xml", base::Bytes(300, 'a')}},
                                               {pw::PlannedPart::Bytes{"b.xml", base::Bytes(300, 'b')}}};
    auto pre = pw::precompress_bytes_ops(plan, {0, 1}, 2, stamp);
    ASSERT_TRUE(pre);
    pw::PrecompressedParts table;
    table.emplace(0, (*pre)[0].second);
    table.emplace(1, (*pre)[0].second);  // holds a.xml, not b.xml
    bz::Writer writer;
    pw::PackageArchive zip(writer);
    ASSERT_TRUE(pw::write_package_part(zip, 0, plan[0], wb, std::nullopt, table));
    auto wrong = pw::write_package_part(zip, 1, plan[1], wb, std::nullopt, table);
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().message, "specified file not found in archive");
    EXPECT_TRUE(table.empty());
    ASSERT_TRUE(zip.finish());
    Package p(writer.take_bytes());
    EXPECT_EQ(p.entry("a.xml").modified(), *stamp);
    EXPECT_EQ(p.text("a.xml"), std::string(300, 'a'));
}

TEST(Package, EpochToZipDatetime) {
    struct Case {
        std::int64_t seconds;
        std::optional<std::array<int, 6>> fields;
    };
    const std::vector<Case> cases = {
        {0, std::array{1980, 1, 1, 0, 0, 0}},
        {-1, std::array{1980, 1, 1, 0, 0, 0}},
        {315532800, std::array{1980, 1, 1, 0, 0, 0}},
        {315532801, std::array{1980, 1, 1, 0, 0, 0}},  // an odd second is lowered
        {1700000001, std::array{2023, 11, 14, 22, 13, 20}},
        {4102444799, std::array{2099, 12, 31, 23, 59, 58}},
        {4107542400, std::array{2100, 3, 1, 0, 0, 0}},
        {7258118400, std::array{2200, 1, 1, 0, 0, 0}},  // clamped below
        {-62135596800, std::array{1980, 1, 1, 0, 0, 0}},
        {INT64_MAX, std::nullopt},
        {INT64_MIN, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = pw::epoch_to_zip_datetime(c.seconds);
        if (!c.fields) {
            EXPECT_EQ(got, std::nullopt) << c.seconds;
            continue;
        }
        ASSERT_TRUE(got) << c.seconds;
        const std::array<int, 6> want = c.seconds == 7258118400 ? std::array{2107, 12, 31, 23, 59, 58} : *c.fields;
        EXPECT_EQ((std::array{got->year(), got->month(), got->day(), got->hour(), got->minute(), got->second()}), want)
            << c.seconds;
    }
    EXPECT_EQ(pw::epoch_to_zip_datetime(0)->date, 33);
    EXPECT_EQ(pw::epoch_to_zip_datetime(0)->time, 0);
}

TEST(Package, SettingsParse) {
    EXPECT_EQ(pw::zip::parse_count("12"), 12u);
    EXPECT_EQ(pw::zip::parse_count("+7"), 7u);
    EXPECT_EQ(pw::zip::parse_count("0"), 0u);
    for (const char* bad : {"", "+", "-1", " 3", "3 ", "1x", "18446744073709551616"})
        EXPECT_EQ(pw::zip::parse_count(bad), std::nullopt) << bad;
    struct Level {
        const char* text;
        std::optional<int> level;
    };
    for (const auto& c : std::vector<Level>{{" 9 ", 9}, {"1", 1}, {"+5", 5}, {"\t3\n", 3}, {"0", std::nullopt},
                                            {"10", std::nullopt}, {"word", std::nullopt}, {"-1", std::nullopt},
                                            {"", std::nullopt}})
        EXPECT_EQ(pw::zip::parse_deflate_level(c.text), c.level) << c.text;
}

TEST(Package, WorkerCountsFollowTheSettings) {
    using O = std::optional<std::string>;
    struct Case {
        O zip, sheet;
        std::size_t candidates;
        std::uint64_t bytes;
        std::size_t want;  // 0: the byte rule
    };
    const std::size_t p = pw::zip::processor_count();
    const auto byte_rule = [&](std::size_t n, std::uint64_t t) {
        return std::min<std::uint64_t>({n, p, std::max<std::uint64_t>(1, t / 262144)});
    };
    const std::vector<Case> cases = {
        {"0", "4", 10, 1 << 20, 0},  // set but zero: the byte rule, the sheet setting unread
        {O{}, "4", 10, 1 << 20, 4},  // unset: the sheet setting stands in
        {"x", "3", 10, 1 << 20, 3},  // not a number: likewise
        {"2", "4", 10, 1 << 20, 2},
        {"+16", O{}, 5, 1 << 20, 5},
        {O{}, O{}, 10, 100, 0},
        {O{}, O{}, 10, 64ull << 20, 0},
        {"", "0", 10, 1 << 20, 0},
    };
    for (const auto& c : cases) {
        Workers w(c.sheet, c.zip);
        EXPECT_EQ(pw::zip::zip_worker_count(c.candidates, c.bytes), c.want ? c.want : byte_rule(c.candidates, c.bytes))
            << c.zip.value_or("-") << "/" << c.sheet.value_or("-");
    }
    {
        Workers w(O{}, O{}, "+1000");
        EXPECT_EQ(pw::zip::zip_inflight_byte_budget(), 1000u);
    }
    for (const O& v : {O{}, O{"0"}, O{"big"}}) {
        Workers w(O{}, O{}, v);
        EXPECT_EQ(pw::zip::zip_inflight_byte_budget(), 64u << 20);
    }
    mb::Workbook wb;
    wb.sheets.push_back(filled_sheet("A", 300, 10, 1));
    wb.sheets.push_back(filled_sheet("B", 300, 10, 2));
    {
        Workers w("4", O{});
        EXPECT_EQ(pw::sheet_emit_worker_count(wb, 2), 2u);
        EXPECT_EQ(pw::sheet_emit_worker_count(wb, 0), 0u);
    }
    Workers w(O{}, O{});
    // 6,000 cells do not give two workers 5,000 each.
    EXPECT_EQ(pw::sheet_emit_worker_count(wb, 2), p >= 2 ? 1u : p);
    wb.sheets.push_back(filled_sheet("C", 500, 10, 3));
    if (p >= 3) {
        EXPECT_EQ(pw::sheet_emit_worker_count(wb, 3), 2u);  // 11,000 cells
    }
}

TEST(Package, EntryTimesComeFromTheTestEpoch) {
    struct Case {
        std::optional<std::string> epoch;
        std::array<int, 6> fields;
    };
    const std::vector<Case> cases = {
        {std::nullopt, {1980, 1, 1, 0, 0, 0}},   {"0", {1980, 1, 1, 0, 0, 0}},
        {"-1", {1980, 1, 1, 0, 0, 0}},           {"4107542401", {2100, 3, 1, 0, 0, 0}},
        {"7258118400", {2107, 12, 31, 23, 59, 58}}, {"+1700000001", {2023, 11, 14, 22, 13, 20}},
        {"99999999999999999", {1980, 1, 1, 0, 0, 0}},  // outside the calendar: the default
    };
    for (const auto& c : cases) {
        for (const char* workers : {"1", "4"}) {
            ScopedEnv epoch("PELKXL_TEST_EPOCH", c.epoch);
            Workers w(workers, workers);
            mb::Workbook wb;
            wb.sheets.push_back(filled_sheet("A", 800, 10, 1));
            wb.sheets.push_back(filled_sheet("B", 800, 10, 2));
            const Package p = emit(wb);
            for (const auto& e : p.archive.entries()) {
                const auto m = e.modified();
                EXPECT_EQ((std::array{m.year(), m.month(), m.day(), m.hour(), m.minute(), m.second()}), c.fields)
                    << c.epoch.value_or("unset") << " " << e.name;
            }
        }
    }
}

TEST(Package, ByteIdenticalWhateverTheWorkersAndBudgets) {
    const auto book = [] {
        mb::Workbook wb;
        for (std::uint32_t i = 0; i < 6; ++i) wb.sheets.push_back(filled_sheet("S" + std::to_string(i), 700, 12, i));
        wb.sheets[2].images = {picture(std::vector<std::uint8_t>(3000, 7), "png")};
        wb.sheets[3].comments.emplace("A1", note(std::string(400, 'n')));
        wb.sheets[3].tables = {table("T", "A1:B9")};
        return wb;
    };
    ScopedEnv epoch("PELKXL_TEST_EPOCH", "1700000000");  // the document dates of every new workbook
    std::optional<base::Bytes> first;
    struct Setting {
        const char* sheets;
        const char* zips;
        const char* budget;
    };
    for (const auto& s : std::vector<Setting>{{"1", "1", "67108864"}, {"2", "2", "10"}, {"8", "8", "10"},
                                              {"8", "8", "4000"}, {"2", "8", "67108864"}, {"3", "5", "20000"}}) {
        Workers w(s.sheets, s.zips, s.budget);
        auto wb = book();
        auto bytes = pw::emit_xlsx(wb);
        ASSERT_TRUE(bytes) << bytes.error().message;
        if (!first) first = *bytes;
        EXPECT_TRUE(*first == *bytes) << s.sheets << "/" << s.zips << "/" << s.budget;
        auto again = pw::emit_xlsx(wb);  // a second emission of the same workbook
        ASSERT_TRUE(again);
        EXPECT_TRUE(*first == *again) << "again " << s.sheets << "/" << s.zips << "/" << s.budget;
    }
}

TEST(Package, StreamingSheetsKeepTheirPlaces) {
    const auto streaming = [](std::string name, std::uint32_t rows, bool finalize) {
        mw::Worksheet s(std::move(name));
        s.streaming.emplace(pw::model::streaming::SpillMode::TempFile);
        for (std::uint32_t r = 1; r <= rows; ++r)
            s.streaming->append_row(r, 1, "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) +
                                              "\"><v>" + std::to_string(r) + "</v></c></row>");
        if (finalize) {
            EXPECT_TRUE(s.streaming->finalize());
        }
        return s;
    };
    for (const char* workers : {"1", "2", "3"}) {
        Workers w(workers, workers);
        mb::Workbook wb;
        wb.sheets.push_back(filled_sheet("E1", 50, 3, 1));
        wb.sheets.push_back(streaming("S2", 3, true));
        wb.sheets.push_back(filled_sheet("E3", 50, 3, 2));
        wb.sheets.push_back(streaming("S4", 0, false));  // no rows: written whatever its state
        wb.sheets.push_back(streaming("S5", 2, true));
        const Package p = emit(wb);
        const auto names = p.names();
        ASSERT_GE(names.size(), 9u);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(names[4 + i], "xl/worksheets/sheet" + std::to_string(i + 1) + ".xml");
        const std::string s2 = p.text("xl/worksheets/sheet2.xml");
        EXPECT_NE(s2.find("<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"), std::string::npos) << s2;
        EXPECT_NE(p.text("xl/worksheets/sheet4.xml").find("<sheetData/>"), std::string::npos);
        EXPECT_NE(p.text("xl/worksheets/sheet3.xml").find("<sheetData><row r=\"1\">"), std::string::npos);
        for (int i = 1; i <= 5; ++i) {
            pugi::xml_document doc;
            const std::string xml = p.text("xl/worksheets/sheet" + std::to_string(i) + ".xml");
            EXPECT_TRUE(doc.load_string(xml.c_str())) << i;
        }
    }
    mb::Workbook wb;
    wb.sheets.push_back(filled_sheet("E1", 5, 3, 1));
    wb.sheets.push_back(streaming("S2", 3, false));
    EXPECT_EQ(emit_error(wb), "streaming sheet not finalized");
}

TEST(Package, SharedStringsPart) {
    const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";
    const std::string sst = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
    mb::Workbook empty;
    EXPECT_EQ(emit(empty).text("xl/sharedStrings.xml"), decl + sst + " count=\"0\" uniqueCount=\"0\"/>");

    struct Case {
        std::string text;
        std::string written;
    };
    const std::vector<Case> cases = {
        {"a b", "<si><t>a b</t></si>"},
        {" lead", "<si><t xml:space=\"preserve\"> lead</t></si>"},
        {"trail ", "<si><t xml:space=\"preserve\">trail </t></si>"},
        {"tab\t", "<si><t xml:space=\"preserve\">tab\t</t></si>"},
        {"\xC2\xA0nbsp", "<si><t xml:space=\"preserve\">\xC2\xA0nbsp</t></si>"},
        {"ideo\xE3\x80\x80", "<si><t xml:space=\"preserve\">ideo\xE3\x80\x80</t></si>"},
        {"", "<si><t></t></si>"},
        {"&<>\r\"q\"&", "<si><t>&amp;&lt;&gt;&#13;\"q\"&amp;</t></si>"},
        {"bell\x07", "<si><t>bell_x0007_</t></si>"},
        {"_x0041_", "<si><t>_x005F_x0041_</t></si>"},
    };
    mb::Workbook wb;
    wb.sheets.emplace_back("S");
    std::string body;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        wb.sheets[0].set_cell(std::uint32_t(i + 1), 1, string(cases[i].text));
        body += cases[i].written;
    }
    wb.sheets[0].set_cell(1, 2, string("a b"));  // a second reference
    const std::string want = decl + sst + " count=\"11\" uniqueCount=\"10\">" + body + "</sst>";
    for (int round = 0; round < 3; ++round) {
        const Package p = emit(wb);
        EXPECT_EQ(p.text("xl/sharedStrings.xml"), want) << round;
        EXPECT_EQ(p.entry("xl/sharedStrings.xml").method(), bz::Method::Deflated);
    }
}

TEST(Package, TheFixedTheme) {
    EXPECT_EQ(pw::theme_xml().size(), 10140u);
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_buffer(pw::theme_xml().data(), pw::theme_xml().size()));
    EXPECT_STREQ(doc.child("a:theme").attribute("name").value(), "Office Theme");
    EXPECT_EQ(pw::theme_xml().find('\r'), std::string_view::npos);
    EXPECT_TRUE(pw::theme_xml().starts_with("<?xml version=\"1.0\"?>\n<a:theme "));
    EXPECT_TRUE(pw::theme_xml().ends_with("</a:theme>\n"));
    const auto fonts = doc.select_nodes("//a:minorFont/a:font");
    EXPECT_EQ(fonts.size(), 29u);
    EXPECT_STREQ(doc.select_node("//a:majorFont/a:font[@script='Khmr']").node().attribute("typeface").value(),
                 "MoolBoran");
    mb::Workbook wb;
    EXPECT_EQ(emit(wb).text("xl/theme/theme1.xml"), pw::theme_xml());
}

TEST(Package, ErrorTexts) {
    struct Case {
        std::string what;
        std::function<void(mb::Workbook&)> make;
        std::string message;
        pw::IoError::Kind kind;
    };
    const std::vector<Case> cases = {
        {"formula outside the sheet",
         [](mb::Workbook& wb) { wb.sheets[0].set_cell(1048577, 1, formula("1", 1.0)); },
         "row out of range: 1048577 (expected 1..=1048576)", pw::IoError::Kind::InvalidInput},
        {"cell outside the sheet",
         [](mb::Workbook& wb) { wb.sheets[0].set_cell(1, 16385, number(1)); },
         "column out of range: 16385 (expected 1..=16384)", pw::IoError::Kind::InvalidInput},
        {"shape media without a blip fill",
         [](mb::Workbook& wb) {
             md::DrawingShape shape;
             shape.name = "Pic";
             shape.kind = md::ShapeKind{};
             shape.picture_fill = md::DrawingFillImage{kImageX, "png"};
             wb.sheets[0].shapes.emplace_back(cell_anchor(0, 0), shape);
         },
         "shape \"Pic\" carries fill media without a blip fill", pw::IoError::Kind::InvalidInput},
    };
    for (const auto& c : cases) {
        for (const char* workers : {"1", "2"}) {
            Workers w(workers, workers);
            mb::Workbook wb;
            wb.sheets.emplace_back("S");
            wb.sheets.push_back(filled_sheet("F", 20, 3, 1));
            c.make(wb);
            auto r = pw::emit_xlsx(wb);
            ASSERT_FALSE(r) << c.what;
            EXPECT_EQ(r.error().message, c.message) << c.what;
            EXPECT_EQ(r.error().kind, c.kind) << c.what;
        }
    }
}

namespace {
std::size_t open_descriptors() {
    std::size_t n = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (::readdir(d)) ++n;
        ::closedir(d);
    }
    return n;
}
}  // namespace

TEST(Package, WorkersLeaveNoTemporaryFiles) {
    const std::size_t before = open_descriptors();
    for (const char* workers : {"2", "4"}) {
        Workers w(workers, workers);
        mb::Workbook wb;
        for (int i = 0; i < 5; ++i) wb.sheets.push_back(filled_sheet("S" + std::to_string(i), 100, 5, i));
        EXPECT_TRUE(pw::emit_xlsx(wb));
        wb.sheets[3].set_cell(1, 16385, number(1));  // a batch that fails after its files were made
        EXPECT_FALSE(pw::emit_xlsx(wb));
    }
    EXPECT_EQ(open_descriptors(), before);
}

TEST(DrawingXml, ItemsInOrder) {
    namespace dr = pw::emit::drawings;
    mi::SheetImage pic = picture(kImageX, "png");
    pic.name = "Logo & co";
    pic.click_hyperlink = "https://example.org";
    md::DrawingShape shape;
    shape.name = "Box";
    shape.kind = md::ShapeKind{};
    shape.text_body_xml = "<a:txBody xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><a:bodyPr/>"
                          "<a:p><a:r><a:t>hi</a:t></a:r></a:p></a:txBody>";
    const std::vector<dr::DrawingItem> items = {
        {dr::DrawingItem::Picture{pic, "rId1", "rId2", std::nullopt}},
        {dr::DrawingItem::Chart{mi::OneCellAnchor{}, "Chart 1", "rId3", false}},
        {dr::DrawingItem::Chart{mi::AbsoluteAnchor{1, 2, 3, 4}, "Chart 2", "rId4", true}},
        {dr::DrawingItem::Shape{cell_anchor(0, 0), shape}},
        {dr::DrawingItem::FormControl{control("Press <me>"), 2055}},
    };
    auto xml = dr::emit_drawing_xml(items);
    ASSERT_TRUE(xml) << xml.error();
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(xml->c_str())) << *xml;
    const auto root = doc.child("xdr:wsDr");
    std::vector<std::string> anchors;
    for (auto n : root.children()) anchors.push_back(n.name());
    EXPECT_EQ(anchors, (std::vector<std::string>{"xdr:twoCellAnchor", "xdr:oneCellAnchor", "xdr:absoluteAnchor",
                                                  "xdr:twoCellAnchor", "mc:AlternateContent"}));
    for (const char* needle : {"name=\"Logo &amp; co\"", "<a:hlinkClick r:id=\"rId2\"/>", "<a:blip r:embed=\"rId1\"/>",
                               "name=\"Chart 1\"", "<c:chart xmlns:c=", "r:id=\"rId3\"", "<cx:chart", "r:id=\"rId4\"",
                               "<xdr:txBody xmlns:a=", "spid=\"_x0000_s2055\"", "Press &lt;me&gt;"})
        EXPECT_NE(xml->find(needle), std::string::npos) << needle;

    md::DrawingShape unbound = shape;
    unbound.picture_fill = md::DrawingFillImage{kImageX, "png"};
    EXPECT_EQ(dr::emit_drawing_xml({{dr::DrawingItem::Shape{cell_anchor(0, 0), unbound}}}).error(),
              "shape \"Box\" has media without a relationship");
    EXPECT_EQ(dr::emit_drawing_xml({{dr::DrawingItem::Picture{pic, ""}}}).error(), "picture has no image relationship");
}

// An entry written in pieces reads back like one added whole; it is closed by
// the next entry or by finish(), whatever the method.
TEST(PackageArchive, StreamedEntriesReadBackLikeWholeOnes) {
    base::Bytes data;
    for (std::uint32_t i = 0; data.size() < 300000; ++i) {
        const std::string w = "<c r=\"A" + std::to_string(i % 977) + "\"> ";
        data.insert(data.end(), w.begin(), w.end());
    }
    for (const bz::Method method : {bz::Method::Deflated, bz::Method::Stored}) {
        bz::Writer writer;
        pw::PackageArchive zip(writer);
        EXPECT_EQ(zip.write(base::as_bytes("x")).error().message, "cannot write entry: no entry is open for writing");
        const auto modified = *bz::DosDateTime::from_fields(2030, 6, 1, 12, 0, 0);
        ASSERT_TRUE(zip.start_entry({.name = "big", .method = method, .level = 1, .modified = modified}));
        for (std::size_t at = 0; at < data.size(); at += 7777)
            ASSERT_TRUE(zip.write(base::ByteView(data).subspan(at, std::min<std::size_t>(7777, data.size() - at))));
        ASSERT_TRUE(zip.start_entry({.name = "empty", .method = method}));
        ASSERT_TRUE(zip.add({.name = "whole", .method = method, .level = 1}, data));
        ASSERT_TRUE(zip.start_entry({.name = "last", .method = method}));
        ASSERT_TRUE(zip.write(base::as_bytes("tail")));
        ASSERT_TRUE(zip.finish());
        Package p(writer.take_bytes());
        EXPECT_EQ(p.names(), (std::vector<std::string>{"big", "empty", "whole", "last"}));
        EXPECT_EQ(p.text("big"), std::string(base::as_text(data)));
        EXPECT_EQ(p.text("empty"), "");
        EXPECT_EQ(p.text("last"), "tail");
        EXPECT_EQ(p.entry("big").method(), method);
        EXPECT_EQ(p.entry("big").modified(), modified);
        EXPECT_EQ(p.entry("big").crc32(), p.entry("whole").crc32());
        if (method == bz::Method::Deflated) {
            EXPECT_LT(p.entry("big").compressed_size, data.size() / 3);
        }
    }
}
