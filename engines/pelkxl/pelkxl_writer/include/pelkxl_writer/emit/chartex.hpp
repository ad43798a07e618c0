#pragma once
// Chart-extension chart parts (cx:chartSpace: waterfall, histogram, pareto,
// box-and-whisker, funnel, treemap, sunburst, region map) and their style part.
#include <string>

#include "pelkxl_writer/model/chart.hpp"

namespace pelkxl_writer::emit::chartex {

// The complete chart part of a chart of the chart-extension kind. Points whose
// value is not finite are left out (the point count is kept).
std::string emit_waterfall_chart_xml(const model::chart::Chart& chart);

// The chart style part for `layout`: 31 fixed entries with the layout's
// style id, label colour and size, and data-point line and outline.
std::string emit_chartex_style_xml(model::chart::ChartExLayout layout);

}  // namespace pelkxl_writer::emit::chartex
