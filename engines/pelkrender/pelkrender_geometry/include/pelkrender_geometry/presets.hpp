#pragma once
// The DrawingML preset shapes, built into the program and read once on first
// use into a table of geometry definitions keyed by name.
#include <expected>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "pelkrender_geometry/eval.hpp"
#include "pelkrender_geometry/model.hpp"

namespace pelkrender_geometry::presets {

using PresetTable = std::map<std::string, model::GeometryDef, std::less<>>;

// The preset of that name (exact, case-sensitive), or null.
const model::GeometryDef* preset(std::string_view name);

// Every preset name in ascending byte order.
std::span<const std::string> preset_names();

// evaluate() of the named preset at w x h with a quarter turn as the largest
// arc piece; UnknownPreset when there is no such preset.
std::expected<eval::EvaluatedGeometry, eval::GeometryError> evaluate_preset(
    std::string_view name, std::span<const model::Guide> overrides, double w, double h);

// Reads a preset definitions document (the built-in one or a variant of it);
// the error text names the preset and the element at fault.
std::expected<PresetTable, std::string> parse_preset_definitions(std::string_view text);

// parse_preset_definitions() of built-in text: a failure is a broken build and
// stops the process with "embedded presetShapeDefinitions.xml is invalid: ...".
PresetTable load_builtin_or_stop(std::string_view text);

}  // namespace pelkrender_geometry::presets
