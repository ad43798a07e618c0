#pragma once
// Ordinary chart parts (c:chartSpace) from the writer's chart model: the part
// itself, its relationships and colour style part, and the element writers
// for plot groups, axes, series, labels, titles, text and shapes.
//
// Texts: cached point texts use `push_escaped_xstring` ("_xHHHH_" escapes);
// every other text is chart markup and drops characters XML 1.0 forbids.
// Numbers that are not finite are never written: such a cached point, or any
// element or attribute carrying one, is left out.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pelkxl_writer/model/chart.hpp"

namespace pelkxl_writer::emit::charts {

namespace mc = model::chart;

// ---- the part ----

// The complete chart part. A chart of the chart-extension kind gives
// `chartex::emit_waterfall_chart_xml` of it.
std::string emit_chart_xml(const mc::Chart& chart);

// The globalization extension list with element prefix `prefix` ("c", "cx").
void emit_globalization_ext(std::string& out, const std::vector<std::pair<std::string, std::string>>& pairs,
                            std::string_view prefix);

// The chart part's relationships part, or nothing when it would be empty.
// `pictures`: (image number, extension) in the order of the chart's images.
std::optional<std::string> emit_chart_package_relationships(
    bool style_part, bool color_part, std::uint32_t style_number,
    const std::vector<std::pair<std::uint32_t, std::string>>& pictures);

// The colour style part of `style`.
std::string emit_modern_chart_color_style_xml(const mc::ColorStyle& style);

// ---- axes assembly ----

// A value axis of a combined chart on the secondary side, with the category
// axis made for it (absent when the primary chart has none).
struct SecondaryAxisPair {
    std::optional<mc::ChartAxis> category_axis{};
    const mc::ChartAxis* value_axis = nullptr;
};
using SecondaryAxes = std::vector<SecondaryAxisPair>;

// The axis itself, or a copy of it (what `resolve_cross_axis` gives).
class ResolvedAxis {
public:
    static ResolvedAxis borrowed(const mc::ChartAxis& axis) {
        ResolvedAxis r;
        r.borrowed_ = &axis;
        return r;
    }
    static ResolvedAxis owned(mc::ChartAxis axis) {
        ResolvedAxis r;
        r.owned_ = std::move(axis);
        return r;
    }
    const mc::ChartAxis& get() const { return owned_ ? *owned_ : *borrowed_; }
    bool is_owned() const { return owned_.has_value(); }

private:
    ResolvedAxis() = default;
    const mc::ChartAxis* borrowed_ = nullptr;
    std::optional<mc::ChartAxis> owned_{};
};

// The axis unchanged when its crossing id names one of the chart's primary
// axes or the value axis of a secondary pair; else a copy crossing `fallback`.
ResolvedAxis resolve_cross_axis(const mc::ChartAxis& axis, const mc::Chart& chart, const SecondaryAxes& secondary,
                                std::uint32_t fallback);

// ---- plot groups ----

// One plot group (c:barChart, ...) of `chart` with the axis ids given; series
// indices and orders are moved up by `index_offset`.
void emit_plot(std::string& out, const mc::Chart& chart, std::uint32_t category_id, std::uint32_t value_id,
               bool with_series_axis, std::uint32_t series_id, std::uint32_t index_offset);
void emit_up_down_bars(std::string& out, const mc::UpDownBars& bars);

// A reference that is a bare defined name (gets "[0]!" in a chart part).
bool is_bare_defined_name(const mc::Reference& reference);

// ---- axes ----

void emit_axis(std::string& out, const mc::ChartAxis& axis);
void emit_secondary_value_axis(std::string& out, const mc::ValueAxis& axis);

// ---- series ----

void emit_series(std::string& out, const mc::Series& series, mc::ChartKind kind);
void emit_data_labels(std::string& out, const mc::DataLabels& labels);
void emit_data_label_content(std::string& out, const mc::DataLabels& labels);
void emit_series_text(std::string& out, const mc::SeriesText& text, const std::optional<mc::StrCache>& cache,
                      bool full_formula);
void emit_category_data(std::string& out, const mc::Reference& reference,
                        const std::optional<mc::CategoryData>& cache);
void emit_number_reference(std::string& out, const mc::Reference& reference, const mc::NumCache* cache);
void emit_string_cache(std::string& out, const mc::StrCache& cache);
void emit_marker(std::string& out, const mc::Marker& marker);

// Cached text: "&" "<" ">" as entities; characters XML forbids (carriage
// return included) as "_xHHHH_"; an "_" that would read back as the start of
// such an escape as "_x005F_". Tab and line feed unchanged.
void push_escaped_xstring(std::string& out, std::string_view text);

// ---- text and shapes ----

void emit_title(std::string& out, const mc::ChartTitle& title);
void emit_text_properties(std::string& out, const mc::TextProperties& text);
void emit_run_text_properties(std::string& out, const std::vector<mc::TitleRun>& runs,
                              const mc::BodyProperties* body);
void emit_body_properties(std::string& out, const mc::BodyProperties* body);
void emit_paragraphs(std::string& out, const std::vector<mc::TitleRun>& runs);
void emit_paragraph_start(std::string& out, const std::optional<mc::Caps>& caps);
void emit_shape_properties(std::string& out, const mc::ShapeProperties& shape);
void emit_scheme_color(std::string& out, const mc::SchemeColor& color);
void emit_layout(std::string& out, const mc::ManualLayout& layout);

// A colour text as written in srgbClr: eight characters (alpha first) give
// their last six; the result is attribute-escaped.
std::string normalized_color(std::string_view color);

// A chart number: whole values below 1e16 as integer digits ("0" for -0.0),
// else the shortest round-trip digits without exponent. A value that is not
// finite writes nothing and gives false.
bool write_chart_number(std::string& out, double v);

}  // namespace pelkxl_writer::emit::charts
