// Parses arbitrary guide formula text (the first line of the input) and
// evaluates it against a lookup whose answers come from the rest of the input:
// a parse error or a value, and a failed lookup names exactly the last name
// asked for; no operand is looked up twice beyond its occurrences.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "pelkrender_geometry/formula.hpp"
#include "test_support/test_support.hpp"

using namespace pelkrender_geometry::formula;
using test_support::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::size_t nl = input.find('\n');
    std::string_view text = input.substr(0, nl);
    std::string_view rest = nl == std::string_view::npos ? std::string_view() : input.substr(nl + 1);

    auto f = Formula::from_str(text);
    if (!f) {
        check(!f.error().to_string().empty());
        return 0;
    }
    check(f->operands().size() == arity(f->op()));
    check(*f == *Formula::from_str(text));

    static constexpr double kSpecial[] = {0.0, -0.0, 1.0, -1.0, 5400000.0, 10800000.0, 21600000.0,
                                          1e308, -1e308, std::numeric_limits<double>::infinity(),
                                          std::numeric_limits<double>::quiet_NaN(), 4.9e-324};
    std::size_t at = 0;
    std::size_t calls = 0;
    std::string last;
    bool last_missing = false;
    auto lookup = [&](std::string_view name) -> std::optional<double> {
        ++calls;
        last = std::string(name);
        if (auto b = builtin_guide(name, 800, 400)) return b;
        std::uint8_t sel = at < rest.size() ? static_cast<std::uint8_t>(rest[at++]) : 0xff;
        if (sel == 0xff) {
            last_missing = true;
            return std::nullopt;
        }
        if (sel < sizeof kSpecial / sizeof kSpecial[0]) return kSpecial[sel];
        if (at + 8 <= rest.size()) {
            double v;
            std::memcpy(&v, rest.data() + at, 8);
            at += 8;
            return v;
        }
        return static_cast<double>(sel) * 1000.0 - 100000.0;
    };
    auto v = f->evaluate(lookup);
    check(calls <= arity(f->op()));
    if (!v) {
        check(last_missing && v.error() == last);
    } else {
        check(!last_missing);
    }
    for (const auto& o : f->operands()) {
        if (auto* g = std::get_if<Operand::Guide>(&o.value)) check(Operand::parse(g->name) == o);
    }
    return 0;
}
