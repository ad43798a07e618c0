#pragma once
// Guide-free DrawingML custom geometry read into and written from the JSON
// path form.
#include <expected>
#include <string>
#include <string_view>

#include "pelkrender_geometry/path_json.hpp"

namespace pelkrender_geometry::cust_geom {

// The DrawingML main namespace, bound when the element's prefix is undeclared.
inline constexpr std::string_view kDrawingMlNamespace = "http://schemas.openxmlformats.org/drawingml/2006/main";

// Reads one custom geometry element (its prefix may be undeclared).
std::expected<path_json::Path, path_json::PathError> parse_cust_geom(std::string_view xml);

// The custom geometry element of `path`, names prefixed with `prefix` (no
// colon; empty for none). The caller declares the prefix.
std::string path_to_cust_geom_xml(const path_json::Path& path, std::string_view prefix);

}  // namespace pelkrender_geometry::cust_geom
