// The writer's texts and styles part read by openpyxl (and numpy for number
// texts): what the peer reads is what the writer meant.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <tuple>
#include <random>
#include <string>
#include <vector>

#include "base/zip.hpp"
#include "pelkxl_writer/emit/styles_xml.hpp"
#include "pelkxl_writer/emit/cell_image_metadata.hpp"
#include "pelkxl_writer/emit/cell_image_rich_values.hpp"
#include "pelkxl_writer/emit/comments_xml.hpp"
#include "pelkxl_writer/emit/conditional_formats.hpp"
#include "pelkxl_writer/emit/data_validations.hpp"
#include "pelkxl_writer/emit/sheet_views.hpp"
#include "pelkxl_writer/emit/persons_xml.hpp"
#include "pelkxl_writer/emit/tables_xml.hpp"
#include "pelkxl_writer/emit/threaded_comments_xml.hpp"
#include "pelkxl_writer/model/chart.hpp"
#include "pelkxl_writer/parse/page_breaks.hpp"
#include "pelkxl_writer/parse/sheet_setup.hpp"
#include "pelkxl_writer/number_text.hpp"
#include "pelkxl_writer/xml_escape.hpp"
#include "test_support/peer.hpp"

namespace fs = std::filesystem;
namespace cs = pelkxl_writer::model::format::cell_styles;
using nlohmann::json;
using pelkxl_writer::model::format::ColorRef;
using pelkxl_writer::model::format::borders::BorderSide;

namespace {

const fs::path kPeerDir = fs::path(PELK_SOURCE_ROOT) / "engines/pelkxl/pelkxl_writer/tests/peer";

using test_support::peer::python_has;
using test_support::peer::Run;
using test_support::peer::run;
using test_support::peer::write_file;

class TempDir : public test_support::peer::TempDir {
public:
    TempDir() : test_support::peer::TempDir("pelkxl_writer_peer") {}
};

Run python(const std::string& script, const fs::path& input) {
    return run("/usr/bin/python3 '" + (kPeerDir / script).string() + "' '" + input.string() + "' 2>&1");
}

std::string hex(std::string_view s) {
    static const char* d = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

// Each case is (kind, XML, fields the peer must read back); the script reads
// the cases and prints what it read, one object of field texts per case.
using FieldCases = std::vector<std::tuple<std::string, std::string, std::map<std::string, std::string>>>;
void check_fields(const TempDir& dir, const std::string& script, const FieldCases& cases) {
    json input = json::array();
    for (const auto& [kind, xml, want] : cases) input.push_back({kind, xml});
    write_file(dir.path() / "cases.json", input.dump());
    const auto r = python(script, dir.path() / "cases.json");
    ASSERT_EQ(r.status, 0) << r.out;
    const json got = json::parse(r.out);
    ASSERT_EQ(got.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& [kind, xml, want] = cases[i];
        for (const auto& [key, value] : want) {
            ASSERT_TRUE(got[i].contains(key)) << kind << " " << key << "\n" << xml << "\n" << got[i].dump();
            EXPECT_EQ(got[i][key].get<std::string>(), value) << kind << " " << key << "\n" << xml;
        }
    }
}

}  // namespace

TEST(WriterPeer, NumberTextsMatchNumpyAndReadBack) {
    if (!python_has("numpy")) GTEST_SKIP() << "/usr/bin/python3 with numpy is not available";
    TempDir dir;
    std::mt19937_64 rng(20261218);
    std::string lines;
    lines.reserve(40u << 20);
    auto add = [&](double v) {
        std::string text;
        if (!pelkxl_writer::number_text::write_number_text(text, v)) return;
        std::uint64_t bits;
        std::memcpy(&bits, &v, 8);
        char b[17];
        for (int i = 0; i < 8; ++i) std::snprintf(b + 2 * i, 3, "%02x", unsigned((bits >> (8 * i)) & 0xFF));
        lines.append(b, 16);
        lines += ' ';
        lines += text;
        lines += '\n';
    };
    for (double v : {3.0, -0.0, 2.5, 1e21, 1e-7, 9007199254740991.0, 9223372036854775808.0,
                     -9223372036854775808.0, 1.7976931348623157e308, 5e-324, 0.1, 1e15, 1e16, 123456.789})
        add(v);
    for (int i = 0; i < 1000000; ++i) {
        double v;
        switch (i % 4) {
            case 0: {  // any finite bit pattern
                const std::uint64_t bits = rng();
                std::memcpy(&v, &bits, 8);
                break;
            }
            case 1: v = static_cast<double>(static_cast<std::int64_t>(rng())) / 1e4; break;  // money-like
            case 2: v = std::ldexp(static_cast<double>(rng() >> 11), static_cast<int>(rng() % 140) - 70); break;
            default: v = static_cast<double>(static_cast<std::int64_t>(rng() >> (rng() % 64))); break;  // integers
        }
        add(v);
    }
    write_file(dir.path() / "numbers.txt", lines);
    const auto r = python("number_texts.py", dir.path() / "numbers.txt");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(" failures 0\n"), std::string::npos) << r.out;
}

TEST(WriterPeer, PaletteEqualsOpenpyxlColorIndex) {
    if (!python_has("openpyxl")) GTEST_SKIP() << "/usr/bin/python3 with openpyxl is not available";
    const auto r = run(
        "/usr/bin/python3 -c 'from openpyxl.styles.colors import COLOR_INDEX; print(\" \".join(COLOR_INDEX[:64]))'");
    ASSERT_EQ(r.status, 0) << r.out;
    std::string ours;
    for (std::size_t i = 0; i < 64; ++i) ours += (ours.empty() ? "" : " ") + pelkxl_writer::emit::styles_xml::indexed_color(i);
    EXPECT_EQ(r.out, ours + "\n");
}

TEST(WriterPeer, SpreadsheetTextsReadBackThroughOpenpyxl) {
    if (!python_has("openpyxl")) GTEST_SKIP() << "/usr/bin/python3 with openpyxl is not available";
    std::vector<std::string> texts = {"plain", "", "a<b>&\"'", "x\r\ny\tz", "_x0041_", "__x0041__x0042_",
                                      "_x005F_", "\xEF\xBF\xBE\xEF\xBF\xBF", "_x\x01_x0000_", "caf\xC3\xA9 _xD83D_"};
    for (int c = 0; c < 0x20; ++c) texts.push_back("c" + std::string(1, static_cast<char>(c)) + "_x00" + "1F_");
    std::mt19937 rng(7);
    const std::vector<std::string> pieces = {"_",  "x", "0", "A",  "f", "_x",  "\x01", "\x1f", "\t", "\n",
                                             "\r", "&", "<", "\"", "'", "\xC3\xA9", "\xEF\xBF\xBF", " "};
    for (int i = 0; i < 2000; ++i) {
        std::string t;
        for (int k = 0, n = static_cast<int>(rng() % 14); k < n; ++k) t += pieces[rng() % pieces.size()];
        texts.push_back(t);
    }
    std::string docs, want;
    for (const auto& t : texts) {
        // Literal tab, line feed and carriage return in attribute values are
        // normalised to spaces by every reader, so the attribute case leaves them out.
        std::string flat;
        for (char c : t)
            if (c != '\t' && c != '\n' && c != '\r') flat += c;
        docs += "<r><t>" + pelkxl_writer::xml_escape::text(t) + "</t><a v=\"" + pelkxl_writer::xml_escape::attr(flat) +
                "\"/></r>";
        docs += '\0';
        want += hex(t) + " " + hex(flat) + "\n";
    }
    TempDir dir;
    write_file(dir.path() / "docs.bin", docs);
    const auto r = python("unescape_texts.py", dir.path() / "docs.bin");
    ASSERT_EQ(r.status, 0) << r.out.substr(0, 2000);
    EXPECT_EQ(r.out, want);
}

namespace {

json color_json(const ColorRef& c, bool default_black) {
    if (!c.rgb && !c.theme && !c.indexed && !c.automatic) {
        if (default_black) return {{"type", "rgb"}, {"value", "00000000"}, {"tint", 0.0}};
        return nullptr;
    }
    json j;
    if (c.rgb) {
        j = {{"type", "rgb"}, {"value", *c.rgb}};
    } else if (c.theme) {
        j = {{"type", "theme"}, {"value", *c.theme}};
    } else if (c.indexed) {
        j = {{"type", "indexed"}, {"value", *c.indexed}};
    } else {
        j = {{"type", "auto"}, {"value", *c.automatic}};
    }
    j["tint"] = c.tint ? std::stod(*c.tint) : 0.0;
    return j;
}

json opt_bool(bool b) { return b ? json(true) : json(nullptr); }

template <class T>
json opt(const std::optional<T>& v) {
    return v ? json(*v) : json(nullptr);
}

json side_json(const std::optional<BorderSide>& s) {
    if (!s) return nullptr;
    return {{"style", opt(s->style)}, {"color", color_json(s->color, false)}};
}

json font_json(const cs::FontSpec& f) {
    json u = nullptr;
    if (f.underline) u = f.underline->empty() ? "single" : *f.underline;
    return {{"b", f.bold},
            {"i", f.italic},
            {"strike", opt_bool(f.strike)},
            {"outline", opt_bool(f.outline)},
            {"shadow", opt_bool(f.shadow)},
            {"condense", opt_bool(f.condense)},
            {"extend", opt_bool(f.extend)},
            {"u", u},
            {"vertAlign", opt(f.vert_align)},
            {"sz", opt(f.size)},
            {"color", color_json(f.color, false)},
            {"name", opt(f.name)},
            {"family", f.family ? json(*f.family) : json(nullptr)},
            {"charset", f.charset ? json(*f.charset) : json(nullptr)},
            {"scheme", opt(f.scheme)}};
}

json fill_json(const cs::FillSpec& f) {
    if (!f.gradient)
        return {{"gradient", false},
                {"patternType", f.pattern_type == "none" ? json(nullptr) : json(f.pattern_type)},  // read as "no pattern"
                {"fg", color_json(f.fg_color, true)},
                {"bg", color_json(f.bg_color, true)}};
    const auto& g = *f.gradient;
    const bool path = g.type == "path";
    auto num = [&](const std::string& s) { return s.empty() || (s == "0" && !path) ? 0.0 : std::stod(s); };
    json stops = json::array();
    for (const auto& s : g.stops) stops.push_back({std::stod(s.position), color_json(s.color, true)});
    return {{"gradient", true},  {"type", g.type.empty() ? "linear" : g.type},
            {"degree", num(g.degree)}, {"left", num(g.left)},
            {"right", num(g.right)}, {"top", num(g.top)},
            {"bottom", num(g.bottom)}, {"stops", stops}};
}

json border_json(const cs::BorderSpec& b) {
    return {{"diagonalUp", b.diagonal_up},
            {"diagonalDown", b.diagonal_down},
            {"outline", b.outline},
            {"start", side_json(b.start)},
            {"end", side_json(b.end)},
            {"left", side_json(b.left)},
            {"right", side_json(b.right)},
            {"top", side_json(b.top)},
            {"bottom", side_json(b.bottom)},
            {"diagonal", side_json(b.diagonal)},
            {"vertical", side_json(b.vertical)},
            {"horizontal", side_json(b.horizontal)}};
}

json apply_json(const std::optional<bool>& given, bool effective) {
    if (given) return *given;
    return effective ? json(true) : json(nullptr);
}

json xf_json(const cs::XfRecord& x) {
    json a = nullptr, p = nullptr;
    if (x.alignment && (x.flags.apply_alignment || x.apply_alignment)) {
        const auto& al = *x.alignment;
        a = {{"horizontal", opt(al.horizontal)},
             {"vertical", opt(al.vertical)},
             {"textRotation", al.text_rotation},
             {"wrapText", opt_bool(al.wrap_text)},
             {"shrinkToFit", opt_bool(al.shrink_to_fit)},
             {"indent", al.indent},
             {"relativeIndent", al.relative_indent},
             {"justifyLastLine", opt_bool(al.justify_last_line)},
             {"readingOrder", al.reading_order == 1 || al.reading_order == 2 ? al.reading_order : 0}};
    }
    if (x.protection && (x.flags.apply_protection || x.apply_protection))
        p = {{"locked", x.protection->locked}, {"hidden", x.protection->hidden}};
    return {{"numFmtId", x.num_fmt_id},
            {"fontId", x.font_id},
            {"fillId", x.fill_id},
            {"borderId", x.border_id},
            {"xfId", x.xf_id},
            {"quotePrefix", opt(x.flags.quote_prefix)},
            {"pivotButton", opt(x.flags.pivot_button)},
            {"applyFont", apply_json(x.flags.apply_font, x.apply_font)},
            {"applyFill", apply_json(x.flags.apply_fill, x.apply_fill)},
            {"applyBorder", apply_json(x.flags.apply_border, x.apply_border)},
            {"applyNumberFormat", apply_json(x.flags.apply_number_format, x.apply_number_format)},
            {"alignment", a},
            {"protection", p}};
}

}  // namespace

TEST(WriterPeer, StylesPartLoadsInOpenpyxl) {
    if (!python_has("openpyxl")) GTEST_SKIP() << "/usr/bin/python3 with openpyxl is not available";
    std::vector<cs::StylesBuilder> builders(2);
    cs::StylesBuilder& b = builders[1];
    cs::FormatSpec f;
    f.font = cs::FontSpec{.bold = true, .italic = true, .underline = "double", .strike = true, .outline = true,
                          .shadow = true, .condense = true, .extend = true, .name = "Arial & Co", .size = 14,
                          .color = {.theme = 3, .tint = "-0.25"}, .family = 2, .charset = 0, .scheme = "minor",
                          .vert_align = "superscript"};
    f.fill = cs::FillSpec{.pattern_type = "solid", .fg_color = {.rgb = "FFFF0000"}, .bg_color = {.indexed = 64}};
    f.border = cs::BorderSpec{};
    f.border->left = BorderSide{.style = "thin", .color = {.automatic = true}};
    f.border->diagonal = BorderSide{.style = "dashed"};
    f.border->diagonal_up = true;
    f.border->outline = false;
    f.number_format = "0.000;[Red]-0.000";
    f.alignment = cs::AlignmentSpec{.horizontal = "center", .vertical = "top", .indent = 2, .text_rotation = 45,
                                    .wrap_text = true, .shrink_to_fit = true, .reading_order = 1};
    f.protection = cs::ProtectionSpec{.locked = false, .hidden = true};
    b.intern_format_with_xf_id(f, 0);
    cs::FormatSpec g;
    g.font = cs::FontSpec{.underline = "", .size = 9, .color = {.rgb = "FF00FF00"}};
    g.fill = cs::FillSpec{.pattern_type = "none"};
    g.fill->gradient = pelkxl_writer::model::format::fills::GradientFillSpec{
        .type = "path", .left = "0.5", .right = "0.5", .top = "0", .bottom = "1",
        .stops = {{"0", {.rgb = "FFFFFFFF"}}, {"1", {.theme = 4}}}};
    g.number_format = "yyyy-mm-dd\"T\"hh:mm";
    g.flags = {.quote_prefix = true, .pivot_button = false, .apply_font = false, .apply_alignment = true};
    g.alignment = cs::AlignmentSpec{.relative_indent = 0};
    b.intern_format_with_xf_id(g, 0);
    cs::FormatSpec h;
    h.fill = cs::FillSpec{.pattern_type = "gray0625", .fg_color = {.rgb = "FF123456", .tint = "0.5"}};
    h.fill->gradient = pelkxl_writer::model::format::fills::GradientFillSpec{.degree = "90", .stops = {{"0.5", {.indexed = 8}}}};
    h.number_format = "General";
    h.border = cs::BorderSpec{};
    h.border->bottom = BorderSide{.style = "medium", .color = {.indexed = 10}};
    h.border->vertical = BorderSide{.style = "hair"};
    b.intern_format_with_xf_id(h, 0);
    b.intern_format_patch(1, cs::FormatSpec{.number_format = "@", .flags = {.apply_fill = false}});
    b.intern_dxf({.font = cs::FontSpec{.bold = true}, .number_format = "0%%"});
    b.named_styles.push_back({.name = "Good <one>", .xf = cs::XfRecord{.font_id = 1, .apply_font = true},
                              .builtin_id = 26});

    TempDir dir;
    for (const auto& builder : builders) {
        const std::string xml = pelkxl_writer::emit::styles_xml::emit(builder);
        write_file(dir.path() / "styles.xml", xml);
        const auto r = python("styles_reader.py", dir.path() / "styles.xml");
        ASSERT_EQ(r.status, 0) << r.out;
        const json got = json::parse(r.out);
        json want;
        want["numFmts"] = json::array();
        for (const auto& n : builder.num_fmts()) want["numFmts"].push_back({n.id, n.code});
        for (const auto& x : builder.fonts()) want["fonts"].push_back(font_json(x));
        for (const auto& x : builder.fills()) want["fills"].push_back(fill_json(x));
        for (const auto& x : builder.borders()) want["borders"].push_back(border_json(x));
        for (const auto& x : builder.cell_xfs()) want["cellXfs"].push_back(xf_json(x));
        want["cellStyles"] = json::array({{"Normal", 0, 0}});
        for (std::size_t i = 0; i < builder.named_styles.size(); ++i)
            want["cellStyles"].push_back({builder.named_styles[i].name, i + 1, opt(builder.named_styles[i].builtin_id)});
        want["dxfs"] = builder.dxfs().size();
        for (const char* key : {"numFmts", "fonts", "fills", "borders", "cellXfs", "cellStyles", "dxfs"})
            EXPECT_EQ(got[key], want[key]) << key;
    }
}

// A package around the styles part, opened by LibreOffice and saved again:
// the formats of the cells survive the round trip.
TEST(WriterPeer, LibreOfficeKeepsCellFormats) {
    if (::access("/usr/bin/soffice", X_OK) != 0) GTEST_SKIP() << "soffice is not installed";
    if (!python_has("openpyxl")) GTEST_SKIP() << "/usr/bin/python3 with openpyxl is not available";
    cs::StylesBuilder b;
    cs::FormatSpec bold;
    bold.font = cs::FontSpec{.bold = true, .name = "Arial", .size = 14, .color = {.rgb = "FFFF0000"}};
    bold.fill = cs::FillSpec{.pattern_type = "solid", .fg_color = {.rgb = "FFFFFF00"}};
    cs::FormatSpec bordered;
    bordered.border = cs::BorderSpec{};
    bordered.border->left = BorderSide{.style = "thin", .color = {.indexed = 64}};
    bordered.number_format = "0.000";
    cs::FormatSpec aligned;
    aligned.font = cs::FontSpec{.italic = true, .name = "Calibri", .size = 11};
    aligned.alignment = cs::AlignmentSpec{.horizontal = "center", .wrap_text = true};
    aligned.number_format = "m/d/yyyy";
    const std::uint32_t styles[] = {0, b.intern_format_with_xf_id(bold, 0), b.intern_format_with_xf_id(bordered, 0),
                                    b.intern_format_with_xf_id(aligned, 0)};
    std::string sheet =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
    for (int r = 0; r < 4; ++r)
        sheet += "<row r=\"" + std::to_string(r + 1) + "\"><c r=\"A" + std::to_string(r + 1) + "\" s=\"" +
                 std::to_string(styles[r]) + "\"><v>" + std::to_string(45000 + r) + "</v></c></row>";
    sheet += "</sheetData></worksheet>";
    const std::pair<std::string, std::string> parts[] = {
        {"[Content_Types].xml",
         R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
         R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
         R"(<Default Extension="xml" ContentType="application/xml"/>)"
         R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
         R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)"
         R"(<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/></Types>)"},
        {"_rels/.rels",
         R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
         R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)"},
        {"xl/workbook.xml",
         R"(<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
         R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
        {"xl/_rels/workbook.xml.rels",
         R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
         R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
         R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/></Relationships>)"},
        {"xl/worksheets/sheet1.xml", sheet},
        {"xl/styles.xml", pelkxl_writer::emit::styles_xml::emit(b)},
    };
    base::zip::Writer zip;
    for (const auto& [name, text] : parts) ASSERT_TRUE(zip.add({.name = name}, base::as_bytes(text)));
    ASSERT_TRUE(zip.finish());
    const base::Bytes bytes = zip.take_bytes();
    TempDir dir;
    write_file(dir.path() / "made.xlsx", std::string(base::as_text(bytes)));
    const auto conv = run("cd '" + dir.path().string() + "' && /usr/bin/soffice --headless --norestore " +
                          "-env:UserInstallation=file://" + (dir.path() / "profile").string() +
                          " --convert-to 'xlsx:Calc Office Open XML' --outdir out made.xlsx 2>&1");
    ASSERT_EQ(conv.status, 0) << conv.out;
    const auto r = python("libreoffice_cells.py", dir.path() / "out" / "made.xlsx");
    ASSERT_EQ(r.status, 0) << r.out << conv.out;
    const json got = json::parse(r.out);
    ASSERT_EQ(got.size(), 4u);
    const json want = json::parse(R"([
        {"value": 45000, "bold": false, "italic": false, "name": "Calibri", "size": 11.0, "fill": null, "fg": null,
         "left": null, "format": "General", "horizontal": null, "wrap": false},
        {"value": 45001, "bold": true, "italic": false, "name": "Arial", "size": 14.0, "fill": "solid", "fg": "FFFFFF00",
         "left": null, "format": "General", "horizontal": null, "wrap": false},
        {"value": 45002, "bold": false, "italic": false, "name": "Calibri", "size": 11.0, "fill": null, "fg": null,
         "left": "thin", "format": "0.000", "horizontal": null, "wrap": false},
        {"value": "2023-03-18 00:00:00", "bold": false, "italic": true, "name": "Calibri", "size": 11.0, "fill": null, "fg": null,
         "left": null, "format": "m/d/yyyy", "horizontal": "center", "wrap": true}])");
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(got[i], want[i]) << i;
}

// Chart references against openpyxl's absolute_coordinate and
// quote_sheetname. Known differences, checked here as such:
// - a range openpyxl refuses (a defined name, text with spaces, four or more
//   column letters, letters after the row digits) is converted character by
//   character where it holds only letters, digits and "$", and is returned
//   unchanged otherwise;
// - an empty range end gives "$" ("A1:" gives "$A$1:$"; openpyxl drops the
//   empty end and gives "$A$1").
TEST(WriterPeer, ChartReferencesMatchOpenpyxlAbsoluteCoordinate) {
    if (!python_has("openpyxl")) GTEST_SKIP() << "/usr/bin/python3 with openpyxl is not available";
    namespace ch = pelkxl_writer::model::chart;
    TempDir dir;
    std::mt19937 rng(2026);
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    auto letters = [&](int max_len) {
        std::string s;
        for (int i = 0, n = 1 + pick(max_len); i < n; ++i) s += char((pick(4) == 0 ? 'a' : 'A') + pick(26));
        return s;
    };
    auto digits = [&] { return std::to_string(1 + pick(1048576)); };
    auto end = [&]() -> std::string {
        const std::string d1 = pick(2) ? "$" : "", d2 = pick(2) ? "$" : "";
        switch (pick(10)) {
            case 0: return d1 + letters(3);               // column
            case 1: return d1 + digits();                 // row
            case 2: return letters(6) + "_" + letters(4);  // a name
            case 3: return letters(5) + d2 + digits();    // long column letters
            case 4: return "Total " + letters(3);
            default: return d1 + letters(3) + d2 + digits();
        }
    };
    const char* sheets[] = {"Q1 Data", "Bob's", "S", "'", "Sheet1", "Données", "a'b'c", "x!y"};
    json cases = json::array();
    std::vector<ch::Reference> refs;
    for (int i = 0; i < 20000; ++i) {
        std::string range = end();
        if (pick(3) == 0) range += ":" + end();
        const std::string sheet = sheets[pick(8)];
        cases.push_back({sheet, range});
        refs.push_back({sheet, range});
    }
    const fs::path input = dir.path() / "cases.json";
    write_file(input, cases.dump());
    const auto r = python("chart_references.py", input);
    ASSERT_EQ(r.status, 0) << r.out;
    const json peer = json::parse(r.out);
    ASSERT_EQ(peer.size(), refs.size());
    std::size_t agreed = 0, refused = 0;
    for (std::size_t i = 0; i < refs.size(); ++i) {
        const std::string ours = refs[i].to_formula_string();
        const std::string quoted = peer[i][0].get<std::string>();
        ASSERT_TRUE(ours.starts_with(quoted + "!")) << ours << " vs " << quoted;
        const std::string cells = ours.substr(quoted.size() + 1);
        const std::string& range = refs[i].range;
        if (!peer[i][1].is_null()) {
            EXPECT_EQ(cells, peer[i][1].get<std::string>()) << range;
            ++agreed;
            continue;
        }
        ++refused;
        // Where openpyxl refuses, each end is converted alone or the range kept.
        const auto colon = range.find(':');
        std::string want = colon == std::string::npos
                               ? ch::absolute_cell_reference(range)
                               : ch::absolute_cell_reference(range.substr(0, colon)) + ":" +
                                     ch::absolute_cell_reference(range.substr(colon + 1));
        EXPECT_EQ(cells, want) << range;
        const bool plain = range.find_first_not_of("$:ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789") ==
                           std::string::npos;
        if (!plain && colon == std::string::npos) {
            EXPECT_EQ(cells, range);
        }
    }
    std::printf("chart references: %zu agree with openpyxl, %zu refused by openpyxl\n", agreed, refused);
    EXPECT_GT(agreed, 10000u);
}

// The setting elements, validations and conditional formats read by
// openpyxl's own classes give back the model's values.
TEST(WriterPeer, SettingElementsParseWithOpenpyxlClasses) {
    if (!python_has("openpyxl")) GTEST_SKIP() << "/usr/bin/python3 with openpyxl is not available";
    namespace mw = pelkxl_writer::model::worksheet;
    namespace mc = pelkxl_writer::model::conditional;
    namespace ss = pelkxl_writer::parse::sheet_setup;
    namespace pb = pelkxl_writer::parse::page_breaks;
    TempDir dir;
    FieldCases cases;
    auto add = [&](std::string kind, std::string xml, std::map<std::string, std::string> want) {
        cases.emplace_back(std::move(kind), std::move(xml), std::move(want));
    };
    add("sheetViews",
        ss::emit_sheet_views({.workbook_view_id = 1, .show_grid_lines = false, .right_to_left = true,
                              .view = "pageBreakPreview", .zoom_scale = 85, .zoom_scale_sheet_layout_view = 60,
                              .top_left_cell = "B2",
                              .pane = mw::PaneSettings{.x_split = 1500.5, .y_split = 300, .top_left_cell = "D5",
                                                       .active_pane = "bottomRight", .state = "split"},
                              .selections = {{.pane = "bottomRight", .active_cell = "E6", .sqref = "E6 F7:G8"}}}),
        {{"workbookViewId", "1"}, {"showGridLines", "0"}, {"rightToLeft", "1"}, {"view", "pageBreakPreview"},
         {"zoomScale", "85"}, {"zoomScaleSheetLayoutView", "60"}, {"topLeftCell", "B2"}, {"pane.xSplit", "1500.5"},
         {"pane.ySplit", "300"}, {"pane.topLeftCell", "D5"}, {"pane.activePane", "bottomRight"}, {"pane.state", "split"},
         {"selection0.activeCell", "E6"}, {"selection0.sqref", "E6 F7:G8"}});
    for (auto [freeze, split, want] :
         {std::tuple{std::optional(mw::FreezePane{.row = 3, .column = 2}), std::optional<mw::SplitPane>(),
                     std::map<std::string, std::string>{{"pane.xSplit", "1"}, {"pane.ySplit", "2"},
                                                        {"pane.topLeftCell", "B3"}, {"pane.state", "frozen"},
                                                        {"pane.activePane", "bottomRight"}}},
          std::tuple{std::optional<mw::FreezePane>(), std::optional(mw::SplitPane{.x_split = 2.675, .y_split = 0}),
                     std::map<std::string, std::string>{{"pane.xSplit", "2.67"}, {"pane.topLeftCell", "A1"},
                                                        {"pane.activePane", "topRight"}}}}) {
        mw::Worksheet s("S");
        s.freeze_pane = freeze;
        s.split_pane = split;
        std::string xml;
        ASSERT_TRUE(pelkxl_writer::emit::sheet_views::emit(xml, s));
        add("sheetViews", xml, want);
    }
    add("pageMargins", ss::emit_page_margins({.left = 1, .top = 0.25, .footer = 1e-7}),
        {{"left", "1"}, {"right", "0.7"}, {"top", "0.25"}, {"bottom", "0.75"}, {"header", "0.3"}, {"footer", "1e-07"}});
    add("pageSetup",
        ss::emit_page_setup({.paper_size = 9, .scale = 75, .first_page_number = 3, .fit_to_width = 1, .copies = 2,
                             .orientation = "landscape", .page_order = "overThenDown", .black_and_white = true}),
        {{"paperSize", "9"}, {"scale", "75"}, {"firstPageNumber", "3"}, {"fitToWidth", "1"}, {"copies", "2"},
         {"orientation", "landscape"}, {"pageOrder", "overThenDown"}, {"blackAndWhite", "1"}});
    add("printOptions", ss::emit_print_options({.horizontal_centered = true, .grid_lines = false}),
        {{"horizontalCentered", "1"}, {"gridLines", "0"}});
    add("sheetProtection", ss::emit_sheet_protection({.sheet = true, .objects = true, .format_cells = false, .sort = false}),
        {{"sheet", "1"}, {"objects", "1"}, {"formatCells", "0"}, {"sort", "0"}, {"formatRows", "1"}});
    add("sheetPr",
        ss::emit_sheet_properties({.code_name = "Blatt<1>", .tab_color = "FF00FF00",
                                   .outline_properties = mw::OutlineProperties{.summary_below = false},
                                   .page_setup_properties = mw::PageSetupProperties{.fit_to_page = true}}),
        {{"codeName", "Blatt<1>"}, {"tabColor", "FF00FF00"}, {"outlinePr.summaryBelow", "0"},
         {"pageSetUpPr.fitToPage", "1"}});
    add("sheetFormatPr", pb::emit_sheet_format_pr({.default_column_width = 9.5, .default_row_height = 20.25}),
        {{"defaultColWidth", "9.5"}, {"defaultRowHeight", "20.25"}});
    add("rowBreaks", pb::emit_row_breaks({.breaks = {{.id = 5, .max = 16383, .manual = true}}, .count = 1, .manual_break_count = 1}),
        {{"count", "1"}, {"manualBreakCount", "1"}, {"0.id", "5"}, {"0.max", "16383"}, {"0.man", "1"}});
    add("headerFooter",
        ss::emit_header_footer({.odd_header = mw::HeaderFooterSection{.left = "L <x>", .center = "Page &P"},
                                .first_footer = mw::HeaderFooterSection{.right = "R"},
                                .different_first = true}),
        {{"differentFirst", "1"}, {"oddHeader.left", "L <x>"}, {"oddHeader.center", "Page &P"}, {"firstFooter.right", "R"}});
    {
        mw::Worksheet s("S");
        s.data_validations = {{.sqref = "B1:B5 D1",
                               .validation_type = mw::DataValidationType::Decimal,
                               .op = mw::DataValidationOperator::Between,
                               .formula1 = "0.5",
                               .formula2 = "A1*2",
                               .allow_blank = true,
                               .show_error_message = true,
                               .error_style = mw::DataValidationErrorStyle::Warning,
                               .error_title = "Bad \"value\"",
                               .prompt = "a < b & c"}};
        std::string xml;
        pelkxl_writer::emit::data_validations::emit(xml, s);
        add("dataValidations", xml,
            {{"count", "1"}, {"0.type", "decimal"}, {"0.operator", "between"}, {"0.allowBlank", "1"},
             {"0.showErrorMessage", "1"}, {"0.errorStyle", "warning"}, {"0.errorTitle", "Bad \"value\""},
             {"0.prompt", "a < b & c"}, {"0.sqref", "B1:B5 D1"}, {"0.formula1", "0.5"}, {"0.formula2", "A1*2"}});
    }
    {
        mw::Worksheet s("S");
        s.conditional_formats = {
            {"A1:C3",
             {{.kind = mc::CellIs{"1", "2", mc::CellIsOperator::NotBetween}, .dxf_id = 2},
              {.kind = mc::ColorScale{{{"FFF8696B", mc::CfvoMin{}}, {"FF63BE7B", mc::CfvoPercentile{90}}}}},
              {.kind = mc::DataBar{.color = "FF638EC6", .min = mc::CfvoNumber{0.5}, .max = mc::CfvoMax{}}, .priority = 9},
              {.kind = mc::IconSet{.icon_set = "3Arrows", .values = {mc::CfvoPercent{0}, mc::CfvoPercent{33}, mc::CfvoPercent{67}},
                                   .gte = {true, false}, .show_value = false}},
              {.kind = mc::Top10{5, false, true}, .stop_if_true = true},
              {.kind = mc::ContainsText{"x&y"}}}}};
        std::string xml;
        pelkxl_writer::emit::conditional_formats::emit(xml, s);
        add("conditionalFormatting", xml,
            {{"sqref", "A1:C3"}, {"0.type", "cellIs"}, {"0.operator", "notBetween"}, {"0.dxfId", "2"}, {"0.priority", "1"},
             {"0.formula", "1|2"}, {"1.type", "colorScale"}, {"1.priority", "2"}, {"1.colors", "FFF8696B|FF63BE7B"},
             {"1.cfvo", "min:None|percentile:90.0"}, {"2.priority", "9"}, {"2.cfvo", "num:0.5|max:None"},
             {"2.color", "FF638EC6"}, {"3.iconSet.iconSet", "3Arrows"}, {"3.iconSet.showValue", "0"},
             {"3.cfvo", "percent:0.0:None|percent:33.0:False|percent:67.0:None"}, {"4.rank", "5"}, {"4.percent", "1"},
             {"4.stopIfTrue", "1"}, {"5.operator", "containsText"}, {"5.text", "x&y"}});
    }
    check_fields(dir, "setting_elements.py", cases);
}

// Split positions in the two-decimal form equal Python's decimal rounding of
// the exact binary value (ties to even).
TEST(WriterPeer, TwoDecimalSplitsMatchPythonDecimal) {
    namespace mw = pelkxl_writer::model::worksheet;
    TempDir dir;
    std::mt19937_64 rng(1500);
    std::string lines;
    auto add = [&](double v) {
        mw::Worksheet s("S");
        s.split_pane = mw::SplitPane{.x_split = v};
        std::string xml;
        ASSERT_TRUE(pelkxl_writer::emit::sheet_views::emit(xml, s));
        const auto a = xml.find("xSplit=\"");
        if (a == std::string::npos) return;  // 0 writes no split
        const auto b = xml.find('"', a + 8);
        std::uint64_t bits;
        std::memcpy(&bits, &v, 8);
        char h[17];
        for (int i = 0; i < 8; ++i) std::snprintf(h + 2 * i, 3, "%02x", unsigned((bits >> (8 * i)) & 0xFF));
        lines.append(h, 16);
        lines += ' ';
        lines += xml.substr(a + 8, b - a - 8);
        lines += '\n';
    };
    for (double v : {1500.0, 0.125, 0.375, 2.675, 1.005, -0.001, 0.005, 0.015, 0.025, 1e300, 5e-324, -2.5, 123456.785})
        add(v);
    for (int i = 0; i < 100000; ++i) {
        switch (i % 3) {
            case 0: add(double(std::int64_t(rng() % 2000001) - 1000000) / 1000); break;  // thousandths
            case 1: add(double(std::int64_t(rng() % 20001) - 10000) / 8); break;      // exact eighths: ties
            default: {
                std::uint64_t bits = rng();
                double v;
                std::memcpy(&v, &bits, 8);
                if (std::isfinite(v) && std::fabs(v) < 1e30) add(v);
            }
        }
    }
    write_file(dir.path() / "two.txt", lines);
    const auto r = python("two_decimals.py", dir.path() / "two.txt");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(" failures 0"), std::string::npos) << r.out;
}

// Table and comments parts read by openpyxl's own classes give back the
// model's values.
TEST(WriterPeer, TableAndCommentPartsParseWithOpenpyxlClasses) {
    if (!python_has("openpyxl")) GTEST_SKIP() << "/usr/bin/python3 with openpyxl is not available";
    namespace mw = pelkxl_writer::model::worksheet;
    namespace wb = pelkxl_writer::model::workbook;
    TempDir dir;
    FieldCases cases;
    mw::Table table{.name = "Sales<1>",
                    .ref = "A1:C5",
                    .columns = {{.name = "Region"},
                                {.id = 9, .name = "Q\"1\""},
                                {.name = "Total", .calculated_column_formula = mw::TableColumnFormula{.text = "[@Q1]*2", .array = true}}},
                    .totals_row = true,
                    .auto_filter = true,
                    .style_name = "TableStyleLight9",
                    .show_row_stripes = true};
    cases.emplace_back("table", pelkxl_writer::emit::tables_xml::emit(table, 2),
                       std::map<std::string, std::string>{{"id", "3"}, {"name", "Sales<1>"}, {"displayName", "Sales<1>"},
                                                          {"ref", "A1:C5"}, {"totalsRowCount", "1"}, {"autoFilter", "A1:C5"},
                                                          {"col0.id", "1"}, {"col1.id", "9"}, {"col1.name", "Q\"1\""},
                                                          {"col2.array", "True"}, {"style", "TableStyleLight9"},
                                                          {"rowStripes", "True"}});
    wb::CommentAuthors authors;
    mw::Worksheet sheet("S");
    sheet.comments["B2"] = {.text = " note & <more>", .author_id = authors.intern("Ann")};
    sheet.comments["A10"] = {.runs = std::vector<mw::CommentRun>{{"bold ", mw::CommentRunFont{.bold = true}}, {"plain", {}}},
                             .author_id = authors.intern("Bob")};
    cases.emplace_back("comments", pelkxl_writer::emit::comments_xml::emit(sheet, authors),
                       std::map<std::string, std::string>{{"authors", "Ann|Bob"}, {"c0.ref", "A10"}, {"c0.author", "1"},
                                                          {"c0.text", "bold plain"}, {"c1.ref", "B2"},
                                                          {"c1.text", " note & <more>"}});
    check_fields(dir, "side_parts.py", cases);
}

// openpyxl has no classes for these parts; its XML parser reads them element by
// element, so names, namespaces and values are checked as a reader sees them.
TEST(WriterPeer, ThreadedCommentsPersonsAndMetadataReadWithOpenpyxlParser) {
    if (!python_has("openpyxl")) GTEST_SKIP() << "/usr/bin/python3 with openpyxl is not available";
    namespace mw = pelkxl_writer::model::worksheet;
    namespace wb = pelkxl_writer::model::workbook;
    namespace cl = pelkxl_writer::model::cell;
    const std::string tc = "{http://schemas.microsoft.com/office/spreadsheetml/2018/threadedcomments}";
    TempDir dir;
    FieldCases cases;
    const std::vector<mw::ThreadedComment> thread = {
        {.id = "{A1B2}", .cell_ref = "B2", .person_id = "{P1}", .date_time = "2024-05-06T07:08:09.10",
         .text = "@Bob see <this>\nand \"that\"", .mentions = {{.person_id = "{P2}", .mention_id = "{M1}", .start_index = 0, .length = 4}}},
        {.id = "{C3D4}", .cell_ref = "B2", .person_id = "{P2}", .date_time = "2024-05-06T08:00:00.00", .text = "done & dusted",
         .parent_id = "{A1B2}", .done = true},
    };
    cases.emplace_back("elements", pelkxl_writer::emit::threaded_comments_xml::emit(thread),
                       std::map<std::string, std::string>{{"root", tc + "ThreadedComments"},
                                                          {"threadedComment.count", "2"},
                                                          {"threadedComment0.ref", "B2"},
                                                          {"threadedComment0.dT", "2024-05-06T07:08:09.10"},
                                                          {"threadedComment0.personId", "{P1}"},
                                                          {"threadedComment0.id", "{A1B2}"},
                                                          {"text0.text", "@Bob see <this>\nand \"that\""},
                                                          {"mention0.ns", tc.substr(1, tc.size() - 2)},
                                                          {"mention0.mentionpersonId", "{P2}"},
                                                          {"mention0.mentionId", "{M1}"},
                                                          {"mention0.startIndex", "0"},
                                                          {"mention0.length", "4"},
                                                          {"threadedComment1.parentId", "{A1B2}"},
                                                          {"threadedComment1.done", "1"},
                                                          {"text1.text", "done & dusted"}});
    cases.emplace_back("elements",
                       pelkxl_writer::emit::persons_xml::emit(
                           {{"Ann \"A\" <a>", "{P1}", "ann@example.com", "AD"}, {"Bob\tB\nline", "{P2}", "S::bob", "None"}}),
                       std::map<std::string, std::string>{{"root", tc + "personList"},
                                                          {"person.count", "2"},
                                                          {"person0.displayName", "Ann \"A\" <a>"},
                                                          {"person0.id", "{P1}"},
                                                          {"person0.userId", "ann@example.com"},
                                                          {"person0.providerId", "AD"},
                                                          {"person1.displayName", "Bob\tB\nline"},
                                                          {"person1.providerId", "None"}});
    wb::Workbook w;
    w.sheets.emplace_back("S");
    w.sheets[0].set_cell(3, 1, {.value = cl::Number{1}, .dynamic_array_index = 1});
    w.sheets[0].set_cell(1, 1, {.value = cl::Boolean{true}, .checkbox_index = 5});
    w.sheets[0].set_cell(2, 1, {.value = cl::Box<cl::RichValueImage>(
                                    cl::RichValueImage{.bytes = {1}, .extension = "png", .alt_text = "a\tb & c"})});
    ASSERT_TRUE(w.compact_rich_values());
    const auto c = w.compact_checkboxes();
    ASSERT_TRUE(c);
    ASSERT_TRUE(w.compact_dynamic_array_formulas(*c));
    const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    cases.emplace_back("elements", pelkxl_writer::emit::cell_image_metadata::emit(w),
                       std::map<std::string, std::string>{{"root", "{" + main + "}metadata"},
                                                          {"metadataType0.name", "XLRICHVALUE"},
                                                          {"metadataType1.name", "XLDAPR"},
                                                          {"metadataType1.cellMeta", "1"},
                                                          {"rvb0.ns", "http://schemas.microsoft.com/office/spreadsheetml/2017/richdata"},
                                                          {"rvb0.i", "0"},
                                                          {"dynamicArrayProperties.count", "2"},
                                                          {"dynamicArrayProperties0.ns",
                                                           "http://schemas.microsoft.com/office/spreadsheetml/2017/dynamicarray"},
                                                          {"dynamicArrayProperties1.fDynamic", "1"},
                                                          {"cellMetadata0.count", "2"},
                                                          {"rc.count", "3"},
                                                          {"rc0.t", "2"},
                                                          {"rc0.v", "0"},
                                                          {"rc1.t", "2"},
                                                          {"rc1.v", "1"},
                                                          {"rc2.t", "1"},
                                                          {"rc2.v", "0"},
                                                          {"valueMetadata0.count", "1"}});
    const std::string rd = "http://schemas.microsoft.com/office/spreadsheetml/2017/richdata";
    cases.emplace_back("elements", pelkxl_writer::emit::cell_image_rich_values::rich_value_data(w),
                       std::map<std::string, std::string>{{"root", "{" + rd + "}rvData"},
                                                          {"rv0.s", "0"},
                                                          {"v0.text", "0"},
                                                          {"v1.text", "5"},
                                                          {"v2.text", "a\tb & c"}});
    cases.emplace_back("elements", pelkxl_writer::emit::cell_image_rich_values::rich_value_structures(w),
                       std::map<std::string, std::string>{{"root", "{" + rd + "}rvStructures"},
                                                          {"s0.t", "_localImage"},
                                                          {"k0.n", "_rvRel:LocalImageIdentifier"},
                                                          {"k2.n", "Text"}});
    check_fields(dir, "side_parts.py", cases);
}
