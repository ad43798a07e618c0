#include "pelkxl_calc/evaluator/host.hpp"

#include <chrono>
#include <ctime>

#include "pelkxl_calc/evaluator/date_utils.hpp"
#include "pelkxl_core/test_epoch.hpp"

namespace pelkxl_calc::evaluator {

namespace {

constexpr double kSecondsPerDay = 86'400;
constexpr double kNanosPerDay = 86'400'000'000'000.0;

double serial_of(const pelkxl_core::cell::DateTime& dt) {
    return date_utils::date_to_serial(dt.date) + static_cast<double>(dt.secs) / kSecondsPerDay +
           static_cast<double>(dt.nanos) / kNanosPerDay;
}

double local_clock() {
    const auto now = std::chrono::system_clock::now();
    const auto since = now.time_since_epoch();
    const auto secs = std::chrono::floor<std::chrono::seconds>(since);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs).count();
    const std::time_t t = static_cast<std::time_t>(secs.count());
    std::tm local{};
    long offset = 0;
    if (::localtime_r(&t, &local) != nullptr) offset = local.tm_gmtoff;
    auto dt = pelkxl_core::test_epoch::datetime_of_seconds(static_cast<std::int64_t>(secs.count()) + offset);
    if (!dt) return 0;
    dt->nanos = static_cast<std::uint32_t>(nanos);
    return serial_of(*dt);
}

}  // namespace

HostContext host_context_default() {
    namespace te = pelkxl_core::test_epoch;
    if (const auto seconds = te::read_seconds(te::Trim::WhiteSpace)) {
        if (const auto dt = te::datetime_of_seconds(*seconds)) return HostContext{serial_of(*dt)};
    }
    return HostContext{local_clock()};
}

FormulaText formula_text_from_string(std::string text) {
    const std::size_t size = text.size();
    return FormulaText(std::make_shared<const std::string>(std::move(text)), 0, size);
}

bool contains_scoped_name(const ScopedName& key, std::span<const ScopedName> list) {
    for (const ScopedName& r : list) {
        if (r.scope.has_value() == key.scope.has_value() && (!key.scope || *r.scope == *key.scope) &&
            r.name == key.name) {
            return true;
        }
    }
    return false;
}

}  // namespace pelkxl_calc::evaluator
