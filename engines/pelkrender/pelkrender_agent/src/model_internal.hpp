#pragma once
// Helpers shared by the model's sources.
#include <cstdint>

#include <nlohmann/json.hpp>

namespace pelkrender_agent::model::detail {

// Ieee: 0.0 == -0.0, NaN unequal to itself. Exact: NaN equals NaN, signs of zero differ.
enum class FloatEq { Ieee, Exact };
bool float_equal(double a, double b, FloatEq feq);
bool json_equal_with(const nlohmann::json& a, const nlohmann::json& b, FloatEq feq);
// Estimate of the heap bytes a JSON value holds.
std::uint64_t json_heap_bytes(const nlohmann::json& v);
// Unicode Alphabetic or Numeric (Nd, Nl, No).
bool is_alphanumeric(char32_t c);

}  // namespace pelkrender_agent::model::detail
