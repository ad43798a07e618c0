// Receipts of agent verb runs.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <regex>

#include "pelk/receipt.hpp"
#include "pelkrender_agent/digest.hpp"
#include "test_util.hpp"

using namespace pelk::agent_api;
using pelkrender_agent::digest::canonical_json;

namespace {

pelk::exec::ProcessState process(std::map<std::string, std::string> vars) {
    return {[vars](const char* name) -> std::optional<std::string> {
                auto it = vars.find(name);
                if (it == vars.end()) return std::nullopt;
                return it->second;
            },
            [] { return std::int64_t{1767268800}; }};
}

std::string without_build(std::string text) {
    const auto core = pelk::identity::core();
    text = std::regex_replace(text, std::regex(core.commit), "<commit>");
    return std::regex_replace(text, std::regex("\"version\":\"" + core.version + "\""), "\"version\":\"<v>\"");
}

pelk::request::Request observe() {
    auto r = pelk_test::read(pelk_test::doc("observe", R"({"visual":true})", R"([{"path":"a.docx"}])",
                                            R"("determinism":{"clock":{"instant":"2026-01-01T00:00:00Z","timezone":"UTC"}})"));
    EXPECT_TRUE(r.has_value());
    return *r;
}

// A run whose clocks stand still at its start plus `ms`.
RunRecord run_of(const RunRecord& opened, double ms) {
    RunRecord run = opened;
    const auto now = run.start + std::chrono::microseconds(static_cast<long long>(ms * 1000));
    run.monotonic_now = [now] { return now; };
    run.wall_now = [] { return std::int64_t{1767268802}; };
    run.steps = {{"request-identity", 0.25}, {"build-view", 10.5}};
    return run;
}

}  // namespace

TEST(AgentReceipt, OpenRun) {
    const Invocation shim{{"soffice", "--x"}, "soffice", "form-1", Surface::Shim};
    RunRecord plain = open_run(observe(), shim, false, process({{"LANG", "fr_FR.UTF-8"}}));
    EXPECT_EQ(plain.request_identity, pelk::request::request_identity(plain.request));
    EXPECT_EQ(plain.environment.locale, "fr-FR");  // the shim surface consults the environment
    EXPECT_EQ(plain.environment.clock_source, pelk::exec::ClockSource::Request);
    EXPECT_EQ(plain.started_at, 1767268800);
    ASSERT_EQ(plain.engines.size(), 1u);
    EXPECT_EQ(plain.engines[0].name, "pelk");
    ASSERT_EQ(plain.steps.size(), 1u);
    EXPECT_EQ(plain.steps[0].name, "request-identity");
    EXPECT_FALSE(plain.spans.has_value());

    const Invocation cli = redact_password_args(std::vector<std::string>{"pelk"});
    RunRecord traced = open_run(observe(), cli, true, process({{"PELK_PIPELINE_PHASES", "/tmp/phases.jsonl"}, {"LANG", "fr_FR"}}));
    EXPECT_EQ(traced.environment.locale, "en-US");  // the command line does not
    ASSERT_TRUE(traced.spans.has_value());
    ASSERT_EQ(traced.spans->size(), 1u);
    EXPECT_EQ((*traced.spans)[0].category, 10);
    EXPECT_EQ(traced.pipeline_file, std::filesystem::path("/tmp/phases.jsonl"));
    EXPECT_TRUE(traced.in_memory);
    EXPECT_FALSE(open_run(observe(), cli, false, process({{"PELK_PIPELINE_PHASES", ""}})).spans.has_value());
}

TEST(AgentReceipt, GoldenAndInvariantCategory) {
    const Invocation cli = redact_password_args(std::vector<std::string>{"pelk", "observe"});
    RunRecord run = run_of(open_run(observe(), cli, false, process({})), 1500);
    run.request_identity = "sha256:aa";
    run.inputs = {{"a.docx", pelk::request::Format::Docx, std::string(64, 'e'), 1234}};
    run.session = SessionState{"s-1", 4, std::string(64, 'f'), 2, 0};
    AgentReceipt r = receipt_json(run, 0, nlohmann::json::array({{{"path", "out/a.view.json"}}}), "view", {{"pages", 1}}, {});
    EXPECT_EQ(without_build(canonical_json(r.receipt)),
              R"({"contract_version":"v1","determinism":{"clock":{"instant":"2026-01-01T00:00:00Z","timezone":"UTC"},)"
              R"("clock_source":"request","font_dirs":[],"locale":"en-US","random_seed":0,"system_fonts":false},)"
              R"("document_kind":"receipt","engines":[{"commit":"<commit>","name":"pelk","version":"<v>"}],"errors":[],)"
              R"("exit":{"category":"ok","code":0},"inputs":[{"bytes":1234,"format":"docx","path":"a.docx",)"
              R"("sha256":"eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee"}],)"
              R"("invocation":{"argv":["pelk","observe"],"surface":"cli"},"outputs":[{"path":"out/a.view.json"}],)"
              R"("recorded_at":"2026-01-01T12:00:02Z","render_report":null,"request_identity":"sha256:aa",)"
              R"("session":{"id":"s-1","redo_depth":0,"revision":4,"revision_sha256":"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",)"
              R"("state":"open","undo_depth":2},"status":"succeeded","timings":{"finished_at":"2026-01-01T12:00:02Z",)"
              R"("phases":[{"ms":0.25,"name":"request-identity"},{"ms":10.5,"name":"build-view"}],)"
              R"("started_at":"2026-01-01T12:00:00Z","wall_ms":1500.0},"verb":"observe","view":{"pages":1},"warnings":[]})");

    const pelk::exec::report::ErrorMessage broken{"invariant-failed", "no text overflow", std::nullopt, std::nullopt};
    AgentReceipt seven = receipt_json(run, 7, nlohmann::json::array(), "", nullptr, std::span(&broken, 1));
    EXPECT_EQ(canonical_json(seven.receipt["exit"]), R"({"category":"invariant","code":7})");
    EXPECT_EQ(seven.receipt["status"], "failed");
    EXPECT_EQ(seven.exit_code, 7);
    EXPECT_FALSE(seven.receipt.contains(""));
}

TEST(AgentReceipt, FailureReceipt) {
    RunRecord run = run_of(open_run(observe(), Invocation{}, false, process({})), 3);
    AgentReceipt r = failure_receipt(run, pelkrender_agent::OpError::usage("op-kind-mismatch", "operation 1: bad", "options.ops[].kind"));
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(canonical_json(r.receipt["errors"]),
              R"([{"argument":"options.ops[].kind","code":"op-kind-mismatch","message":"operation 1: bad"}])");
    EXPECT_EQ(canonical_json(r.receipt["exit"]), R"({"category":"usage","code":2})");
    EXPECT_EQ(r.receipt["outputs"], nlohmann::json::array());
    EXPECT_EQ(r.errors.size(), 1u);
}
