// Failures, their codes and exit statuses, and what a receipt calls them.
#include <gtest/gtest.h>

#include "pelk/exec.hpp"

using namespace pelk::exec;
using pelkrender_contract::engine::EngineError;

TEST(Failure, FromEngineErrors) {
    struct Case {
        EngineError error;
        std::string_view code;
        std::uint8_t status;
        std::string message;
        std::uint8_t engine_text;
    };
    const Case cases[] = {
        {EngineError::pdf_filter_budget_exceeded(), "pdf-filter-budget-exceeded", 3,
         "pdf-filter-budget-exceeded: PDF filter byte budget exceeded", 0},
        {EngineError::page_limit(), "page-limit", 3, "page-limit: document or selection exceeds its page budget", 0},
        {EngineError::cell_limit(), "cell-limit", 3,
         "cell-limit: spreadsheet exceeds its stored, layout, or formula-reference cell budget", 0},
        {EngineError::invalid_input("bad zip"), "invalid-input", 3, "bad zip", 1},
        {EngineError::unsupported("no charts"), "unsupported", 4, "no charts", 1},
        {EngineError::internal("stack"), "internal-error", 70, "stack", 1},
    };
    for (const Case& c : cases) {
        Failure f = Failure::from_engine(c.error);
        EXPECT_EQ(f.code, c.code);
        EXPECT_EQ(f.status, c.status) << c.code;
        EXPECT_EQ(f.message, c.message);
        EXPECT_EQ(f.engine_text, c.engine_text) << c.code;
        EXPECT_FALSE(f.argument.has_value());
        EXPECT_FALSE(f.path.has_value());
    }
}

TEST(Failure, FromUsageErrors) {
    Failure f = Failure::usage({"options.dpi must be a number in (0, 2400]", "options.dpi"});
    EXPECT_EQ(f, (Failure{"options.dpi must be a number in (0, 2400]", "options.dpi", std::nullopt, "usage", 0, 2}));
    Failure whole = Failure::usage({"request must be an object", ""});
    EXPECT_FALSE(whole.argument.has_value());
    EXPECT_EQ(whole.status, status::kUsage);
}

TEST(Failure, ReceiptNamesOfStatuses) {
    struct Case {
        std::uint8_t status;
        std::string_view receipt_status, execution, agent;
    };
    const Case cases[] = {
        {0, "succeeded", "ok", "ok"},         {1, "partial", "partial", "partial"},
        {2, "failed", "usage", "usage"},      {3, "failed", "input", "input"},
        {4, "failed", "unsupported", "unsupported"}, {5, "failed", "output", "output"},
        {6, "failed", "timeout", "timeout"},  {7, "failed", "internal", "invariant"},
        {70, "failed", "internal", "internal"}, {99, "failed", "internal", "internal"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(receipt_status(c.status), c.receipt_status) << int(c.status);
        EXPECT_EQ(receipt_category(c.status, false), c.execution) << int(c.status);
        EXPECT_EQ(receipt_category(c.status, true), c.agent) << int(c.status);
    }
}
