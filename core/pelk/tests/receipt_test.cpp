// Receipts of executed requests.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "pelk/receipt.hpp"
#include "pelkrender_agent/digest.hpp"
#include "test_util.hpp"

using namespace pelk::exec;
using namespace pelk::exec::report;
using pelk::agent_api::Invocation;
using pelk::agent_api::Surface;
using pelk::exec::input::LoadedInput;
using pelk::request::Format;
using pelkrender_agent::digest::canonical_json;

namespace {

// A run that started at 2026-01-01T12:00:00Z and is `wall_ms` old when the receipt is built.
RunTiming timing_of(double wall_ms) {
    RunTiming t;
    t.started_at = 1767268800;
    t.start = MonotonicClock::time_point(std::chrono::seconds(100));
    const auto now = t.start + std::chrono::microseconds(static_cast<long long>(wall_ms * 1000));
    t.monotonic_now = [now] { return now; };
    t.wall_now = [] { return std::int64_t{1767268805}; };
    return t;
}

Environment environment() {
    pelk::request::Determinism d;
    d.clock = pelk::request::Clock{"2026-01-01T00:00:00Z", "UTC"};
    d.random_seed = 7;
    const ProcessState none{[](const char*) -> std::optional<std::string> { return std::nullopt; },
                            [] { return std::int64_t{0}; }};
    return resolve_environment(d, false, none);
}

LoadedInput loaded(const char* path, Format f) {
    LoadedInput in;
    in.path = path;
    in.format = f;
    in.bytes = base::share(base::to_bytes("abc"));
    in.sha256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    return in;
}

pelk::request::Request request(const std::string& text) {
    auto r = pelk_test::read(text);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message);
    return *r;
}

// Canonical text with this build's commit and version written as placeholders.
std::string golden_text(const nlohmann::json& receipt) {
    std::string text = canonical_json(receipt);
    const auto core = pelk::identity::core();
    text = std::regex_replace(text, std::regex(core.commit), "<commit>");
    return std::regex_replace(text, std::regex("\"version\":\"" + core.version + "\""), "\"version\":\"<v>\"");
}

const Invocation kCli{{"pelk", "run", "req.json"}, std::nullopt, std::nullopt, Surface::Cli};

}  // namespace

TEST(Receipt, GoldenSuccessReceipt) {
    auto r = request(pelk_test::doc("render", R"({"to":"pdf"})", R"([{"path":"/in/a.docx"}])", R"("durability":"none")"));
    const LoadedInput inputs[] = {loaded("/in/a.docx", Format::Docx)};
    const auto engines = engine_identities(r, inputs);
    RunTiming t = timing_of(1500);
    t.phases->phases.push_back({"read-inputs", t.start, true, 12.5});
    t.phases->phases.push_back({"engine", t.start + std::chrono::milliseconds(500), false, 0});
    nlohmann::json outputs = nlohmann::json::array({{{"path", "/out/a.pdf"}, {"format", "pdf"}}});
    nlohmann::json receipt = receipt_json(r.verb, "sha256:00", kCli, 0, engines, environment(), inputs_json(inputs),
                                          outputs, t, nlohmann::json(nullptr), std::nullopt, std::nullopt, {}, {});
    add_durability(r.durability, receipt);
    add_repair_receipt(r.options.repair, inputs, receipt);
    EXPECT_EQ(golden_text(receipt),
              R"({"contract_version":"v1","determinism":{"clock":{"instant":"2026-01-01T00:00:00Z","timezone":"UTC"},)"
              R"("clock_source":"request","font_dirs":[],"locale":"en-US","random_seed":7,"system_fonts":false},)"
              R"("document_kind":"receipt","durability":"none","engines":[{"commit":"<commit>","name":"pelk","version":"<v>"},)"
              R"({"commit":"<commit>","name":"pelkdocx","version":"<v>"},{"commit":"<commit>","name":"pelkrender","version":"<v>"}],)"
              R"("errors":[],"exit":{"category":"ok","code":0},"inputs":[{"bytes":3,"format":"docx","path":"/in/a.docx",)"
              R"("sha256":"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"}],)"
              R"("invocation":{"argv":["pelk","run","req.json"],"surface":"cli"},"outputs":[{"format":"pdf","path":"/out/a.pdf"}],)"
              R"("recorded_at":"2026-01-01T12:00:05Z","render_report":null,"request_identity":"sha256:00","status":"succeeded",)"
              R"("timings":{"finished_at":"2026-01-01T12:00:02Z","phases":[{"ms":12.5,"name":"read-inputs"},{"ms":1000.0,"name":"engine"}],)"
              R"("started_at":"2026-01-01T12:00:00Z","wall_ms":1500.0},"verb":"render","warnings":[]})");
}

TEST(Receipt, PartialWithSummaries) {
    auto r = request(pelk_test::doc("recalc", "{}", R"([{"path":"b.xlsx"}])",
                                    R"("determinism":{"clock":{"instant":"2026-01-01T00:00:00Z","timezone":"UTC"},"random_seed":7})"));
    RecalcSummary recalc{10, 9, 1, {{"#DIV/0!", 2}, {"#N/A", 1}}, {"WEBSERVICE", "CUBEVALUE", "WEBSERVICE"}};
    EditSummary edit{{{"replace-text", "a", std::nullopt, 3, {"word/document.xml"}}, {"remove-bookmark-content", std::nullopt, "B", 1, {}}},
                     {"word/document.xml"}, 4, 1};
    const Warning warnings[] = {{"unreadable-part", "xl/x.xml: bad", "xl/x.xml"}};
    nlohmann::json receipt = receipt_json(r.verb, std::nullopt, kCli, 1, {}, environment(), nlohmann::json::array(),
                                          nlohmann::json::array(), timing_of(0), nlohmann::json(nullptr), recalc, edit,
                                          warnings, {});
    EXPECT_EQ(receipt["status"], "partial");
    EXPECT_EQ(canonical_json(receipt["exit"]), R"({"category":"partial","code":1})");
    EXPECT_EQ(receipt["request_identity"], nullptr);
    EXPECT_EQ(canonical_json(receipt["recalc"]),
              R"({"error_cells":{"#DIV/0!":2,"#N/A":1},"evaluated_cells":9,"formula_cells":10,)"
              R"("unsupported_functions":["CUBEVALUE","WEBSERVICE"],"volatile_cells":1})");
    EXPECT_EQ(canonical_json(receipt["edit"]),
              R"({"cross_run_matches":1,"edits":[{"find":"a","matches":3,"op":"replace-text","parts":["word/document.xml"]},)"
              R"({"matches":1,"name":"B","op":"remove-bookmark-content","parts":[]}],"parts_preserved":4,)"
              R"("parts_written":["word/document.xml"],"split_run_matches":0})");
    EXPECT_EQ(canonical_json(receipt["warnings"]), R"([{"code":"unreadable-part","message":"xl/x.xml: bad"}])");
    // A run of 0 ms finishes when it started.
    EXPECT_EQ(receipt["timings"]["finished_at"], receipt["timings"]["started_at"]);
}

TEST(Receipt, FailureCategories) {
    auto r = request(pelk_test::doc("render", R"({"to":"pdf"})", R"([{"path":"/in/a.xlsx"}])", R"("durability":"synced")"));
    const LoadedInput inputs[] = {loaded("/in/a.xlsx", Format::Xlsx)};
    struct Case {
        Failure failure;
        const char* category;
    };
    const Case cases[] = {
        {Failure::usage({"options.dpi must be a number in (0, 2400]", "options.dpi"}), "usage"},
        {Failure::from_engine(pelkrender_contract::engine::EngineError::cell_limit()), "input"},
        {Failure::from_engine(pelkrender_contract::engine::EngineError::unsupported("no")), "unsupported"},
        {Failure::make("cannot write /out/a.pdf: disk full", "write-failed", 5), "output"},
        {Failure::make("limits.timeout_ms of 10 exceeded", "timeout", 6), "timeout"},
        {Failure::make("invariant", "internal-error", 7), "internal"},
        {Failure::from_engine(pelkrender_contract::engine::EngineError::internal("boom")), "internal"},
    };
    for (const Case& c : cases) {
        FailedOutcome out = failure_outcome(r, kCli, c.failure, inputs, environment(), "sha256:ab", timing_of(10));
        EXPECT_EQ(out.status, c.failure.status);
        ASSERT_EQ(out.errors.size(), 1u);
        EXPECT_EQ(out.errors[0], ErrorMessage::of(c.failure));
        EXPECT_EQ(out.receipt["status"], "failed");
        EXPECT_EQ(out.receipt["exit"]["category"], c.category) << c.failure.code;
        EXPECT_EQ(out.receipt["exit"]["code"], c.failure.status);
        EXPECT_EQ(out.receipt["outputs"], nlohmann::json::array());
        EXPECT_EQ(out.receipt["render_report"], nullptr);
        EXPECT_EQ(out.receipt["errors"], errors_json(out.errors));
        EXPECT_EQ(out.receipt["engines"].size(), 2u);  // pelk, pelkxl
        EXPECT_FALSE(out.receipt.contains("durability"));  // "synced" adds nothing
    }
    // The watchdog's timeout receipt: only pelk, no inputs, no outputs.
    FailedOutcome timeout = failure_outcome(r, kCli, Failure::make("limits.timeout_ms of 10 exceeded", "timeout", 6), {},
                                            environment(), "sha256:ab", timing_of(10));
    EXPECT_EQ(golden_text(timeout.receipt["engines"]), R"([{"commit":"<commit>","name":"pelk","version":"<v>"}])");
    EXPECT_EQ(timeout.receipt["inputs"], nlohmann::json::array());
    EXPECT_EQ(canonical_json(timeout.receipt["errors"]),
              R"([{"code":"timeout","message":"limits.timeout_ms of 10 exceeded"}])");
    EXPECT_EQ(canonical_json(timeout.receipt["exit"]), R"({"category":"timeout","code":6})");
}

TEST(Receipt, EngineLists) {
    auto names = [](const std::string& text, std::vector<LoadedInput> inputs) {
        std::string out;
        for (const auto& e : engine_identities(request(text), inputs)) out += (out.empty() ? "" : ",") + e.name;
        return out;
    };
    using pelk_test::doc;
    EXPECT_EQ(names(doc("render", R"({"to":"pdf"})"), {loaded("a", Format::Docx)}), "pelk,pelkdocx,pelkrender");
    EXPECT_EQ(names(doc("render", R"({"to":"pdf"})"), {loaded("a", Format::Xlsx)}), "pelk,pelkxl");
    EXPECT_EQ(names(doc("render", R"({"to":"pdf"})", R"([{"path":"a"},{"path":"b"}])"),
                    {loaded("a", Format::Docx), loaded("b", Format::Docx)}),
              "pelk,pelkdocx,pelkrender");
    EXPECT_EQ(names(doc("edit", R"({"edits":[{"op":"replace-text","find":"a","replace":"b"}]})"), {loaded("a", Format::Docx)}),
              "pelk");
    EXPECT_EQ(names(doc("convert", R"({"to":"docx"})"), {loaded("a", Format::Docx)}), "pelk");
    EXPECT_EQ(names(doc("convert", R"({"to":"xlsx"})"), {loaded("a", Format::Xlsx)}), "pelk,pelkxl");
    EXPECT_EQ(names(doc("render", R"({"to":"png"})"), {loaded("a", Format::Emf)}), "pelk,pelkrender");
    EXPECT_EQ(names(doc("rasterize", R"({})"), {loaded("a", Format::Pdf)}), "pelk,pelkpdf,pelkrender");
    EXPECT_EQ(names(doc("extract", R"({"what":["text"]})"), {loaded("a", Format::Png)}), "pelk");
}

TEST(Receipt, TimestampsAndPhases) {
    EXPECT_EQ(timestamp(-5), "1970-01-01T00:00:00Z");
    EXPECT_EQ(timestamp(1738367947), "2025-01-31T23:59:07Z");
    EXPECT_EQ(finished_at(100, 1500), 102);
    EXPECT_EQ(finished_at(100, 1000), 101);
    EXPECT_EQ(finished_at(100, 1000.001), 102);
    EXPECT_EQ(finished_at(100, 0), 100);
    EXPECT_EQ(millis(std::chrono::milliseconds(-3)), 0);
    EXPECT_EQ(millis(std::chrono::nanoseconds(1'500'000'250)), 1500.00025);

    PhaseList list;
    MonotonicClock::time_point now(std::chrono::seconds(5));
    list.now = [&now] { return now; };
    const std::size_t a = begin_phase(list, "read-inputs");
    now += std::chrono::milliseconds(30);
    const std::size_t b = begin_phase(list, "engine");
    end_phase(list, a);
    EXPECT_EQ(a, 0u);
    EXPECT_EQ(b, 1u);
    EXPECT_TRUE(list.phases[0].done);
    EXPECT_EQ(list.phases[0].ms, 30.0);
    EXPECT_FALSE(list.phases[1].done);
}

TEST(Receipt, InvocationsAndPasswordRedaction) {
    const std::vector<std::string> argv = {"pelk", "--password", "s3cret", "--password=x", "--password=",
                                           "--passwordz", "--password", "--password", "tail"};
    Invocation inv = pelk::agent_api::redact_password_args(argv);
    EXPECT_EQ(inv.argv, (std::vector<std::string>{"pelk", "--password", "***", "--password=***", "--password=***",
                                                  "--passwordz", "--password", "***", "***"}));
    EXPECT_EQ(canonical_json(pelk::agent_api::invocation_json(inv)),
              R"({"argv":["pelk","--password","***","--password=***","--password=***","--passwordz","--password","***","***"],"surface":"cli"})");
    Invocation shim{{"x"}, "soffice", std::nullopt, Surface::Shim};
    EXPECT_EQ(canonical_json(pelk::agent_api::invocation_json(shim)),
              R"({"argv":["x"],"form_id":null,"shim":"soffice","surface":"shim"})");
}

TEST(Receipt, RepairReceiptAndWarnings) {
    using pelk::exec::input::RepairAction;
    using pelk::exec::input::RepairEntry;
    LoadedInput repaired = loaded("/in/a.docx", Format::Docx);
    repaired.repair.entries = std::vector<RepairEntry>{{"word/x.xml", "duplicate entry", "zip-duplicate", RepairAction::Dropped},
                                                       {"[Content_Types].xml", "case", "ct-case", RepairAction::Normalized}};
    repaired.repair.repaired = true;
    LoadedInput listed_only = loaded("/in/b.docx", Format::Docx);
    listed_only.repair.entries = std::vector<RepairEntry>{{"p", "d", "c", RepairAction::Sanitized}};
    const LoadedInput both[] = {repaired, listed_only};

    const auto warnings = repair_warnings(both);
    ASSERT_EQ(warnings.size(), 3u);
    EXPECT_EQ(warnings[0].code, "package-repaired");
    EXPECT_EQ(warnings[0].message, "word/x.xml: zip-duplicate (dropped): duplicate entry");
    EXPECT_EQ(warnings[2].message, "p: c (sanitized): d");
    EXPECT_EQ(warnings[1].locator, "[Content_Types].xml");

    nlohmann::json receipt = nlohmann::json::object();
    add_repair_receipt(true, both, receipt);
    EXPECT_EQ(canonical_json(receipt["repair_receipt"]),
              R"({"entries":[{"action":"dropped","code":"zip-duplicate","detail":"duplicate entry","part":"word/x.xml"},)"
              R"({"action":"normalized","code":"ct-case","detail":"case","part":"[Content_Types].xml"}],"repaired":true})");
    nlohmann::json none = nlohmann::json::object();
    const LoadedInput plain[] = {loaded("/in/c.docx", Format::Docx)};
    add_repair_receipt(true, plain, none);
    EXPECT_EQ(canonical_json(none), R"({"repair_receipt":{"entries":[],"repaired":false}})");
    nlohmann::json off = nlohmann::json::object();
    add_repair_receipt(false, both, off);
    add_repair_receipt(std::nullopt, both, off);
    EXPECT_EQ(off, nlohmann::json::object());
    nlohmann::json not_object = nlohmann::json::array();
    add_repair_receipt(true, both, not_object);
    add_durability(pelk::request::Durability::None, not_object);
    EXPECT_EQ(not_object, nlohmann::json::array());
}
