// Random models with markup, control characters and extreme numbers through
// every setting, validation and conditional-format writer: the output is
// well-formed XML without a character XML 1.0 forbids.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <limits>
#include <random>

#include "pelkxl_writer/emit/conditional_formats.hpp"
#include "pelkxl_writer/emit/data_validations.hpp"
#include "pelkxl_writer/emit/sheet_views.hpp"
#include "pelkxl_writer/parse/page_breaks.hpp"
#include "pelkxl_writer/parse/sheet_setup.hpp"

namespace mw = pelkxl_writer::model::worksheet;
namespace mc = pelkxl_writer::model::conditional;

namespace {

struct Gen {
    std::mt19937_64 rng;
    std::string text() {
        static const char* pieces[] = {"a", "<", ">", "&", "\"", "'", "\x01", "\x1F", "\r", "\n", "\t", "_x0041_",
                                       "\xC3\xA9", "\xEF\xBF\xBE", "]]>", "&amp;", " "};
        std::string s;
        for (int i = 0, n = int(rng() % 6); i < n; ++i) s += pieces[rng() % std::size(pieces)];
        return s;
    }
    std::optional<std::string> opt() { return rng() % 2 ? std::optional(text()) : std::nullopt; }
    std::optional<bool> flag() { return rng() % 3 == 0 ? std::nullopt : std::optional(bool(rng() % 2)); }
    double number() {
        static const double values[] = {0, -0.0, 1e300, -1e-300, 0.125, 1e15, 123.456,
                                        std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()};
        return values[rng() % std::size(values)];
    }
    std::uint32_t u32() { return rng() % 2 ? std::uint32_t(rng()) : std::uint32_t(rng() % 3); }
    mc::Cfvo cfvo() {
        switch (rng() % 8) {
            case 0: return mc::CfvoMin{};
            case 1: return mc::CfvoMax{};
            case 2: return mc::CfvoAutoMin{};
            case 3: return mc::CfvoAutoMax{};
            case 4: return mc::CfvoNumber{number()};
            case 5: return mc::CfvoPercent{number()};
            case 6: return mc::CfvoPercentile{number()};
            default: return mc::CfvoFormula{text()};
        }
    }
    mc::ConditionalRule rule() {
        mc::ConditionalRule r;
        switch (rng() % 8) {
            case 0: r.kind = mc::CellIs{text(), opt(), mc::CellIsOperator(rng() % 8)}; break;
            case 1: r.kind = mc::Generic{"t" + text(), {{"a", text()}}, {text()}}; break;
            case 2: r.kind = mc::ColorScale{{{text(), cfvo()}, {text(), cfvo()}}}; break;
            case 3: r.kind = mc::DataBar{.color = text(), .min = cfvo(), .max = cfvo(), .border_color = opt()}; break;
            case 4: {
                mc::IconSet i{.icon_set = text(), .values = {cfvo(), cfvo()}, .gte = {bool(rng() % 2)}};
                if (rng() % 2) i.custom_icons = std::vector<mc::CustomIcon>{{text(), u32()}};
                r.kind = i;
                break;
            }
            case 5: r.kind = mc::ContainsText{text()}; break;
            case 6: r.kind = mc::Top10{u32(), bool(rng() % 2), bool(rng() % 2)}; break;
            default: r.kind = mc::Expression{text()};
        }
        if (rng() % 2) r.dxf_id = u32();
        if (rng() % 2) r.priority = u32();
        r.stop_if_true = rng() % 2;
        return r;
    }
};

void expect_well_formed(const std::string& fragment) {
    for (unsigned char ch : fragment) ASSERT_TRUE(ch >= 0x20 || ch == '\t' || ch == '\n' || ch == '\r') << fragment;
    ASSERT_EQ(fragment.find("\xEF\xBF\xBE"), std::string::npos) << fragment;
    const std::string doc = "<r xmlns:x14=\"urn:x14\" xmlns:xm=\"urn:xm\">" + fragment + "</r>";
    pugi::xml_document d;
    const auto result = d.load_string(doc.c_str());
    ASSERT_TRUE(result) << result.description() << "\n" << fragment;
}

}  // namespace

TEST(SheetSetupBadInput, RandomModelsGiveWellFormedElements) {
    Gen g{std::mt19937_64(65)};
    for (int iter = 0; iter < 300; ++iter) {
        mw::Worksheet s(g.text());
        for (int f = 0, n = int(g.rng() % 4); f < n; ++f) {
            mc::ConditionalFormat format{g.text(), {}};
            for (int r = 0, m = int(g.rng() % 4); r < m; ++r) format.rules.push_back(g.rule());
            s.conditional_formats.push_back(format);
        }
        for (int v = 0, n = int(g.rng() % 3); v < n; ++v)
            s.data_validations.push_back({.sqref = g.text() + "A1", .validation_type = mw::DataValidationType(g.rng() % 8),
                                          .op = mw::DataValidationOperator(g.rng() % 8), .formula1 = g.opt(),
                                          .formula2 = g.opt(), .ime_mode = g.opt(), .error_title = g.opt(),
                                          .error = g.opt(), .prompt_title = g.opt(), .prompt = g.opt()});
        std::string out;
        pelkxl_writer::emit::conditional_formats::emit(out, s);
        pelkxl_writer::emit::conditional_formats::emit_x14_extension(out, s);
        pelkxl_writer::emit::data_validations::emit(out, s);
        namespace ss = pelkxl_writer::parse::sheet_setup;
        namespace pb = pelkxl_writer::parse::page_breaks;
        out += ss::emit_sheet_properties({.code_name = g.opt(), .sync_ref = g.opt(), .tab_color = g.opt()});
        out += ss::emit_sheet_views({.view = g.opt(), .top_left_cell = g.opt(),
                                     .pane = mw::PaneSettings{g.number(), g.number(), g.text(), g.text(), g.text()},
                                     .selections = {{.pane = g.opt(), .active_cell = g.opt(), .sqref = g.opt()}}});
        out += ss::emit_sheet_protection({.algorithm_name = g.opt(), .hash_value = g.opt(), .password = g.opt(), .sheet = true});
        out += ss::emit_page_margins({.left = g.number(), .right = g.number()});
        out += ss::emit_page_setup({.paper_size = g.u32(), .orientation = g.opt(), .errors = g.opt()});
        out += ss::emit_header_footer({.odd_header = mw::HeaderFooterSection{g.opt(), g.opt(), g.opt()},
                                       .even_footer = mw::HeaderFooterSection{g.opt(), g.opt(), g.opt()}});
        out += pb::emit_sheet_format_pr({.default_column_width = g.number(), .default_row_height = g.number()});
        out += pb::emit_row_breaks({.breaks = {{.id = g.u32(), .min = g.u32(), .max = g.u32()}}, .count = g.u32()});
        s.split_pane = mw::SplitPane{g.number(), g.number(), {}};
        ASSERT_TRUE(pelkxl_writer::emit::sheet_views::emit(out, s));
        expect_well_formed(out);
    }
}

TEST(SheetSetupBadInput, HugeRuleLists) {
    mw::Worksheet s("Sheet1");
    mc::ConditionalFormat format{"A1:XFD1048576", {}};
    for (int i = 0; i < 20000; ++i)
        format.rules.push_back({.kind = mc::DataBar{.color = "FF000000", .min = mc::CfvoAutoMin{}, .max = mc::CfvoMax{}}});
    s.conditional_formats.push_back(std::move(format));
    std::string out, ext;
    pelkxl_writer::emit::conditional_formats::emit(out, s);
    pelkxl_writer::emit::conditional_formats::emit_x14_extension(ext, s);
    EXPECT_NE(out.find("priority=\"20000\""), std::string::npos);
    EXPECT_NE(ext.find("{4104C363-91AB-4281-800B-000000004E1F}"), std::string::npos);  // rule 19,999
    expect_well_formed(out + ext);
}
