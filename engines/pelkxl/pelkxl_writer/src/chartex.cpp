// Chart-extension chart parts and their style parts.
#include "pelkxl_writer/emit/chartex.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/numtext.hpp"
#include "pelkxl_writer/emit/charts.hpp"
#include "pelkxl_writer/xml_escape.hpp"

namespace pelkxl_writer::emit::chartex {

namespace mc = model::chart;
using mc::ChartExLayout;

namespace {

// Shortest round-trip digits, no exponent; nothing for a value that is not finite.
bool write_number(std::string& out, double v) {
    if (!std::isfinite(v)) return false;
    out += base::numtext::plain(v);
    return true;
}

void number_attr(std::string& out, std::string_view name, const std::optional<double>& v) {
    if (!v || !std::isfinite(*v)) return;
    out += ' ';
    out += name;
    out += "=\"";
    write_number(out, *v);
    out += '"';
}

std::string unique_id(unsigned number) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "{00000000-0000-4000-8000-%012X}", number);
    return buf;
}

std::string_view layout_id(ChartExLayout l) {
    switch (l) {
        case ChartExLayout::Waterfall: return "waterfall";
        case ChartExLayout::Histogram:
        case ChartExLayout::Pareto: return "clusteredColumn";
        case ChartExLayout::BoxWhisker: return "boxWhisker";
        case ChartExLayout::Funnel: return "funnel";
        case ChartExLayout::Treemap: return "treemap";
        case ChartExLayout::Sunburst: return "sunburst";
        case ChartExLayout::RegionMap: return "regionMap";
    }
    return "waterfall";
}

// One more than the largest index, at least `declared`.
std::uint64_t point_count(std::uint32_t declared, std::uint64_t largest_plus_one) {
    return std::max<std::uint64_t>(declared, largest_plus_one);
}

void binning(std::string& out, const mc::ChartExOptions& o) {
    out += "<cx:binning";
    number_attr(out, "underflow", o.underflow);
    number_attr(out, "overflow", o.overflow);
    out += '>';
    if (o.bin_size) {
        // A size that is not finite has no number text: left out.
        if (std::isfinite(*o.bin_size)) {
            out += "<cx:binSize val=\"";
            write_number(out, *o.bin_size);
            out += "\"/>";
        }
    } else if (o.bin_count) {
        out += "<cx:binCount val=\"";
        out += base::numtext::integer(std::uint64_t(*o.bin_count));
        out += "\"/>";
    }
    out += "</cx:binning>";
}

void flag_attr(std::string& out, std::string_view name, const std::optional<bool>& v) {
    if (!v) return;
    out += ' ';
    out += name;
    out += *v ? "=\"1\"" : "=\"0\"";
}

}  // namespace

std::string emit_waterfall_chart_xml(const mc::Chart& chart) {
    static const mc::ChartExOptions kDefaults{};
    const mc::ChartExOptions& o = chart.chartex ? *chart.chartex : kDefaults;
    const ChartExLayout layout = o.layout;
    std::string out;
    out.reserve(2048);
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
           "<cx:chartSpace xmlns:cx=\"http://schemas.microsoft.com/office/drawing/2014/chartex\" "
           "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
           "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
           "<cx:chartData><cx:data id=\"0\">";
    const mc::Series* first = chart.series.empty() ? nullptr : &chart.series.front();

    // Categories.
    out += "<cx:strDim type=\"cat\">";
    const bool cat_formula = first && first->categories;
    if (cat_formula) {
        out += "<cx:f>";
        xml_escape::push_markup_text(out, first->categories->to_formula_string());
        out += "</cx:f>";
    }
    std::uint64_t largest = 0;
    for (const auto& p : chart.chartex_categories) largest = std::max<std::uint64_t>(largest, std::uint64_t(p.index) + 1);
    std::uint64_t n = point_count(chart.chartex_category_count, largest);
    if (!cat_formula || n > 0) {
        out += "<cx:lvl ptCount=\"";
        out += base::numtext::integer(n);
        out += "\">";
        for (const auto& p : chart.chartex_categories) {
            out += "<cx:pt idx=\"";
            out += base::numtext::integer(std::uint64_t(p.index));
            out += "\">";
            xml_escape::push_markup_text(out, p.text);
            out += "</cx:pt>";
        }
        out += "</cx:lvl>";
    }
    out += "</cx:strDim>";

    // Values.
    const std::string_view dim = layout == ChartExLayout::Treemap || layout == ChartExLayout::Sunburst ? "size"
                                 : layout == ChartExLayout::RegionMap                                  ? "colorVal"
                                                                                                       : "val";
    out += "<cx:numDim type=\"";
    out += dim;
    out += "\">";
    const bool val_formula = first && first->values;
    if (val_formula) {
        out += "<cx:f>";
        xml_escape::push_markup_text(out, first->values->to_formula_string());
        out += "</cx:f>";
    }
    largest = 0;
    for (const auto& p : chart.chartex_values) largest = std::max<std::uint64_t>(largest, std::uint64_t(p.index) + 1);
    n = point_count(chart.chartex_value_count, largest);
    if (!val_formula || n > 0) {
        out += "<cx:lvl ptCount=\"";
        out += base::numtext::integer(n);
        out += "\">";
        for (const auto& p : chart.chartex_values) {
            if (!std::isfinite(p.value)) continue;  // no number text: the point is left out
            out += "<cx:pt idx=\"";
            out += base::numtext::integer(std::uint64_t(p.index));
            out += "\">";
            write_number(out, p.value);
            out += "</cx:pt>";
        }
        out += "</cx:lvl>";
    }
    out += "</cx:numDim></cx:data></cx:chartData><cx:chart>";

    // Title: the run texts joined, without formatting.
    if (chart.title) {
        std::string text;
        for (const auto& r : chart.title->runs) text += r.text;
        if (!text.empty()) {
            out += "<cx:title><cx:tx><cx:rich><a:bodyPr/><a:lstStyle/><a:p><a:r><a:t>";
            xml_escape::push_markup_text(out, text);
            out += "</a:t></a:r></a:p></cx:rich></cx:tx></cx:title>";
        }
    }

    out += "<cx:plotArea><cx:plotAreaRegion>";
    if (layout == ChartExLayout::Pareto) {
        out += "<cx:series layoutId=\"clusteredColumn\" uniqueId=\"";
        out += unique_id(0);
        out += "\"><cx:dataId val=\"0\"/><cx:layoutPr>";
        if (o.bin_size || o.bin_count || o.underflow || o.overflow) {
            binning(out, o);
        } else {
            out += "<cx:aggregation/>";
        }
        out += "</cx:layoutPr><cx:axisId val=\"1\"/></cx:series><cx:series layoutId=\"paretoLine\" ownerIdx=\"0\" "
               "uniqueId=\"";
        out += unique_id(1);
        out += "\"><cx:axisId val=\"2\"/></cx:series>";
    } else {
        out += "<cx:series layoutId=\"";
        out += layout_id(layout);
        out += "\" uniqueId=\"";
        out += unique_id(0);
        out += "\"><cx:dataId val=\"0\"/>";
        switch (layout) {
            case ChartExLayout::Waterfall:
                if (chart.waterfall_connector_lines || !chart.waterfall_subtotals.empty()) {
                    out += "<cx:layoutPr>";
                    if (chart.waterfall_connector_lines)
                        out += *chart.waterfall_connector_lines ? "<cx:visibility connectorLines=\"1\"/>"
                                                                : "<cx:visibility connectorLines=\"0\"/>";
                    if (!chart.waterfall_subtotals.empty()) {
                        out += "<cx:subtotals>";
                        for (const auto i : chart.waterfall_subtotals) {
                            out += "<cx:idx val=\"";
                            out += base::numtext::integer(std::uint64_t(i));
                            out += "\"/>";
                        }
                        out += "</cx:subtotals>";
                    }
                    out += "</cx:layoutPr>";
                }
                break;
            case ChartExLayout::Histogram:
                out += "<cx:layoutPr>";
                binning(out, o);
                out += "</cx:layoutPr>";
                break;
            case ChartExLayout::BoxWhisker:
                out += "<cx:layoutPr><cx:visibility";
                flag_attr(out, "meanLine", o.mean_line);
                flag_attr(out, "meanMarker", o.mean_marker);
                flag_attr(out, "outliers", o.outliers);
                flag_attr(out, "nonoutliers", o.nonoutliers);
                out += "/>";
                if (o.quartile_method) {
                    out += "<cx:statistics quartileMethod=\"";
                    out += xml_escape::markup_attr(*o.quartile_method);
                    out += "\"/>";
                }
                out += "</cx:layoutPr>";
                break;
            case ChartExLayout::Treemap:
            case ChartExLayout::Sunburst:
                if (o.parent_label_overlapping)
                    out += *o.parent_label_overlapping
                               ? "<cx:layoutPr><cx:parentLabelLayout val=\"overlapping\"/></cx:layoutPr>"
                               : "<cx:layoutPr><cx:parentLabelLayout val=\"none\"/></cx:layoutPr>";
                break;
            case ChartExLayout::RegionMap:
                out += "<cx:layoutPr>";
                if (o.region_label_layout) {
                    out += "<cx:regionLabelLayout val=\"";
                    out += *o.region_label_layout == "all" ? std::string("showAll")
                                                           : xml_escape::markup_attr(*o.region_label_layout);
                    out += "\"/>";
                }
                out += "<cx:geography cultureLanguage=\"en-US\" cultureRegion=\"US\" attribution=\"Powered by Bing\"";
                if (o.projection_type && *o.projection_type != "automatic") {
                    out += " projectionType=\"";
                    out += xml_escape::markup_attr(*o.projection_type);
                    out += '"';
                }
                out += "/></cx:layoutPr>";
                break;
            default: break;
        }
        out += "</cx:series>";
    }
    out += "</cx:plotAreaRegion>";
    static constexpr std::string_view kCatAxis = "<cx:axis id=\"0\"><cx:catScaling gapWidth=\"0\"/><cx:tickLabels/></cx:axis>";
    static constexpr std::string_view kValGrid =
        "<cx:axis id=\"1\"><cx:valScaling/><cx:majorGridlines/><cx:tickLabels/></cx:axis>";
    switch (layout) {
        case ChartExLayout::Waterfall:
            out += kCatAxis;
            out += "<cx:axis id=\"1\"><cx:valScaling/><cx:tickLabels/></cx:axis>";
            break;
        case ChartExLayout::Histogram:
        case ChartExLayout::BoxWhisker:
            out += kCatAxis;
            out += kValGrid;
            break;
        case ChartExLayout::Pareto:
            out += kCatAxis;
            out += kValGrid;
            out += "<cx:axis id=\"2\"><cx:valScaling min=\"0\" max=\"1\"/><cx:units unit=\"percentage\"/>"
                   "<cx:tickLabels/></cx:axis>";
            break;
        case ChartExLayout::Funnel:
            out += "<cx:axis id=\"0\"><cx:catScaling gapWidth=\"2.19\"/><cx:tickLabels/></cx:axis>";
            break;
        default: break;
    }
    out += "</cx:plotArea>";
    if (chart.legend) {
        static constexpr std::string_view kPositions[] = {"r", "l", "t", "b", "tr"};
        out += "<cx:legend pos=\"";
        out += kPositions[static_cast<std::size_t>(chart.legend->position) % 5];
        out += '"';
        flag_attr(out, "overlay", chart.legend->overlay);
        out += "/>";
    }
    out += "</cx:chart>";
    if (chart.globalization) charts::emit_globalization_ext(out, *chart.globalization, "cx");
    out += "</cx:chartSpace>";
    return out;
}

namespace {

constexpr std::string_view kTx1 = "<a:schemeClr val=\"tx1\"/>";

std::string scheme_mo(std::string_view name, int m, int o) {
    return "<a:schemeClr val=\"" + std::string(name) + "\"><a:lumMod val=\"" + std::to_string(m) +
           "\"/><a:lumOff val=\"" + std::to_string(o) + "\"/></a:schemeClr>";
}

std::string flat_line(int m, int o) {
    return "<a:ln w=\"9525\" cap=\"flat\" cmpd=\"sng\" algn=\"ctr\"><a:solidFill>" + scheme_mo("tx1", m, o) +
           "</a:solidFill><a:round/></a:ln>";
}

struct Entry {
    std::string_view name;
    bool auto_line = false, auto_fill = false;
    std::string font{};
    std::string shape{};
    int size = 0;
    std::string_view extra_attr{};
    std::string_view after{};
};

void write_entry(std::string& out, const Entry& e) {
    out += "<cs:";
    out += e.name;
    out += e.extra_attr;
    out += '>';
    out += e.auto_line ? "<cs:lnRef idx=\"0\"><cs:styleClr val=\"auto\"/></cs:lnRef>" : "<cs:lnRef idx=\"0\"/>";
    out += e.auto_fill ? "<cs:fillRef idx=\"0\"><cs:styleClr val=\"auto\"/></cs:fillRef>" : "<cs:fillRef idx=\"0\"/>";
    out += "<cs:effectRef idx=\"0\"/><cs:fontRef idx=\"minor\">";
    out += e.font;
    out += "</cs:fontRef>";
    if (!e.shape.empty()) {
        out += "<cs:spPr>";
        out += e.shape;
        out += "</cs:spPr>";
    }
    if (e.size) {
        out += "<cs:defRPr sz=\"";
        out += std::to_string(e.size);
        out += "\"/>";
    }
    out += e.after;
    out += "</cs:";
    out += e.name;
    out += '>';
}

}  // namespace

std::string emit_chartex_style_xml(ChartExLayout layout) {
    int style_id = 366;
    int label_size = 900;
    std::string label_color = scheme_mo("tx1", 65000, 35000);
    bool point_line_auto = false;
    std::string point_outline;
    switch (layout) {
        case ChartExLayout::BoxWhisker:
            style_id = 406;
            point_line_auto = true;
            point_outline = "<a:ln><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill></a:ln>";
            break;
        case ChartExLayout::Funnel: style_id = 419; break;
        case ChartExLayout::Treemap:
        case ChartExLayout::Sunburst:
            style_id = 381;
            label_color = "<a:schemeClr val=\"lt1\"/>";
            point_outline = "<a:ln w=\"19050\"><a:solidFill><a:schemeClr val=\"lt1\"/></a:solidFill></a:ln>";
            break;
        case ChartExLayout::RegionMap:
            style_id = 494;
            label_size = 850;
            point_outline = "<a:ln w=\"3175\"><a:solidFill><a:schemeClr val=\"bg1\"/></a:solidFill></a:ln>";
            break;
        default: break;
    }
    const std::string tx1_65 = scheme_mo("tx1", 65000, 35000);
    const std::string ph_fill = "<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>";
    const std::string point_line =
        "<a:ln w=\"28575\" cap=\"rnd\"><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill><a:round/></a:ln>";
    constexpr std::string_view kMods = " mods=\"allowNoFillOverride allowNoLineOverride\"";
    const std::string tx1(kTx1);

    std::string out;
    out.reserve(9800);
    out += "<cs:chartStyle xmlns:cs=\"http://schemas.microsoft.com/office/drawing/2012/chartStyle\" "
           "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" id=\"";
    out += std::to_string(style_id);
    out += "\">";
    write_entry(out, {"axisTitle", false, false, tx1_65, "", 900});
    write_entry(out, {"categoryAxis", false, false, tx1_65, flat_line(15000, 85000), 900});
    write_entry(out, {"chartArea", false, false, tx1,
                      "<a:solidFill><a:schemeClr val=\"bg1\"/></a:solidFill>" + flat_line(15000, 85000), 1000, kMods});
    write_entry(out, {"dataLabel", false, false, label_color, "", label_size});
    write_entry(out, {"dataLabelCallout", false, false, scheme_mo("dk1", 65000, 35000),
                      "<a:solidFill><a:schemeClr val=\"lt1\"/></a:solidFill><a:ln><a:solidFill><a:schemeClr "
                      "val=\"dk1\"><a:lumMod val=\"25000\"/><a:lumOff val=\"75000\"/></a:schemeClr></a:solidFill></a:ln>",
                      900, {},
                      "<cs:bodyPr rot=\"0\" spcFirstLastPara=\"1\" vertOverflow=\"clip\" horzOverflow=\"clip\" "
                      "vert=\"horz\" wrap=\"square\" lIns=\"36576\" tIns=\"18288\" rIns=\"36576\" bIns=\"18288\" "
                      "anchor=\"ctr\" anchorCtr=\"1\"><a:spAutoFit/></cs:bodyPr>"});
    write_entry(out, {"dataPoint", point_line_auto, true, tx1, ph_fill + point_outline, 0});
    write_entry(out, {"dataPoint3D", false, true, tx1, ph_fill, 0});
    write_entry(out, {"dataPointLine", true, false, tx1, point_line, 0});
    write_entry(out, {"dataPointMarker", false, true, tx1,
                      ph_fill + "<a:ln w=\"9525\"><a:solidFill><a:schemeClr val=\"lt1\"/></a:solidFill></a:ln>", 0});
    out += "<cs:dataPointMarkerLayout symbol=\"circle\" size=\"5\"/>";
    write_entry(out, {"dataPointWireframe", true, false, tx1, point_line, 0});
    write_entry(out, {"dataTable", false, false, tx1_65,
                      "<a:ln w=\"9525\"><a:solidFill>" + scheme_mo("tx1", 15000, 85000) + "</a:solidFill></a:ln>", 900});
    write_entry(out, {"downBar", false, false, "<a:schemeClr val=\"dk1\"/>",
                      "<a:solidFill>" + scheme_mo("dk1", 65000, 35000) +
                          "</a:solidFill><a:ln w=\"9525\"><a:solidFill>" + tx1_65 + "</a:solidFill></a:ln>",
                      0});
    write_entry(out, {"dropLine", false, false, tx1, flat_line(35000, 65000), 0});
    write_entry(out, {"errorBar", false, false, tx1, flat_line(65000, 35000), 0});
    write_entry(out, {"floor", false, false, tx1, "", 0});
    write_entry(out, {"gridlineMajor", false, false, tx1, flat_line(15000, 85000), 0});
    write_entry(out, {"gridlineMinor", false, false, tx1, flat_line(15000, 85000), 0});
    write_entry(out, {"hiLoLine", false, false, tx1, flat_line(75000, 25000), 0});
    write_entry(out, {"leaderLine", false, false, tx1, flat_line(35000, 65000), 0});
    write_entry(out, {"legend", false, false, tx1_65, "", 900});
    write_entry(out, {"plotArea", false, false, tx1, "", 0, kMods});
    write_entry(out, {"plotArea3D", false, false, tx1, "", 0, kMods});
    write_entry(out, {"seriesAxis", false, false, tx1_65, flat_line(15000, 85000), 900});
    write_entry(out, {"seriesLine", false, false, tx1,
                      "<a:ln w=\"9525\" cap=\"flat\"><a:solidFill><a:srgbClr val=\"D9D9D9\"/></a:solidFill><a:round/></a:ln>",
                      0});
    write_entry(out, {"title", false, false, tx1_65, "", 1400});
    write_entry(out, {"trendline", true, false, tx1,
                      "<a:ln w=\"19050\" cap=\"rnd\"><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill><a:prstDash "
                      "val=\"sysDash\"/></a:ln>",
                      0});
    write_entry(out, {"trendlineLabel", false, false, tx1_65, "", 900});
    write_entry(out, {"upBar", false, false, "<a:schemeClr val=\"dk1\"/>",
                      "<a:solidFill><a:schemeClr val=\"lt1\"/></a:solidFill><a:ln w=\"9525\"><a:solidFill>" +
                          scheme_mo("tx1", 15000, 85000) + "</a:solidFill></a:ln>",
                      0});
    write_entry(out, {"valueAxis", false, false, tx1_65, "", 900});
    write_entry(out, {"wall", false, false, tx1, "", 0});
    out += "</cs:chartStyle>";
    return out;
}

}  // namespace pelkxl_writer::emit::chartex
