#pragma once
// The receipt of an executed request: which verb ran on which inputs with
// which engines, how it ended, what it wrote, how long each phase took and
// under which determinism settings.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/bytes.hpp"
#include "pelk/exec.hpp"
#include "pelk/identity.hpp"
#include "pelk/report.hpp"
#include "pelk/request.hpp"
#include "pelkrender_agent/op_error.hpp"

namespace pelk::agent_api {

enum class Surface : std::uint8_t { Cli, Shim };

// How the engine was invoked.
struct Invocation {
    std::vector<std::string> argv;
    std::optional<std::string> shim;
    std::optional<std::string> form_id;
    Surface surface = Surface::Cli;
    friend bool operator==(const Invocation&, const Invocation&) = default;
};

// The command-line invocation with password arguments replaced by "***".
Invocation redact_password_args(std::span<const std::string> argv);
// {argv, surface} and, for the shim surface, {shim, form_id} (text or null).
nlohmann::json invocation_json(const Invocation& invocation);

}  // namespace pelk::agent_api

namespace base::wire {
template <>
struct Names<pelk::agent_api::Surface> {
    static constexpr std::array<std::string_view, 2> list{"cli", "shim"};
};
}  // namespace base::wire

namespace pelk::exec::input {

enum class RepairAction : std::uint8_t { Dropped, Normalized, Sanitized };

struct RepairEntry {
    std::string part;
    std::string detail;
    std::string code;
    RepairAction action = RepairAction::Dropped;
    friend bool operator==(const RepairEntry&, const RepairEntry&) = default;
};

struct RepairReport {
    std::optional<std::vector<RepairEntry>> entries;
    bool repaired = false;  // the input's bytes were replaced by a repaired package
};

// One input as the driver read it.
struct LoadedInput {
    std::filesystem::path path;
    std::string sha256;  // lower-case hex of the bytes as read
    base::SharedBytes bytes;
    std::optional<request::Format> declared_format;
    request::Format format = request::Format::Docx;  // detected
    RepairReport repair;
};

}  // namespace pelk::exec::input

namespace base::wire {
template <>
struct Names<pelk::exec::input::RepairAction> {
    static constexpr std::array<std::string_view, 3> list{"dropped", "normalized", "sanitized"};
};
}  // namespace base::wire

namespace pelk::exec::report {

using MonotonicClock = std::chrono::steady_clock;

struct Phase {
    std::string_view name;  // static text
    MonotonicClock::time_point start;
    bool done = false;
    double ms = 0;
};

// The phases of one execution, shared by the driver and the engine thread.
struct PhaseList {
    std::mutex mutex;
    std::vector<Phase> phases;
    std::function<MonotonicClock::time_point()> now = [] { return MonotonicClock::now(); };
};

std::size_t begin_phase(PhaseList& list, std::string_view name);
void end_phase(PhaseList& list, std::size_t index);

// Milliseconds of a duration; 0 when the clock went backwards.
double millis(MonotonicClock::duration d);

// Wall-clock start and monotonic start of a run, with its phase list.
struct RunTiming {
    std::int64_t started_at = 0;  // whole seconds since the epoch
    std::shared_ptr<PhaseList> phases = std::make_shared<PhaseList>();
    MonotonicClock::time_point start = MonotonicClock::now();
    std::function<MonotonicClock::time_point()> monotonic_now = [] { return MonotonicClock::now(); };
    std::function<std::int64_t()> wall_now;  // whole seconds; the system clock when empty

    static RunTiming begin();
};

// "YYYY-MM-DDThh:mm:ssZ"; seconds before the epoch read as 0.
std::string timestamp(std::int64_t seconds);
// The start plus the wall time rounded up to whole seconds.
std::int64_t finished_at(std::int64_t started_at, double wall_ms);

struct RecalcSummary {
    std::uint64_t formula_cells = 0, evaluated_cells = 0, volatile_cells = 0;
    std::vector<std::pair<std::string, std::uint64_t>> error_cells;  // ascending by name
    std::vector<std::string> unsupported_functions;                  // ascending
};

struct EditRecord {
    std::string op;                  // "replace-text" or another op name
    std::optional<std::string> find; // replace-text
    std::optional<std::string> name; // other edits
    std::uint64_t matches = 0;
    std::vector<std::string> parts;
};

struct EditSummary {
    std::vector<EditRecord> edits;
    std::vector<std::string> parts_written;
    std::uint64_t parts_preserved = 0;
    std::uint64_t cross_run_matches = 0;
};

// Warnings are the engines' records: code, message and the part concerned (locator).
using pelkrender_adapters::engine::Warning;

// Members of a receipt beyond the verb's own results.
nlohmann::json receipt_json(request::Verb verb, const std::optional<std::string>& request_identity,
                            const agent_api::Invocation& invocation, std::uint8_t exit_code,
                            std::span<const identity::Engine> engines, const Environment& environment,
                            nlohmann::json inputs, nlohmann::json outputs, const RunTiming& timing,
                            nlohmann::json render_report, const std::optional<RecalcSummary>& recalc,
                            const std::optional<EditSummary>& edit, std::span<const Warning> warnings,
                            std::span<const ErrorMessage> errors);

std::vector<identity::Engine> engine_identities(const request::Request& request,
                                                std::span<const input::LoadedInput> inputs);
nlohmann::json inputs_json(std::span<const input::LoadedInput> inputs);
std::vector<Warning> repair_warnings(std::span<const input::LoadedInput> inputs);
void add_durability(const std::optional<request::Durability>& durability, nlohmann::json& receipt);
void add_repair_receipt(const std::optional<bool>& repair_option, std::span<const input::LoadedInput> inputs,
                        nlohmann::json& receipt);

// The end of a failed execution: its receipt, its one error record and its status; no outputs.
struct FailedOutcome {
    nlohmann::json receipt;
    std::vector<ErrorMessage> errors;
    std::uint8_t status = status::kInternal;
};

FailedOutcome failure_outcome(const request::Request& request, const agent_api::Invocation& invocation,
                              const Failure& failure, std::span<const input::LoadedInput> inputs,
                              const Environment& environment, const std::optional<std::string>& request_identity,
                              const RunTiming& timing);

}  // namespace pelk::exec::report

namespace pelk::agent_api {

// A document an agent verb read.
struct AgentInput {
    std::string path;
    request::Format format = request::Format::Docx;
    std::string sha256;
    std::uint64_t bytes = 0;
};

struct StepTime {
    std::string name;
    double ms = 0;
};

struct Span {
    std::string name;
    std::uint64_t ns = 0;
    std::uint8_t category = 0;
};

struct SessionState {
    std::string id;
    std::uint64_t revision = 0;
    std::string revision_sha256;
    std::uint64_t undo_depth = 0, redo_depth = 0;
};

// What an agent verb run records for its receipt.
struct RunRecord {
    request::Request request;
    Invocation invocation;
    bool in_memory = false;
    std::string request_identity;
    exec::Environment environment;
    std::vector<identity::Engine> engines;
    std::vector<AgentInput> inputs;
    std::vector<StepTime> steps;
    std::optional<std::vector<Span>> spans;  // only while pipeline phases are recorded
    std::optional<std::filesystem::path> pipeline_file;
    std::chrono::steady_clock::time_point start;
    std::int64_t started_at = 0;
    std::optional<SessionState> session;
    std::function<std::chrono::steady_clock::time_point()> monotonic_now = [] { return std::chrono::steady_clock::now(); };
    std::function<std::int64_t()> wall_now;  // the system clock when empty
};

RunRecord open_run(const request::Request& request, const Invocation& invocation, bool in_memory,
                   const exec::ProcessState& process);
RunRecord open_run(const request::Request& request, const Invocation& invocation, bool in_memory);

struct AgentReceipt {
    nlohmann::json receipt;
    std::vector<exec::report::ErrorMessage> errors;
    std::uint8_t exit_code = 0;
};

// `extra_name` empty: no extra member.
AgentReceipt receipt_json(const RunRecord& run, std::uint8_t exit_code, nlohmann::json outputs,
                          std::string_view extra_name, nlohmann::json extra_value,
                          std::span<const exec::report::ErrorMessage> errors);
// The operation error as the one error record, its class as the exit code.
AgentReceipt failure_receipt(const RunRecord& run, const pelkrender_agent::OpError& error);

}  // namespace pelk::agent_api
