// Receipts of executed requests.
#include "pelk/receipt.hpp"

#include <algorithm>
#include <cmath>

#include "base/utf8.hpp"

namespace pelk::agent_api {

Invocation redact_password_args(std::span<const std::string> argv) {
    Invocation inv;
    inv.surface = Surface::Cli;
    inv.argv.reserve(argv.size());
    bool after_flag = false;
    for (const std::string& arg : argv) {
        if (after_flag)
            inv.argv.emplace_back("***");
        else if (arg.size() > 10 && arg.starts_with("--password="))
            inv.argv.emplace_back("--password=***");
        else
            inv.argv.push_back(arg);
        after_flag = arg == "--password";
    }
    return inv;
}

nlohmann::json invocation_json(const Invocation& inv) {
    nlohmann::json j = {{"argv", inv.argv}, {"surface", std::string(base::wire::name(inv.surface))}};
    if (inv.surface == Surface::Shim) {
        j["shim"] = inv.shim ? nlohmann::json(*inv.shim) : nlohmann::json(nullptr);
        j["form_id"] = inv.form_id ? nlohmann::json(*inv.form_id) : nlohmann::json(nullptr);
    }
    return j;
}

}  // namespace pelk::agent_api

namespace pelk::exec::report {

using nlohmann::json;
using request::Format;
using request::Verb;

std::size_t begin_phase(PhaseList& list, std::string_view name) {
    std::lock_guard lock(list.mutex);
    list.phases.push_back(Phase{name, list.now(), false, 0});
    return list.phases.size() - 1;
}

void end_phase(PhaseList& list, std::size_t index) {
    std::lock_guard lock(list.mutex);
    Phase& p = list.phases.at(index);
    p.done = true;
    p.ms = millis(list.now() - p.start);
}

double millis(MonotonicClock::duration d) {
    if (d.count() < 0) return 0;
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(d);
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d - s);
    return (double(s.count()) + double(ns.count()) / 1e9) * 1000;
}

namespace {

std::int64_t system_seconds() {
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
    return s < 0 ? 0 : static_cast<std::int64_t>(s);
}

json number_or_null(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

// The members every receipt has; the caller adds its own.
json base_receipt(Verb verb, json request_identity, const agent_api::Invocation& invocation, std::uint8_t exit_code,
                  bool agent_verb, std::span<const identity::Engine> engines, json determinism, json inputs,
                  json outputs, json timings, json render_report, json warnings, std::span<const ErrorMessage> errors,
                  std::int64_t now) {
    json engine_list = json::array();
    for (const identity::Engine& e : engines) engine_list.push_back(e.to_json());
    return {
        {"contract_version", "v1"},
        {"determinism", std::move(determinism)},
        {"document_kind", "receipt"},
        {"engines", std::move(engine_list)},
        {"errors", errors_json(errors)},
        {"exit", {{"category", std::string(receipt_category(exit_code, agent_verb))}, {"code", exit_code}}},
        {"inputs", std::move(inputs)},
        {"invocation", agent_api::invocation_json(invocation)},
        {"outputs", std::move(outputs)},
        {"recorded_at", timestamp(now)},
        {"render_report", std::move(render_report)},
        {"request_identity", std::move(request_identity)},
        {"status", std::string(receipt_status(exit_code))},
        {"timings", std::move(timings)},
        {"verb", std::string(base::wire::name(verb))},
        {"warnings", std::move(warnings)},
    };
}

json timings_of(std::int64_t started_at, double wall_ms, json phases) {
    return {{"finished_at", timestamp(finished_at(started_at, wall_ms))},
            {"phases", std::move(phases)},
            {"started_at", timestamp(started_at)},
            {"wall_ms", number_or_null(wall_ms)}};
}

json timings_json(const RunTiming& t) {
    const MonotonicClock::time_point now = t.monotonic_now();
    const double wall = millis(now - t.start);
    json phases = json::array();
    if (t.phases) {
        std::lock_guard lock(t.phases->mutex);
        for (const Phase& p : t.phases->phases) {
            const double ms = p.done ? p.ms : millis(now - p.start);
            phases.push_back({{"ms", number_or_null(ms)}, {"name", std::string(p.name)}});
        }
    }
    return timings_of(t.started_at, wall, std::move(phases));
}

json recalc_json(const RecalcSummary& r) {
    json errors = json::object();
    for (const auto& [name, count] : r.error_cells) errors[name] = count;
    std::vector<std::string> unsupported = r.unsupported_functions;
    std::sort(unsupported.begin(), unsupported.end());
    unsupported.erase(std::unique(unsupported.begin(), unsupported.end()), unsupported.end());
    return {{"error_cells", std::move(errors)},
            {"evaluated_cells", r.evaluated_cells},
            {"formula_cells", r.formula_cells},
            {"unsupported_functions", std::move(unsupported)},
            {"volatile_cells", r.volatile_cells}};
}

json edit_json(const EditSummary& e) {
    json edits = json::array();
    for (const EditRecord& r : e.edits) {
        json item = {{"matches", r.matches}, {"op", r.op}, {"parts", r.parts}};
        if (r.op == "replace-text")
            item["find"] = r.find.value_or("");
        else
            item["name"] = r.name.value_or("");
        edits.push_back(std::move(item));
    }
    return {{"cross_run_matches", e.cross_run_matches},
            {"edits", std::move(edits)},
            {"parts_preserved", e.parts_preserved},
            {"parts_written", e.parts_written},
            {"split_run_matches", 0}};
}

// The format engine of a detected input format, when it has one.
std::optional<std::string_view> format_engine(Format f) {
    switch (f) {
        case Format::Docx:
        case Format::Doc: return "pelkdocx";
        case Format::Pptx:
        case Format::Ppt: return "pelkppt";
        case Format::Xlsx:
        case Format::Ods:
        case Format::Xls:
        case Format::Xlsb:
        case Format::Csv:
        case Format::Tsv: return "pelkxl";
        case Format::Pdf: return "pelkpdf";
        default: return std::nullopt;
    }
}

}  // namespace

RunTiming RunTiming::begin() {
    RunTiming t;
    t.started_at = system_seconds();
    return t;
}

std::string timestamp(std::int64_t seconds) { return format_utc_instant(seconds < 0 ? 0 : seconds); }

std::int64_t finished_at(std::int64_t started_at, double wall_ms) {
    if (!std::isfinite(wall_ms) || wall_ms <= 0) return started_at;
    return started_at + static_cast<std::int64_t>(std::ceil(wall_ms / 1000));
}

json receipt_json(Verb verb, const std::optional<std::string>& request_identity, const agent_api::Invocation& invocation,
                  std::uint8_t exit_code, std::span<const identity::Engine> engines, const Environment& environment,
                  json inputs, json outputs, const RunTiming& timing, json render_report,
                  const std::optional<RecalcSummary>& recalc, const std::optional<EditSummary>& edit,
                  std::span<const Warning> warnings, std::span<const ErrorMessage> errors) {
    json warning_list = json::array();
    for (const Warning& w : warnings) warning_list.push_back({{"code", w.code}, {"message", w.message}});
    const std::int64_t now = timing.wall_now ? timing.wall_now() : system_seconds();
    json receipt = base_receipt(verb, request_identity ? json(*request_identity) : json(nullptr), invocation, exit_code,
                                false, engines, environment_to_json(environment), std::move(inputs),
                                std::move(outputs), timings_json(timing), std::move(render_report),
                                std::move(warning_list), errors, now);
    if (recalc) receipt["recalc"] = recalc_json(*recalc);
    if (edit) receipt["edit"] = edit_json(*edit);
    return receipt;
}

std::vector<identity::Engine> engine_identities(const request::Request& request,
                                                std::span<const input::LoadedInput> inputs) {
    std::vector<identity::Engine> list{identity::core()};
    auto add = [&list](std::string_view name) {
        identity::Engine e = identity::Engine::named(name);
        if (std::find(list.begin(), list.end(), e) == list.end()) list.push_back(std::move(e));
    };
    for (const input::LoadedInput& in : inputs) {
        if (request.verb == Verb::Edit) continue;
        if (request.verb == Verb::Convert && (in.format == Format::Docx || in.format == Format::Pptx) &&
            request.options.to == pelkrender_contract::request::name(in.format))
            continue;
        if (auto engine = format_engine(in.format)) add(*engine);
        if ((request.verb == Verb::Render || request.verb == Verb::Rasterize) &&
            (in.format == Format::Docx || in.format == Format::Pptx || in.format == Format::Pdf ||
             in.format == Format::Emf || in.format == Format::Wmf))
            add("pelkrender");
    }
    return list;
}

json inputs_json(std::span<const input::LoadedInput> inputs) {
    json list = json::array();
    for (const input::LoadedInput& in : inputs) {
        list.push_back({{"bytes", in.bytes ? in.bytes->size() : 0},
                        {"format", std::string(pelkrender_contract::request::name(in.format))},
                        {"path", base::utf8::lossy(in.path.native())},
                        {"sha256", in.sha256}});
    }
    return list;
}

std::vector<Warning> repair_warnings(std::span<const input::LoadedInput> inputs) {
    std::vector<Warning> warnings;
    for (const input::LoadedInput& in : inputs) {
        if (!in.repair.entries) continue;
        for (const input::RepairEntry& e : *in.repair.entries) {
            warnings.push_back(Warning{"package-repaired",
                                       e.part + ": " + e.code + " (" + std::string(base::wire::name(e.action)) +
                                           "): " + e.detail,
                                       e.part});
        }
    }
    return warnings;
}

void add_durability(const std::optional<request::Durability>& durability, json& receipt) {
    if (receipt.is_object() && durability == request::Durability::None) receipt["durability"] = "none";
}

void add_repair_receipt(const std::optional<bool>& repair_option, std::span<const input::LoadedInput> inputs,
                        json& receipt) {
    if (!repair_option.value_or(false) || !receipt.is_object()) return;
    bool repaired = false;
    json entries = json::array();
    for (const input::LoadedInput& in : inputs) {
        // Only inputs whose bytes the repair replaced.
        if (!in.repair.entries || !in.repair.repaired) continue;
        repaired = true;
        for (const input::RepairEntry& e : *in.repair.entries) {
            entries.push_back({{"action", std::string(base::wire::name(e.action))},
                               {"code", e.code},
                               {"detail", e.detail},
                               {"part", e.part}});
        }
    }
    receipt["repair_receipt"] = {{"entries", std::move(entries)}, {"repaired", repaired}};
}

FailedOutcome failure_outcome(const request::Request& request, const agent_api::Invocation& invocation,
                              const Failure& failure, std::span<const input::LoadedInput> inputs,
                              const Environment& environment, const std::optional<std::string>& request_identity,
                              const RunTiming& timing) {
    FailedOutcome out;
    out.errors.push_back(ErrorMessage::of(failure));
    out.status = failure.status;
    const std::vector<identity::Engine> engines = engine_identities(request, inputs);
    out.receipt = receipt_json(request.verb, request_identity, invocation, failure.status, engines, environment,
                               inputs_json(inputs), json::array(), timing, json(nullptr), std::nullopt, std::nullopt,
                               {}, out.errors);
    add_durability(request.durability, out.receipt);
    return out;
}

}  // namespace pelk::exec::report

namespace pelk::agent_api {

using nlohmann::json;
namespace report = exec::report;

RunRecord open_run(const request::Request& request, const Invocation& invocation, bool in_memory,
                   const exec::ProcessState& process) {
    RunRecord run;
    run.start = run.monotonic_now();
    run.request = request;
    run.invocation = invocation;
    run.in_memory = in_memory;
    run.environment = exec::resolve_environment(request.determinism, invocation.surface == Surface::Shim, process);
    run.request_identity = request::request_identity(request);
    const std::int64_t now = process.now_seconds();
    run.started_at = now < 0 ? 0 : now;
    run.engines.push_back(identity::core());
    if (auto file = process.variable("PELK_PIPELINE_PHASES"); file && !file->empty()) {
        run.pipeline_file = std::filesystem::path(*file);
        run.spans.emplace();
    }
    const auto elapsed = run.monotonic_now() - run.start;
    run.steps.push_back({"request-identity", report::millis(elapsed)});
    if (run.spans) {
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
        run.spans->push_back({"request-identity", ns < 0 ? 0 : static_cast<std::uint64_t>(ns), 10});
    }
    return run;
}

RunRecord open_run(const request::Request& request, const Invocation& invocation, bool in_memory) {
    return open_run(request, invocation, in_memory, exec::ProcessState::current());
}

AgentReceipt receipt_json(const RunRecord& run, std::uint8_t exit_code, json outputs, std::string_view extra_name,
                          json extra_value, std::span<const report::ErrorMessage> errors) {
    json inputs = json::array();
    for (const AgentInput& in : run.inputs)
        inputs.push_back({{"bytes", in.bytes},
                          {"format", std::string(pelkrender_contract::request::name(in.format))},
                          {"path", in.path},
                          {"sha256", in.sha256}});
    json steps = json::array();
    for (const StepTime& s : run.steps) steps.push_back({{"ms", report::number_or_null(s.ms)}, {"name", s.name}});
    const double wall = report::millis(run.monotonic_now() - run.start);
    const std::int64_t now = run.wall_now ? run.wall_now() : report::system_seconds();
    AgentReceipt out;
    out.receipt = report::base_receipt(run.request.verb, json(run.request_identity), run.invocation, exit_code, true,
                                       run.engines, exec::environment_to_json(run.environment), std::move(inputs),
                                       std::move(outputs), report::timings_of(run.started_at, wall, std::move(steps)),
                                       json(nullptr), json::array(), errors, now);
    if (run.session)
        out.receipt["session"] = {{"id", run.session->id},
                                  {"redo_depth", run.session->redo_depth},
                                  {"revision", run.session->revision},
                                  {"revision_sha256", run.session->revision_sha256},
                                  {"state", "open"},
                                  {"undo_depth", run.session->undo_depth}};
    if (!extra_name.empty()) out.receipt[std::string(extra_name)] = std::move(extra_value);
    out.errors.assign(errors.begin(), errors.end());
    out.exit_code = exit_code;
    return out;
}

AgentReceipt failure_receipt(const RunRecord& run, const pelkrender_agent::OpError& error) {
    const report::ErrorMessage record{std::string(error.code.view()), error.message, error.member, std::nullopt};
    return receipt_json(run, error.class_, json::array(), "", json(nullptr), std::span(&record, 1));
}

}  // namespace pelk::agent_api
