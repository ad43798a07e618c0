#include <gtest/gtest.h>

#include "pelkrender_contract/budget.hpp"
#include "pelkrender_contract/engine.hpp"
#include "pelkrender_contract/request.hpp"

using namespace pelkrender_contract;
using request::Format;

TEST(Format, ParsesExactNamesOnly) {
    for (std::size_t i = 0; i < request::kFormatCount; ++i) {
        auto f = static_cast<Format>(i);
        EXPECT_EQ(request::parse(request::name(f)), f) << request::name(f);
    }
    EXPECT_EQ(request::parse("xlsb"), Format::Xlsb);
    EXPECT_EQ(request::parse("xls"), Format::Xls);
    EXPECT_EQ(request::parse("jpeg"), Format::Jpeg);
    EXPECT_EQ(request::parse("text/tab-separated-values"), Format::Tsv);
    for (const char* bad : {"jpg", "tif", "Docx", "DOCX", " pdf", ".pdf", "", "text/csv", "pdf ", "tsv\n"})
        EXPECT_FALSE(request::parse(bad).has_value()) << bad;
}

TEST(BudgetError, Texts) {
    EXPECT_EQ(budget::to_string(budget::Error::PageLimit), "page-limit: document or selection exceeds its page budget");
    EXPECT_EQ(budget::to_string(budget::Error::ImagePixelLimit),
              "image-pixel-limit: output raster page exceeds 134217728 pixels");
    EXPECT_EQ(budget::to_string(budget::Error::CellLimit),
              "cell-limit: spreadsheet exceeds its stored, layout, or formula-reference cell budget");
}

TEST(EngineError, TextCodeAndExitStatus) {
    using engine::EngineError;
    struct Row {
        EngineError e;
        const char* text;
        const char* code;
        int status;
    } rows[] = {
        {EngineError::pdf_filter_budget_exceeded(), "pdf-filter-budget-exceeded: PDF filter byte budget exceeded",
         "pdf-filter-budget-exceeded", 3},
        {EngineError::page_limit(), "page-limit: document or selection exceeds its page budget", "page-limit", 3},
        {EngineError::cell_limit(),
         "cell-limit: spreadsheet exceeds its stored, layout, or formula-reference cell budget", "cell-limit", 3},
        {EngineError::invalid_input("bad sheet"), "bad sheet", "invalid-input", 3},
        {EngineError::unsupported("no such thing"), "no such thing", "unsupported", 4},
        {EngineError::internal("broken"), "broken", "internal-error", 70},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(r.e.to_string(), r.text);
        EXPECT_EQ(r.e.code(), r.code);
        EXPECT_EQ(r.e.exit_status(), r.status);
    }
}
