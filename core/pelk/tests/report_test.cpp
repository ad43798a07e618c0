// Error records, omission lists, output summaries and the items of session results.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "pelk/report.hpp"
#include "pelkrender_agent/digest.hpp"

using namespace pelk::exec;
using namespace pelk::exec::report;
using pelkrender_adapters::engine::FontSubstitution;
using pelkrender_adapters::engine::Record;
using pelkrender_adapters::engine::Severity;
using pelkrender_agent::digest::canonical_json;

TEST(Report, ErrorRecords) {
    const std::vector<ErrorMessage> errors = {
        {"usage", "options.dpi must be a number in (0, 2400]", "options.dpi", std::nullopt},
        {"invalid-input", "bad \"zip\"", std::nullopt, "/in/a.docx"},
    };
    EXPECT_EQ(canonical_json(errors_json(errors)),
              R"([{"argument":"options.dpi","code":"usage","message":"options.dpi must be a number in (0, 2400]"},)"
              R"({"code":"invalid-input","message":"bad \"zip\"","path":"/in/a.docx"}])");
    EXPECT_EQ(debug_text(errors),
              R"([ErrorMessage { code: "usage", message: "options.dpi must be a number in (0, 2400]", argument: "options.dpi", path: none }, )"
              R"(ErrorMessage { code: "invalid-input", message: "bad \"zip\"", argument: none, path: "/in/a.docx" }])");
    const Failure failures[] = {Failure::from_engine(pelkrender_contract::engine::EngineError::page_limit())};
    EXPECT_EQ(canonical_json(errors_json(failures)),
              R"([{"code":"page-limit","message":"page-limit: document or selection exceeds its page budget"}])");
    EXPECT_EQ(canonical_json(errors_json(std::span<const ErrorMessage>())), "[]");
}

TEST(Report, OmissionList) {
    const Record records[] = {
        {"word/document.xml#p3", "font_substitution", "Calibri replaced", 2, Severity::Info},
        {"slide1", "effect", "glow dropped", std::nullopt, Severity::Error},
    };
    EXPECT_EQ(canonical_json(omissions_json(records)),
              R"([{"kind":"font_substitution","locator":"word/document.xml#p3","page":2,"reason":"Calibri replaced",)"
              R"("severity":"info"},{"kind":"effect","locator":"slide1","reason":"glow dropped","severity":"error"}])");
    EXPECT_EQ(omissions_json(records)[1].size(), 4u);
}

TEST(Report, OutputSummaries) {
    const Record omissions[] = {
        {"a", "k", "r", std::nullopt, Severity::Error},
        {"b", "k", "r", 1, Severity::Warning},
        {"c", "k", "r", std::nullopt, Severity::Error},
    };
    const Record approximations[] = {{"d", "k", "r", std::nullopt, Severity::Info}};
    const FontSubstitution subs[] = {{2, "Aptos", "Carlito", "metric"}, {std::nullopt, "X", "Y", "z"}};
    OutputSummary s = summarize("/out", "page-1.png", false, omissions, approximations, subs);
    EXPECT_EQ(s, (OutputSummary{"/out/page-1.png", 3, 2, 1, 2}));
    EXPECT_EQ(summarize("/out", "page-1.png", true, omissions, {}, {}).path, "-");
    EXPECT_EQ(summarize("/o\xff", "p.png", false, {}, {}, {}).path, "/o\xEF\xBF\xBD/p.png");
    EXPECT_EQ(canonical_json(summary_json(s)),
              R"({"approximated":1,"font_substitutions":2,"omitted":3,"omitted_errors":2,"path":"/out/page-1.png"})");
}

TEST(Report, SessionResultItems) {
    auto summary = [](const char* text) { return read_summary_item(nlohmann::json::parse(text)); };
    EXPECT_EQ(summary(R"({"path":"-","omitted":0,"omitted_errors":0,"approximated":3,"font_substitutions":1,"x":1})"),
              (OutputSummary{"-", 0, 0, 3, 1}));
    for (const char* bad : {R"({"path":"-","omitted":0,"omitted_errors":0,"approximated":1.5,"font_substitutions":1})",
                            R"({"path":"-","omitted":0,"omitted_errors":0,"approximated":-1,"font_substitutions":1})",
                            R"({"path":"-","omitted":0,"omitted_errors":0,"font_substitutions":1})",
                            R"({"path":1,"omitted":0,"omitted_errors":0,"approximated":0,"font_substitutions":1})",
                            R"([])"})
        EXPECT_FALSE(summary(bad).has_value()) << bad;

    auto error = [](const char* text) { return read_error_item(nlohmann::json::parse(text)); };
    EXPECT_EQ(error(R"({"code":"usage","message":"m","argument":null,"path":"/p"})"),
              (ErrorMessage{"usage", "m", std::nullopt, "/p"}));
    EXPECT_EQ(error(R"({"code":"usage","message":"m","argument":3})"), (ErrorMessage{"usage", "m", std::nullopt, std::nullopt}));
    for (const char* bad : {R"({"code":"usage"})", R"({"code":1,"message":"m"})", R"("x")"})
        EXPECT_FALSE(error(bad).has_value()) << bad;
    const Failure f = malformed_result();
    EXPECT_EQ(f.message, "the session worker sent a malformed result");
    EXPECT_EQ(f.code, "internal-error");
    EXPECT_EQ(f.status, 70);
}
