#include <gtest/gtest.h>

#include "pelkrender_agent/omml.hpp"
#include "pelkrender_agent/op_error.hpp"

using pelkrender_agent::OpError;
using pelkrender_contract::engine::EngineError;

TEST(OpError, DirectConstructors) {
    auto k = OpError::kind("options.ops[].pin is not allowed here");
    EXPECT_EQ(k.code, std::string_view("op-kind-mismatch"));
    EXPECT_EQ(k.class_, 2);
    EXPECT_FALSE(k.member.has_value());
    EXPECT_EQ(k.message, "options.ops[].pin is not allowed here");

    auto u = OpError::usage("usage", "options.ops[].number_format must be a string", "options.ops[].number_format");
    EXPECT_EQ(u.code, std::string_view("usage"));
    EXPECT_EQ(u.class_, 2);
    EXPECT_EQ(u.member, "options.ops[].number_format");

    auto f = OpError::usage("formula-invalid", "", "");
    EXPECT_EQ(f.class_, 2);
    EXPECT_EQ(f.member, "");  // empty strings are kept, not dropped
    EXPECT_EQ(f.message, "");

    auto i = OpError::internal("index out of step");
    EXPECT_EQ(i.code, std::string_view("internal-error"));
    EXPECT_EQ(i.class_, 70);
    EXPECT_FALSE(i.member.has_value());
}

TEST(OpError, EngineBridge) {
    struct Row {
        EngineError e;
        const char* message;
        const char* code;
        int cls;
    } rows[] = {
        {EngineError::pdf_filter_budget_exceeded(), "pdf-filter-budget-exceeded: PDF filter byte budget exceeded",
         "pdf-filter-budget-exceeded", 3},
        {EngineError::page_limit(), "page-limit: document or selection exceeds its page budget", "page-limit", 3},
        {EngineError::cell_limit(),
         "cell-limit: spreadsheet exceeds its stored, layout, or formula-reference cell budget", "cell-limit", 3},
        {EngineError::invalid_input("xl/workbook.xml: malformed XML (unexpected end)"),
         "xl/workbook.xml: malformed XML (unexpected end)", "invalid-input", 3},
        {EngineError::unsupported("encrypted package"), "encrypted package", "unsupported", 4},
        {EngineError::internal("store out of step"), "store out of step", "internal-error", 70},
    };
    for (auto& r : rows) {
        OpError o = OpError::engine(r.e);
        EXPECT_EQ(o.message, r.message);
        EXPECT_EQ(o.code, std::string_view(r.code));
        EXPECT_EQ(o.class_, r.cls);
        EXPECT_FALSE(o.member.has_value());
    }
}

TEST(MathError, IntoOpKeepsItsCode) {
    pelkrender_agent::omml::MathError m{"unbalanced braces", "latex-invalid"};
    OpError o = std::move(m).into_op("omml");
    EXPECT_EQ(o.code, std::string_view("latex-invalid"));
    EXPECT_EQ(o.class_, 2);
    EXPECT_EQ(o.member, "omml");
    EXPECT_EQ(o.message, "unbalanced braces");
}
