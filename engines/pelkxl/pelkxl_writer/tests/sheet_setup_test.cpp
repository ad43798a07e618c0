#include <gtest/gtest.h>

#include "pelkxl_writer/emit/data_validations.hpp"
#include "pelkxl_writer/emit/drawings.hpp"
#include "pelkxl_writer/emit/sheet_views.hpp"
#include "pelkxl_writer/parse/page_breaks.hpp"
#include "pelkxl_writer/parse/sheet_setup.hpp"

namespace ws = pelkxl_writer::model::worksheet;
namespace ss = pelkxl_writer::parse::sheet_setup;
namespace pb = pelkxl_writer::parse::page_breaks;

TEST(SheetSetup, SheetProperties) {
    ws::SheetProperties empty;
    EXPECT_EQ(ss::emit_sheet_properties(empty), "<sheetPr/>");
    ws::SheetProperties code{.code_name = "Sheet1"};
    EXPECT_EQ(ss::emit_sheet_properties(code), "<sheetPr codeName=\"Sheet1\"></sheetPr>");
    ws::SheetProperties tab{.tab_color = "FF00FF00"};
    EXPECT_EQ(ss::emit_sheet_properties(tab), "<sheetPr><tabColor rgb=\"FF00FF00\"/></sheetPr>");
    ws::SheetProperties outline{.outline_properties = ws::OutlineProperties{}};
    EXPECT_EQ(ss::emit_sheet_properties(outline), "<sheetPr/>");
    ws::SheetProperties full{.code_name = "a\"b",
                             .filter_mode = true,
                             .sync_ref = "A1",
                             .transition_entry = false,
                             .tab_color = "FF0000",
                             .outline_properties = ws::OutlineProperties{.summary_below = false, .show_outline_symbols = true},
                             .page_setup_properties = ws::PageSetupProperties{.fit_to_page = true}};
    EXPECT_EQ(ss::emit_sheet_properties(full),
              "<sheetPr codeName=\"a&quot;b\" filterMode=\"1\" syncRef=\"A1\" transitionEntry=\"0\"><tabColor "
              "rgb=\"FF0000\"/><outlinePr summaryBelow=\"0\" showOutlineSymbols=\"1\"/><pageSetUpPr "
              "fitToPage=\"1\"/></sheetPr>");
}

TEST(SheetSetup, FullSheetViews) {
    struct Case {
        ws::SheetViewSettings v;
        const char* xml;
    };
    const Case cases[] = {
        {{}, ""},
        {{.view = "normal"}, ""},
        {{.view = "pageLayout"}, "<sheetViews><sheetView workbookViewId=\"0\" view=\"pageLayout\"/></sheetViews>"},
        {{.zoom_scale = 85}, "<sheetViews><sheetView workbookViewId=\"0\" zoomScale=\"85\"/></sheetViews>"},
        {{.workbook_view_id = 2, .show_grid_lines = false, .tab_selected = true, .zoom_scale_normal = 90, .color_id = 64,
          .zoom_to_fit = true, .top_left_cell = "B3"},
         "<sheetViews><sheetView workbookViewId=\"2\" showGridLines=\"0\" tabSelected=\"1\" zoomScaleNormal=\"90\" "
         "colorId=\"64\" zoomToFit=\"1\" topLeftCell=\"B3\"/></sheetViews>"},
        {{.pane = ws::PaneSettings{.x_split = 2, .y_split = 0, .top_left_cell = "C1", .active_pane = "topRight",
                                   .state = "frozen"}},
         "<sheetViews><sheetView workbookViewId=\"0\"><pane xSplit=\"2\" topLeftCell=\"C1\" activePane=\"topRight\" "
         "state=\"frozen\"/></sheetView></sheetViews>"},
        {{.pane = ws::PaneSettings{.x_split = 1500.5, .y_split = 600}},
         "<sheetViews><sheetView workbookViewId=\"0\"><pane xSplit=\"1500.5\" ySplit=\"600\" topLeftCell=\"\" "
         "activePane=\"\" state=\"\"/></sheetView></sheetViews>"},
        {{.selections = {{.pane = "bottomLeft", .active_cell = "A2", .sqref = "A2 B4:C5", .active_cell_id = 1}, {}}},
         "<sheetViews><sheetView workbookViewId=\"0\"><selection pane=\"bottomLeft\" activeCell=\"A2\" sqref=\"A2 "
         "B4:C5\" activeCellId=\"1\"/><selection/></sheetView></sheetViews>"},
    };
    for (const auto& c : cases) EXPECT_EQ(ss::emit_sheet_views(c.v), c.xml);
}

TEST(SheetSetup, MinimalSheetViewsFromPanes) {
    struct Case {
        std::optional<ws::FreezePane> freeze;
        std::optional<ws::SplitPane> split;
        const char* pane;
    };
    const Case cases[] = {
        {{}, {}, ""},
        {ws::FreezePane{.row = 2, .column = 1}, {},
         "<pane ySplit=\"1\" topLeftCell=\"A2\" activePane=\"bottomLeft\" state=\"frozen\"/>"},
        {ws::FreezePane{.row = 1, .column = 3}, {},
         "<pane xSplit=\"2\" topLeftCell=\"C1\" activePane=\"topRight\" state=\"frozen\"/>"},
        {ws::FreezePane{.row = 4, .column = 2, .top_left_cell = ws::CellPosition{10, 5}}, {},
         "<pane xSplit=\"1\" ySplit=\"3\" topLeftCell=\"E10\" activePane=\"bottomRight\" state=\"frozen\"/>"},
        {ws::FreezePane{.row = 0, .column = 1}, ws::SplitPane{.x_split = 10}, ""},
        {{}, ws::SplitPane{.x_split = 1500}, "<pane xSplit=\"1500.00\" topLeftCell=\"A1\" activePane=\"topRight\"/>"},
        {{}, ws::SplitPane{.x_split = 0.125, .y_split = 0.375, .top_left_cell = ws::CellPosition{3, 2}},
         "<pane xSplit=\"0.12\" ySplit=\"0.38\" topLeftCell=\"B3\" activePane=\"bottomRight\"/>"},
        {{}, ws::SplitPane{.y_split = 2.675}, "<pane ySplit=\"2.67\" topLeftCell=\"A1\" activePane=\"bottomLeft\"/>"},
        {{}, ws::SplitPane{}, "<pane topLeftCell=\"A1\" activePane=\"topRight\"/>"},
        {ws::FreezePane{.row = 1048576, .column = 16384}, {},
         "<pane xSplit=\"16383\" ySplit=\"1048575\" topLeftCell=\"XFD1048576\" activePane=\"bottomRight\" "
         "state=\"frozen\"/>"},
    };
    for (const auto& c : cases) {
        ws::Worksheet s("S");
        s.freeze_pane = c.freeze;
        s.split_pane = c.split;
        std::string out = "x";
        ASSERT_TRUE(pelkxl_writer::emit::sheet_views::emit(out, s));
        EXPECT_EQ(out, std::string("x<sheetViews><sheetView workbookViewId=\"0\">") + c.pane +
                           "</sheetView></sheetViews>");
    }
}

TEST(SheetSetup, PanesOutsideTheSheetAreErrors) {
    struct Case {
        std::optional<ws::FreezePane> freeze;
        std::optional<ws::SplitPane> split;
        const char* message;
    };
    const Case cases[] = {
        {ws::FreezePane{.row = 1048577, .column = 1}, {}, "row out of range: 1048577 (expected 1..=1048576)"},
        {ws::FreezePane{.row = 1, .column = 4294967295u}, {}, "column out of range: 4294967295 (expected 1..=16384)"},
        {ws::FreezePane{.row = 2, .column = 2, .top_left_cell = ws::CellPosition{0, 1}}, {},
         "row out of range: 0 (expected 1..=1048576)"},
        {{}, ws::SplitPane{.x_split = 5, .top_left_cell = ws::CellPosition{1, 16385}},
         "column out of range: 16385 (expected 1..=16384)"},
    };
    for (const auto& c : cases) {
        ws::Worksheet s("S");
        s.freeze_pane = c.freeze;
        s.split_pane = c.split;
        std::string out = "x";
        auto r = pelkxl_writer::emit::sheet_views::emit(out, s);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message, c.message);
        EXPECT_EQ(out, "x");
    }
}

TEST(SheetSetup, SheetFormatProtectionPrintOptionsMargins) {
    EXPECT_EQ(pb::emit_sheet_format_pr({}), "");
    EXPECT_EQ(pb::emit_sheet_format_pr({.default_row_height = 20.25}), "<sheetFormatPr defaultRowHeight=\"20.25\"/>");
    EXPECT_EQ(pb::emit_sheet_format_pr({.base_column_width = 10, .default_column_width = 8.43, .zero_height = true,
                                        .outline_level_row = 2, .outline_level_column = 1}),
              "<sheetFormatPr baseColWidth=\"10\" defaultColWidth=\"8.43\" defaultRowHeight=\"15\" zeroHeight=\"1\" "
              "outlineLevelRow=\"2\" outlineLevelCol=\"1\"/>");

    EXPECT_EQ(ss::emit_sheet_protection({.objects = true}), "");
    EXPECT_EQ(ss::emit_sheet_protection({.sheet = true}), "<sheetProtection sheet=\"1\"/>");
    EXPECT_EQ(ss::emit_sheet_protection({.sheet = true, .format_cells = false}),
              "<sheetProtection sheet=\"1\" formatCells=\"0\"/>");
    EXPECT_EQ(ss::emit_sheet_protection({.password = ""}), "<sheetProtection/>");
    EXPECT_EQ(ss::emit_sheet_protection({.algorithm_name = "SHA-512", .hash_value = "h", .salt_value = "s",
                                         .password = "CC23", .spin_count = 100000, .sheet = true, .objects = true,
                                         .scenarios = true, .insert_rows = false, .delete_rows = false,
                                         .select_locked_cells = true, .sort = false, .auto_filter = false,
                                         .pivot_tables = false, .select_unlocked_cells = true}),
              "<sheetProtection algorithmName=\"SHA-512\" hashValue=\"h\" saltValue=\"s\" spinCount=\"100000\" "
              "password=\"CC23\" sheet=\"1\" objects=\"1\" scenarios=\"1\" insertRows=\"0\" deleteRows=\"0\" "
              "selectLockedCells=\"1\" sort=\"0\" autoFilter=\"0\" pivotTables=\"0\" selectUnlockedCells=\"1\"/>");

    EXPECT_EQ(ss::emit_print_options({}), "");
    EXPECT_EQ(ss::emit_print_options({.horizontal_centered = true, .grid_lines = false}),
              "<printOptions horizontalCentered=\"1\" gridLines=\"0\"/>");

    EXPECT_EQ(ss::emit_page_margins({}), "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" "
                                         "header=\"0.3\" footer=\"0.3\"/>");
    EXPECT_EQ(ss::emit_page_margins({.left = 1, .right = 1}),
              "<pageMargins left=\"1\" right=\"1\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/>");
}

TEST(SheetSetup, PageSetupHeaderFooterBreaks) {
    EXPECT_EQ(ss::emit_page_setup({}), "");
    EXPECT_EQ(ss::emit_page_setup({.paper_size = 9, .scale = 80, .fit_to_height = 0, .copies = 2,
                                   .orientation = "landscape", .cell_comments = "atEnd", .errors = "blank",
                                   .black_and_white = true, .use_first_page_number = false}),
              "<pageSetup paperSize=\"9\" scale=\"80\" fitToHeight=\"0\" orientation=\"landscape\" "
              "blackAndWhite=\"1\" cellComments=\"atEnd\" useFirstPageNumber=\"0\" errors=\"blank\" copies=\"2\"/>");

    EXPECT_EQ(ss::emit_header_footer({}), "");
    EXPECT_EQ(ss::emit_header_footer({.odd_header = ws::HeaderFooterSection{}}), "");
    EXPECT_EQ(ss::emit_header_footer({.different_first = true}), "<headerFooter differentFirst=\"1\"/>");
    EXPECT_EQ(ss::emit_header_footer({.scale_with_document = false, .align_with_margins = false}),
              "<headerFooter scaleWithDoc=\"0\" alignWithMargins=\"0\"/>");
    EXPECT_EQ(ss::emit_header_footer({.odd_header = ws::HeaderFooterSection{.center = "Page &P of &N"}}),
              "<headerFooter><oddHeader>&amp;CPage &amp;P of &amp;N</oddHeader></headerFooter>");
    EXPECT_EQ(ss::emit_header_footer({.odd_footer = ws::HeaderFooterSection{.left = "<b>", .right = "x\r\x01y"},
                                      .first_header = ws::HeaderFooterSection{.left = ""},
                                      .different_odd_even = true}),
              "<headerFooter differentOddEven=\"1\"><oddFooter>&amp;L&lt;b&gt;&amp;Rx&#13;_x0001_y</oddFooter>"
              "<firstHeader>&amp;L</firstHeader></headerFooter>");

    EXPECT_EQ(pb::emit_row_breaks({.count = 4}), "");
    EXPECT_EQ(pb::emit_row_breaks({.breaks = {{.id = 5, .manual = true}}, .count = 1, .manual_break_count = 1}),
              "<rowBreaks count=\"1\" manualBreakCount=\"1\"><brk id=\"5\" man=\"1\"/></rowBreaks>");
    EXPECT_EQ(pb::emit_col_breaks({.breaks = {{.id = 16384, .min = 0, .max = 1048575, .pivot_table = true}, {.id = 0}},
                                   .count = 7,
                                   .manual_break_count = 0}),
              "<colBreaks count=\"7\" manualBreakCount=\"0\"><brk id=\"16384\" min=\"0\" max=\"1048575\" man=\"0\" "
              "pt=\"1\"/><brk id=\"0\" man=\"0\"/></colBreaks>");
}

TEST(DataValidations, Elements) {
    ws::Worksheet s("S");
    std::string out;
    pelkxl_writer::emit::data_validations::emit(out, s);
    EXPECT_EQ(out, "");
    s.data_validations = {{.sqref = "   "}, {.sqref = ""}};
    pelkxl_writer::emit::data_validations::emit(out, s);
    EXPECT_EQ(out, "");

    s.data_validations = {
        {.sqref = " \t"},
        {.sqref = "A1"},
        {.sqref = "B1:B5",
         .validation_type = ws::DataValidationType::List,
         .op = ws::DataValidationOperator::Equal,
         .formula1 = "\"a,b\"",
         .formula2 = "ignored",
         .allow_blank = true,
         .show_drop_down = true,
         .show_input_message = true,
         .show_error_message = true,
         .error_style = ws::DataValidationErrorStyle::Warning,
         .ime_mode = "hiragana",
         .error_title = "T<&>\"'",
         .error = "E",
         .prompt_title = "PT",
         .prompt = "P"},
        {.sqref = "C1 D2",
         .validation_type = ws::DataValidationType::Whole,
         .op = ws::DataValidationOperator::NotBetween,
         .formula1 = "1",
         .formula2 = "A1<B1",
         .error_style = ws::DataValidationErrorStyle::Information},
        {.sqref = "E1", .validation_type = ws::DataValidationType::Custom, .formula1 = "SEQUENCE(2)>1"},
    };
    s.data_validations_disable_prompts = false;
    s.data_validations_x_window = -5;
    s.data_validations_y_window = 7;
    pelkxl_writer::emit::data_validations::emit(out, s);
    EXPECT_EQ(out,
              "<dataValidations disablePrompts=\"0\" xWindow=\"-5\" yWindow=\"7\" count=\"4\">"
              "<dataValidation operator=\"between\" sqref=\"A1\"></dataValidation>"
              "<dataValidation type=\"list\" operator=\"equal\" allowBlank=\"1\" showDropDown=\"1\" "
              "showInputMessage=\"1\" showErrorMessage=\"1\" errorStyle=\"warning\" imeMode=\"hiragana\" "
              "errorTitle=\"T&lt;&amp;&gt;&quot;&apos;\" error=\"E\" promptTitle=\"PT\" prompt=\"P\" sqref=\"B1:B5\">"
              "<formula1>\"a,b\"</formula1></dataValidation>"
              "<dataValidation type=\"whole\" operator=\"notBetween\" errorStyle=\"information\" sqref=\"C1 D2\">"
              "<formula1>1</formula1><formula2>A1&lt;B1</formula2></dataValidation>"
              "<dataValidation type=\"custom\" operator=\"between\" sqref=\"E1\">"
              "<formula1>_xlfn.SEQUENCE(2)&gt;1</formula1></dataValidation>"
              "</dataValidations>");
}
