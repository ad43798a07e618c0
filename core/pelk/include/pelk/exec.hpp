#pragma once
// The run environment of an execution, the UTC instants it reads, and the
// failure that ends an execution with its process exit status.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/wire.hpp"
#include "pelk/request.hpp"
#include "pelkrender_contract/engine.hpp"

namespace pelk::exec {

// ---- Instants ---------------------------------------------------------------

// Days since 1970-01-01 in the proleptic Gregorian calendar (negative before).
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day);

struct CivilDate {
    std::int64_t year;
    unsigned month, day;
    friend bool operator==(const CivilDate&, const CivilDate&) = default;
};
CivilDate civil_from_days(std::int64_t days);

struct UtcInstant {
    bool valid = false;
    std::int64_t seconds = 0;  // Unix seconds
};
// "YYYY-MM-DDThh:mm:ss[.fraction]Z"; the fraction is not examined.
UtcInstant parse_utc_instant(std::string_view text);
// "{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z" of Unix seconds.
std::string format_utc_instant(std::int64_t seconds);

// ---- Environment -----------------------------------------------------------

enum class ClockSource : std::uint8_t { Request, SourceDateEpoch, WallClock };

struct Environment {
    std::vector<std::string> font_dirs;
    bool system_fonts = false;
    std::string locale;
    std::string instant;  // seconds written back, no fraction
    std::int64_t instant_seconds = 0;
    std::string timezone;
    ClockSource clock_source = ClockSource::WallClock;
    std::uint64_t random_seed = 0;
};

// What the environment resolution reads of the process: its variables (raw
// bytes, nothing when unset) and the wall clock in whole seconds.
struct ProcessState {
    std::function<std::optional<std::string>(const char* name)> variable;
    std::function<std::int64_t()> now_seconds;
    static ProcessState current();
};

// `consult_environment` allows PELK_FONT_DIRS, LC_ALL and LANG (and makes
// system fonts the default); SOURCE_DATE_EPOCH and the wall clock are read
// whenever the request sets no clock.
Environment resolve_environment(const request::Determinism& determinism, bool consult_environment,
                                const ProcessState& process);
Environment resolve_environment(const request::Determinism& determinism, bool consult_environment);
// {font_dirs, system_fonts, locale, clock {instant, timezone}, clock_source, random_seed}
nlohmann::json environment_to_json(const Environment& environment);

// The record and its JSON object in one call, from the process's own state.
std::pair<Environment, nlohmann::json> environment_json(const request::Determinism& determinism,
                                                        bool consult_environment);

// Locale of LC_ALL, then LANG ("de_DE.UTF-8" gives "de-DE"; "C" and "POSIX" stop at "en-US").
std::string locale_from_variables(const std::optional<std::string>& lc_all, const std::optional<std::string>& lang);

// ---- Failures ----------------------------------------------------------------

// Process exit statuses of executions.
namespace status {
inline constexpr std::uint8_t kSuccess = 0;
inline constexpr std::uint8_t kPartial = 1;
inline constexpr std::uint8_t kUsage = 2;
inline constexpr std::uint8_t kInput = 3;
inline constexpr std::uint8_t kUnsupported = 4;
inline constexpr std::uint8_t kOutput = 5;
inline constexpr std::uint8_t kTimeout = 6;
inline constexpr std::uint8_t kInvariant = 7;  // agent verbs only
inline constexpr std::uint8_t kInternal = 70;
}  // namespace status

// The one failure that ends an execution.
struct Failure {
    std::string message;
    std::optional<std::string> argument;  // the request member at fault
    std::optional<std::string> path;      // the input or fragment concerned
    std::string_view code;                // kebab-case, static text
    std::uint8_t engine_text = 0;         // 1 when made from an engine error carrying its own text
    std::uint8_t status = status::kInternal;

    static Failure from_engine(const pelkrender_contract::engine::EngineError& error);
    // Code "usage", status 2, the usage error's message and argument (empty argument: none).
    static Failure usage(const request::UsageError& error);
    static Failure make(std::string message, std::string_view code, std::uint8_t status);

    const std::string& to_string() const { return message; }
    friend bool operator==(const Failure&, const Failure&) = default;
};

// What a receipt calls an exit status: "succeeded", "partial" or "failed", and its category
// ("ok", "partial", "usage", "input", "unsupported", "output", "timeout", "invariant"/"internal").
std::string_view receipt_status(std::uint8_t exit_status);
std::string_view receipt_category(std::uint8_t exit_status, bool agent_verb);

}  // namespace pelk::exec

namespace base::wire {
template <>
struct Names<pelk::exec::ClockSource> {
    static constexpr std::array<std::string_view, 3> list{"request", "source-date-epoch", "wall-clock"};
};
}  // namespace base::wire
