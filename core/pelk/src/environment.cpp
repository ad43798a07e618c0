// The run environment: the request's determinism settings, else the process
// environment where the caller allows it, else defaults.
#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "base/numtext.hpp"
#include "base/utf8.hpp"
#include "pelk/exec.hpp"

namespace pelk::exec {
namespace {

constexpr std::string_view kDefaultLocale = "en-US";

// The locale a variable names, "stop" for C and POSIX, nothing when unusable.
enum class LocaleVerdict { Use, Stop, Skip };

LocaleVerdict locale_of(const std::optional<std::string>& value, std::string& out) {
    if (!value || !base::utf8::valid(*value)) return LocaleVerdict::Skip;
    std::string_view v = *value;
    v = v.substr(0, v.find_first_of(".@"));
    if (v == "C" || v == "POSIX") return LocaleVerdict::Stop;
    std::string tag(v);
    for (char& c : tag)
        if (c == '_') c = '-';
    if (!request::is_bcp47_tag(tag)) return LocaleVerdict::Skip;
    out = std::move(tag);
    return LocaleVerdict::Use;
}

std::vector<std::string> split_font_dirs(const std::optional<std::string>& value) {
    std::vector<std::string> dirs;
    if (!value || value->empty()) return dirs;
    std::string_view rest = *value;
    while (true) {
        std::size_t colon = rest.find(':');
        dirs.emplace_back(rest.substr(0, colon));
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return dirs;
}

}  // namespace

ProcessState ProcessState::current() {
    return ProcessState{
        [](const char* name) -> std::optional<std::string> {
            const char* v = std::getenv(name);
            if (!v) return std::nullopt;
            return std::string(v);
        },
        []() -> std::int64_t {
            const auto now = std::chrono::system_clock::now().time_since_epoch();
            const auto s = std::chrono::duration_cast<std::chrono::seconds>(now).count();
            return s < 0 ? 0 : static_cast<std::int64_t>(s);
        },
    };
}

std::string locale_from_variables(const std::optional<std::string>& lc_all, const std::optional<std::string>& lang) {
    std::string tag;
    for (const auto* var : {&lc_all, &lang}) {
        switch (locale_of(*var, tag)) {
            case LocaleVerdict::Use: return tag;
            case LocaleVerdict::Stop: return std::string(kDefaultLocale);
            case LocaleVerdict::Skip: break;
        }
    }
    return std::string(kDefaultLocale);
}

Environment resolve_environment(const request::Determinism& d, bool consult_environment, const ProcessState& process) {
    Environment env;
    if (d.font_dirs)
        env.font_dirs = *d.font_dirs;
    else if (consult_environment)
        env.font_dirs = split_font_dirs(process.variable("PELK_FONT_DIRS"));
    env.system_fonts = d.system_fonts.value_or(consult_environment);
    if (d.locale)
        env.locale = *d.locale;
    else if (consult_environment)
        env.locale = locale_from_variables(process.variable("LC_ALL"), process.variable("LANG"));
    else
        env.locale = kDefaultLocale;

    bool have_clock = false;
    if (d.clock) {
        UtcInstant at = parse_utc_instant(d.clock->instant);
        if (at.valid) {
            env.instant_seconds = at.seconds;
            env.timezone = d.clock->timezone;
            env.clock_source = ClockSource::Request;
            have_clock = true;
        }
    }
    if (!have_clock) {
        auto epoch = process.variable("SOURCE_DATE_EPOCH");
        if (epoch && base::utf8::valid(*epoch)) {
            auto seconds = base::numtext::parse_i64(*epoch, {.allow_plus = true});
            if (seconds && *seconds >= 0) {
                env.instant_seconds = *seconds;
                env.timezone = "UTC";
                env.clock_source = ClockSource::SourceDateEpoch;
                have_clock = true;
            }
        }
    }
    if (!have_clock) {
        const std::int64_t now = process.now_seconds();
        env.instant_seconds = now < 0 ? 0 : now;
        env.timezone = "UTC";
        env.clock_source = ClockSource::WallClock;
    }
    env.instant = format_utc_instant(env.instant_seconds);
    env.random_seed = d.random_seed.value_or(0);
    return env;
}

Environment resolve_environment(const request::Determinism& determinism, bool consult_environment) {
    return resolve_environment(determinism, consult_environment, ProcessState::current());
}

nlohmann::json environment_to_json(const Environment& env) {
    nlohmann::json dirs = nlohmann::json::array();
    for (const std::string& dir : env.font_dirs) dirs.push_back(base::utf8::lossy(dir));
    return nlohmann::json{
        {"font_dirs", std::move(dirs)},
        {"system_fonts", env.system_fonts},
        {"locale", env.locale},
        {"clock", {{"instant", env.instant}, {"timezone", env.timezone}}},
        {"clock_source", std::string(base::wire::name(env.clock_source))},
        {"random_seed", env.random_seed},
    };
}

std::pair<Environment, nlohmann::json> environment_json(const request::Determinism& determinism,
                                                        bool consult_environment) {
    Environment env = resolve_environment(determinism, consult_environment);
    nlohmann::json json = environment_to_json(env);
    return {std::move(env), std::move(json)};
}

}  // namespace pelk::exec
