// The package driver: the model checks and compactions, the numbering of
// every part, the ordered part plan and the writing phase with its
// precompression windows.
#include <deque>
#include <functional>
#include <set>

#include <fmt/format.h>

#include "base/debug_text.hpp"
#include "pelkxl_writer/emit/calc_chain_xml.hpp"
#include "pelkxl_writer/emit/cell_image_metadata.hpp"
#include "pelkxl_writer/emit/cell_image_rich_values.hpp"
#include "pelkxl_writer/emit/cell_image_types.hpp"
#include "pelkxl_writer/emit/chartex.hpp"
#include "pelkxl_writer/emit/charts.hpp"
#include "pelkxl_writer/emit/comments_xml.hpp"
#include "pelkxl_writer/emit/content_types.hpp"
#include "pelkxl_writer/emit/doc_props.hpp"
#include "pelkxl_writer/emit/drawings.hpp"
#include "pelkxl_writer/emit/drawings_vml.hpp"
#include "pelkxl_writer/emit/form_controls.hpp"
#include "pelkxl_writer/emit/persons_xml.hpp"
#include "pelkxl_writer/emit/rels.hpp"
#include "pelkxl_writer/emit/shape_media.hpp"
#include "pelkxl_writer/emit/sheet_data.hpp"
#include "pelkxl_writer/emit/styles_xml.hpp"
#include "pelkxl_writer/emit/tables_xml.hpp"
#include "pelkxl_writer/emit/threaded_comments_xml.hpp"
#include "pelkxl_writer/emit/workbook_xml.hpp"
#include "pelkxl_writer/package.hpp"
#include "pelkxl_writer/xml_escape.hpp"

namespace pelkxl_writer {

namespace {

namespace mb = model::workbook;
namespace mw = model::worksheet;
namespace mch = model::chart;
namespace md = model::drawing;
namespace bz = base::zip;
using emit::drawings::DrawingItem;

constexpr std::size_t kVmlShapeIds = 1023;
constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";
constexpr std::string_view kChartStyleNs = "http://schemas.microsoft.com/office/drawing/2012/chartStyle";
constexpr std::string_view kDrawingMlNs = "http://schemas.openxmlformats.org/drawingml/2006/main";

IoError invalid(std::string text) { return {IoError::Kind::InvalidInput, std::move(text)}; }

std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

base::Bytes bytes_of(std::string_view text) { return base::Bytes(text.begin(), text.end()); }
base::Bytes bytes_of(const std::vector<std::uint8_t>& data) { return base::Bytes(data.begin(), data.end()); }

std::string media_name(std::uint32_t n, std::string_view ext) {
    return fmt::format("xl/media/image{}.{}", n, xml_escape::drop_forbidden(ext));
}

// Numbers images by content: equal bytes under one content type share one.
class ImageRegistry {
public:
    explicit ImageRegistry(std::uint32_t& counter) : counter_(counter) {}

    std::pair<std::uint32_t, std::string> lookup(const std::vector<std::uint8_t>& bytes, std::string_view ext) {
        const std::string_view type = emit::drawings::content_type_for_ext(ext);
        const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        auto& list = entries_[{std::hash<std::string_view>{}(view), std::string(type)}];
        for (const auto& e : list)
            if (*e.bytes == bytes) return {e.number, e.ext};
        const std::uint32_t n = counter_++;
        list.push_back({n, lower_ascii(ext), &bytes});
        return {n, list.back().ext};
    }

private:
    struct Entry {
        std::uint32_t number;
        std::string ext;
        const std::vector<std::uint8_t>* bytes;
    };
    std::uint32_t& counter_;
    std::map<std::pair<std::size_t, std::string>, std::vector<Entry>> entries_;
};

bool has_drawing(const mw::WorksheetContent& s) {
    return !s.images.empty() || !s.charts.empty() || !s.shapes.empty() || !s.retained_anchors.empty() ||
           !s.form_controls.empty();
}

// The VML shapes a sheet will hold: its notes, the placeholders its thread
// roots will receive and its form controls.
std::size_t vml_shape_count(const mw::WorksheetContent& s) {
    std::set<std::string_view> placeholders;
    for (const auto& t : s.threaded_comments)
        if (!t.parent_id && !s.comments.contains(t.cell_ref)) placeholders.insert(t.cell_ref);
    return s.comments.size() + placeholders.size() + s.form_controls.size();
}

bool has_metadata(const mb::Workbook& wb) {
    return wb.rich_value_count() != 0 || wb.checkbox_count() != 0 || wb.has_dynamic_array_formulas();
}

// The default colour part of a chart-extension chart.
std::string chartex_colors() {
    std::string out = fmt::format("<cs:colorStyle xmlns:cs=\"{}\" xmlns:a=\"{}\" meth=\"cycle\" id=\"10\">",
                                  kChartStyleNs, kDrawingMlNs);
    for (int i = 1; i <= 6; ++i) fmt::format_to(std::back_inserter(out), "<a:schemeClr val=\"accent{}\"/>", i);
    out += "<cs:variation/>";
    const std::pair<int, int> variations[] = {{60000, 0}, {80000, 20000}, {80000, 0}, {60000, 40000},
                                              {50000, 0}, {70000, 30000}, {70000, 0}, {50000, 50000}};
    for (const auto& [mod, off] : variations) {
        fmt::format_to(std::back_inserter(out), "<cs:variation><a:lumMod val=\"{}\"/>", mod);
        if (off) fmt::format_to(std::back_inserter(out), "<a:lumOff val=\"{}\"/>", off);
        out += "</cs:variation>";
    }
    out += "</cs:colorStyle>";
    return out;
}

std::string chartex_rels(std::uint32_t s) {
    return fmt::format(
        "{}<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"http://schemas.microsoft.com/office/2011/relationships/chartStyle\" "
        "Target=\"style{}.xml\"/>"
        "<Relationship Id=\"rId2\" Type=\"http://schemas.microsoft.com/office/2011/relationships/chartColorStyle\" "
        "Target=\"colors{}.xml\"/></Relationships>",
        kDeclaration, s, s);
}

// "rId{n}" to n + k, for the relationships that follow a picture's image.
std::string following_id(std::string_view id, std::uint32_t k) {
    std::uint32_t n = 0;
    for (char c : id.substr(std::min<std::size_t>(3, id.size())))
        if (c >= '0' && c <= '9') n = n * 10 + std::uint32_t(c - '0');
    return fmt::format("rId{}", n + k);
}

class PlanBuilder {
public:
    PlanBuilder(const mb::Workbook& wb, std::vector<PlannedPart>& plan) : wb_(wb), plan_(plan) {}

    void add(std::string name, base::Bytes data) {
        plan_.push_back({PlannedPart::Bytes{std::move(name), std::move(data)}});
    }
    void add(std::string name, std::string_view text) { add(std::move(name), bytes_of(text)); }

    // Comments, VML drawing, comment pictures, controls, threaded comments, tables.
    std::expected<void, IoError> sheet_side_parts(std::size_t i, const SheetOrdinals& o) {
        const auto& sheet = wb_.sheets[i];
        const std::size_t p = i + 1;
        if (!sheet.comments.empty())
            add(fmt::format("xl/comments/comments{}.xml", p), emit::comments_xml::emit(sheet, wb_.comment_authors));
        if (!sheet.comments.empty() || !sheet.form_controls.empty()) {
            auto vml = emit::rels::emit_vml_drawing_rels(sheet, o.comment_images, o.comment_image_exts);
            if (!vml) return std::unexpected(IoError::other(vml.error()));
            if (!vml->part.empty()) add(fmt::format("xl/drawings/_rels/vmlDrawing{}.vml.rels", p), vml->part);
            add(fmt::format("xl/drawings/vmlDrawing{}.vml", p),
                emit::drawings_vml::emit_for_sheet_with_image_rids(sheet, std::uint32_t(i), vml->comment_ids));
            std::size_t k = 0;
            for (const auto& [ref, comment] : sheet.comments) {
                if (k < o.comment_images.size() && comment.fill_picture && o.comment_images[k] &&
                    o.comment_image_exts[k])
                    add(media_name(*o.comment_images[k], *o.comment_image_exts[k]),
                        bytes_of(comment.fill_picture->bytes));
                ++k;
            }
        }
        for (std::size_t k = 0; k < sheet.form_controls.size(); ++k)
            add(fmt::format("xl/ctrlProps/ctrlProp{}.xml", o.first_ctrl_prop + k),
                emit::form_controls::emit_properties(sheet.form_controls[k]));
        if (!sheet.threaded_comments.empty())
            add(fmt::format("xl/threadedComments/threadedComments{}.xml", p),
                emit::threaded_comments_xml::emit(sheet.threaded_comments));
        for (std::size_t k = 0; k < sheet.tables.size(); ++k) {
            const std::uint64_t n = o.first_table + k;
            add(fmt::format("xl/tables/table{}.xml", n), emit::tables_xml::emit(sheet.tables[k], std::size_t(n - 1)));
        }
        return {};
    }

    // The drawing, its media and its charts.
    std::expected<void, IoError> drawing_parts(std::size_t i, const SheetOrdinals& o, std::uint32_t d) {
        const auto& sheet = wb_.sheets[i];
        std::vector<std::uint32_t> chart_numbers, style_numbers;
        std::uint32_t ordinary = 0, extension = 0;
        for (std::size_t k = 0; k < sheet.charts.size(); ++k) {
            const bool ex = sheet.charts[k].kind == mch::ChartKind::ChartEx;
            chart_numbers.push_back(ex ? o.first_chart_ex + extension++ : o.first_chart + ordinary++);
            style_numbers.push_back(o.first_chart_style + std::uint32_t(k));
        }
        auto rels = emit::rels::emit_drawing_rels_with_charts(sheet, o.picture_images, o.picture_exts, chart_numbers,
                                                              o.shape_media_images, o.shape_media_exts);
        if (!rels) return std::unexpected(IoError::other(rels.error()));
        add(fmt::format("xl/drawings/_rels/drawing{}.xml.rels", d), rels->part);

        std::vector<DrawingItem> items;
        for (std::size_t k = 0; k < std::min(sheet.images.size(), rels->picture_ids.size()); ++k) {
            const auto& img = sheet.images[k];
            DrawingItem::Picture pic{img, rels->picture_ids[k]};
            std::uint32_t after = 1;
            if (img.click_hyperlink) pic.click_id = following_id(pic.relationship_id, after++);
            if (img.hover_hyperlink) pic.hover_id = following_id(pic.relationship_id, after++);
            items.push_back({std::move(pic)});
        }
        for (std::size_t k = 0; k < std::min(sheet.charts.size(), rels->chart_ids.size()); ++k)
            items.push_back({DrawingItem::Chart{sheet.charts[k].anchor, fmt::format("Chart {}", k + 1),
                                                rels->chart_ids[k], sheet.charts[k].kind == mch::ChartKind::ChartEx}});
        std::deque<std::string> media_ids(rels->shape_media_ids.begin(), rels->shape_media_ids.end());
        for (const auto& [anchor, shape] : sheet.shapes) {
            DrawingItem::Shape item{anchor, shape};
            if (auto b = emit::drawings::bind_shape_media_relationships(item.shape, media_ids); !b)
                return std::unexpected(invalid(std::move(b.error())));
            items.push_back({std::move(item)});
        }
        for (std::size_t j = 0; j < sheet.form_controls.size(); ++j)
            items.push_back({DrawingItem::FormControl{
                sheet.form_controls[j], emit::form_controls::control_shape_id(i, sheet.comments.size(), j)}});
        for (const auto& xml : sheet.retained_anchors) items.push_back({DrawingItem::RetainedAnchor{xml}});
        auto drawing = emit::drawings::emit_drawing_xml(items);
        if (!drawing) return std::unexpected(invalid(std::move(drawing.error())));
        add(fmt::format("xl/drawings/drawing{}.xml", d), *drawing);

        const auto media = [&](std::uint32_t n, std::string_view ext, const std::vector<std::uint8_t>& data) {
            if (written_.insert(n).second) add(media_name(n, ext), bytes_of(data));
        };
        const std::size_t pictures = std::min({sheet.images.size(), o.picture_images.size(), o.picture_exts.size()});
        for (std::size_t k = 0; k < pictures; ++k) media(o.picture_images[k], o.picture_exts[k], sheet.images[k].bytes);
        const std::size_t shape_media = std::min(o.shape_media_images.size(), o.shape_media_exts.size());
        std::size_t t = 0;
        for (const auto& [anchor, shape] : sheet.shapes) {
            std::vector<const md::DrawingFillImage*> refs;
            emit::drawings::collect_shape_media(shape, refs);
            for (const auto* m : refs) {
                if (t >= shape_media) break;
                media(o.shape_media_images[t], o.shape_media_exts[t], m->bytes);
                ++t;
            }
        }
        for (std::size_t k = 0; k < sheet.charts.size() && k < o.chart_images.size(); ++k)
            chart_parts(sheet.charts[k], chart_numbers[k], style_numbers[k], o.chart_images[k], media);
        return {};
    }

private:
    template <typename Media>
    void chart_parts(const mch::Chart& chart, std::uint32_t c, std::uint32_t s,
                     const std::vector<std::pair<std::uint32_t, std::string>>& pictures, Media& media) {
        const auto* retained = chart.retained ? &*chart.retained : nullptr;
        if (chart.kind == mch::ChartKind::ChartEx) {
            add(fmt::format("xl/charts/chartEx{}.xml", c),
                retained ? retained->chart : emit::chartex::emit_waterfall_chart_xml(chart));
            add(fmt::format("xl/charts/style{}.xml", s),
                retained && retained->style
                    ? *retained->style
                    : emit::chartex::emit_chartex_style_xml(chart.chartex ? chart.chartex->layout
                                                                          : mch::ChartExLayout::Waterfall));
            add(fmt::format("xl/charts/colors{}.xml", s), retained && retained->colors ? *retained->colors : chartex_colors());
            add(fmt::format("xl/charts/_rels/chartEx{}.xml.rels", c), chartex_rels(s));
            return;
        }
        add(fmt::format("xl/charts/chart{}.xml", c), retained ? retained->chart : emit::charts::emit_chart_xml(chart));
        for (std::size_t k = 0; k < std::min(pictures.size(), chart.images.size()); ++k)
            media(pictures[k].first, pictures[k].second, chart.images[k].bytes);
        std::optional<std::string> style;
        if (retained && retained->style) style = *retained->style;
        else if (chart.chart_style) {
            if (const auto* id = std::get_if<std::uint32_t>(&*chart.chart_style))
                style = fmt::format("{}<cs:chartStyle xmlns:cs=\"{}\" xmlns:a=\"{}\" id=\"{}\"/>", kDeclaration,
                                    kChartStyleNs, kDrawingMlNs, *id);
            else
                style = std::get<mch::CustomChartStyle>(*chart.chart_style).xml;
        }
        std::optional<std::string> colors;
        if (retained && retained->colors) colors = *retained->colors;
        else if (chart.color_style) colors = emit::charts::emit_modern_chart_color_style_xml(*chart.color_style);
        if (style) add(fmt::format("xl/charts/style{}.xml", s), *style);
        if (colors) add(fmt::format("xl/charts/colors{}.xml", s), *colors);
        if (auto rels = emit::charts::emit_chart_package_relationships(style.has_value(), colors.has_value(), s, pictures))
            add(fmt::format("xl/charts/_rels/chart{}.xml.rels", c), *rels);
    }

    const mb::Workbook& wb_;
    std::vector<PlannedPart>& plan_;
    std::set<std::uint32_t> written_;
};

// Clears the workbook's metadata plan and settles the shared-string
// reference counters however the emission ends.
class EmissionScope {
public:
    explicit EmissionScope(mb::Workbook& wb) : wb_(wb) {
        auto& sst = wb_.shared_strings;
        sst.reference_count -= sst.emitted_references;
        sst.emitted_references = 0;
        start_ = sst.reference_count;
    }
    ~EmissionScope() {
        auto& sst = wb_.shared_strings;
        sst.emitted_references = sst.reference_count - start_;
    }
    EmissionScope(const EmissionScope&) = delete;
    EmissionScope& operator=(const EmissionScope&) = delete;

private:
    mb::Workbook& wb_;
    std::uint32_t start_ = 0;
};

std::expected<void, IoError> prepare_model(mb::Workbook& wb) {
    auto rich = wb.compact_rich_values();
    if (!rich) return std::unexpected(invalid(rich.error().message));
    if (auto cards = wb.rich_value_card_visibility(); !cards) return std::unexpected(invalid(cards.error().to_string()));
    auto checkboxes = wb.compact_checkboxes();
    if (!checkboxes) return std::unexpected(invalid(checkboxes.error().message));
    auto arrays = wb.compact_dynamic_array_formulas(*checkboxes);
    if (!arrays) return std::unexpected(invalid(arrays.error().message));
    wb.compacted_counts = mb::CompactedCounts{*rich, *checkboxes, *arrays};
    emit::threaded_comments_xml::synthesize_legacy_placeholders(wb);
    return {};
}

}  // namespace

PackageOrdinals PackageOrdinals::for_workbook(const mb::Workbook& wb) {
    PackageOrdinals out;
    std::uint32_t images = 1, drawings = 1, chart = 1, chart_ex = 1, chart_style = 1;
    std::uint64_t tables = 1, controls = 1;
    ImageRegistry registry(images);
    for (const auto& sheet : wb.sheets) {
        SheetOrdinals o;
        for (const auto& img : sheet.images) {
            auto [n, ext] = registry.lookup(img.bytes, img.extension);
            o.picture_images.push_back(n);
            o.picture_exts.push_back(std::move(ext));
        }
        for (const auto& [anchor, shape] : sheet.shapes) {
            std::vector<const md::DrawingFillImage*> media;
            emit::drawings::collect_shape_media(shape, media);
            for (const auto* m : media) {
                auto [n, ext] = registry.lookup(m->bytes, m->extension);
                o.shape_media_images.push_back(n);
                o.shape_media_exts.push_back(std::move(ext));
            }
        }
        for (const auto& [ref, comment] : sheet.comments) {
            if (comment.fill_picture) {
                o.comment_images.push_back(images++);
                o.comment_image_exts.push_back(lower_ascii(comment.fill_picture->extension));
            } else {
                o.comment_images.push_back(std::nullopt);
                o.comment_image_exts.push_back(std::nullopt);
            }
        }
        std::uint32_t ordinary = 0, extension = 0;
        for (const auto& c : sheet.charts) {
            auto& list = o.chart_images.emplace_back();
            const bool ex = c.kind == mch::ChartKind::ChartEx;
            (ex ? extension : ordinary) += 1;
            if (c.retained || ex) continue;
            for (const auto& img : c.images) list.push_back(registry.lookup(img.bytes, img.extension));
        }
        if (has_drawing(sheet)) o.drawing = drawings++;
        o.first_table = tables;
        o.first_ctrl_prop = controls;
        o.first_chart = chart;
        o.first_chart_ex = chart_ex;
        o.first_chart_style = chart_style;
        tables += sheet.tables.size();
        controls += sheet.form_controls.size();
        chart += ordinary;
        chart_ex += extension;
        chart_style += std::uint32_t(sheet.charts.size());
        out.sheets.push_back(std::move(o));
    }
    out.next_image = images;
    return out;
}

std::expected<void, IoError> emit_xlsx_to(mb::Workbook& wb, bz::Sink& sink) {
    for (const auto& sheet : wb.sheets)
        if (vml_shape_count(sheet) > kVmlShapeIds)
            return std::unexpected(invalid(
                fmt::format("worksheet {} exceeds its 1023 usable VML shape IDs", base::debug_quoted(sheet.name))));
    if (auto p = prepare_model(wb); !p) return p;
    EmissionScope scope(wb);

    std::size_t eager = 0;
    for (const auto& sheet : wb.sheets) eager += sheet.streaming ? 0 : 1;
    const std::size_t workers = sheet_emit_worker_count(wb, eager);
    const bool preinterned = workers >= 2 || eager == 0;
    if (preinterned)
        for (const auto& sheet : wb.sheets)
            if (!sheet.streaming) emit::sheet_data::preintern_strings(sheet, wb.shared_strings);
    auto chain = emit::calc_chain_xml::emit(wb);
    if (!chain) return std::unexpected(invalid(chain.error().message));
    const PackageOrdinals ordinals = PackageOrdinals::for_workbook(wb);

    std::vector<PlannedPart> plan;
    PlanBuilder b(wb, plan);
    b.add("[Content_Types].xml", emit::content_types::emit_with_calc_chain(wb, chain->has_value()));
    b.add("_rels/.rels", emit::rels::emit_root());
    b.add("xl/workbook.xml", emit::workbook_xml::emit(wb));
    auto book_rels = emit::rels::emit_workbook_with_calc_chain(wb, chain->has_value());
    if (!book_rels) return std::unexpected(IoError::other(book_rels.error()));
    b.add("xl/_rels/workbook.xml.rels", *book_rels);
    plan.push_back({PlannedPart::Worksheets{workers, preinterned}});
    for (std::size_t i = 0; i < wb.sheets.size(); ++i) {
        auto rels = emit::rels::emit_sheet(wb, i);
        if (!rels) return std::unexpected(IoError::other(rels.error()));
        if (!rels->empty()) b.add(fmt::format("xl/worksheets/_rels/sheet{}.xml.rels", i + 1), *rels);
    }
    for (std::size_t i = 0; i < wb.sheets.size(); ++i)
        if (auto r = b.sheet_side_parts(i, ordinals.sheets[i]); !r) return r;
    for (std::size_t i = 0; i < wb.sheets.size(); ++i)
        if (const auto d = ordinals.sheets[i].drawing)
            if (auto r = b.drawing_parts(i, ordinals.sheets[i], *d); !r) return r;
    if (has_metadata(wb)) b.add("xl/metadata.xml", emit::cell_image_metadata::emit(wb));
    if (wb.rich_value_count() != 0) {
        namespace rv = emit::cell_image_rich_values;
        b.add("xl/richData/rdrichvalue.xml", rv::rich_value_data(wb));
        b.add("xl/richData/rdrichvaluestructure.xml", rv::rich_value_structures(wb));
        b.add("xl/richData/rdRichValueTypes.xml", emit::cell_image_types::emit(wb));
        b.add("xl/richData/richValueRel.xml", rv::rich_value_rels(wb));
        b.add("xl/richData/_rels/richValueRel.xml.rels", rv::rich_value_rel_relationships(wb, ordinals.next_image));
        std::uint32_t n = ordinals.next_image;
        for (const auto* img : wb.rich_value_images()) b.add(media_name(n++, img->extension), bytes_of(img->bytes));
    }
    b.add("xl/theme/theme1.xml", theme_xml());
    b.add("xl/styles.xml", emit::styles_xml::emit(wb.styles));
    plan.push_back({PlannedPart::SharedStrings{}});
    b.add("docProps/core.xml", emit::doc_props::emit_core(wb));
    b.add("docProps/app.xml", emit::doc_props::emit_app(wb));
    if (!wb.persons.empty()) b.add("xl/persons/personList.xml", emit::persons_xml::emit(wb.persons));
    if (*chain) b.add("xl/calcChain.xml", **chain);

    // The writing phase.
    ZipTime timestamp;
    if (const auto seconds = zip::test_epoch_override()) timestamp = epoch_to_zip_datetime(*seconds);
    std::vector<std::size_t> candidates;
    std::uint64_t candidate_bytes = 0;
    for (std::size_t k = 0; k < plan.size(); ++k)
        if (const auto* part = std::get_if<PlannedPart::Bytes>(&plan[k].kind); part && part->data.size() >= 128) {
            candidates.push_back(k);
            const std::uint64_t n = part->data.size();
            candidate_bytes = candidate_bytes > UINT64_MAX - n ? UINT64_MAX : candidate_bytes + n;
        }
    const std::size_t zip_workers = zip::zip_worker_count(candidates.size(), candidate_bytes);
    const std::uint64_t budget = zip::zip_inflight_byte_budget();

    bz::Writer writer(sink);
    PackageArchive zip(writer);
    std::size_t next = 0;
    PrecompressedParts precompressed;
    const auto write_up_to = [&](std::size_t last) -> std::expected<void, IoError> {
        for (; next <= last; ++next)
            if (auto w = write_package_part(zip, next, plan[next], wb, timestamp, precompressed); !w) return w;
        return {};
    };
    if (!candidates.empty() && zip_workers >= 2) {
        for (std::size_t at = 0; at < candidates.size();) {
            std::vector<std::size_t> window{candidates[at]};
            std::uint64_t bytes = std::get<PlannedPart::Bytes>(plan[candidates[at]].kind).data.size();
            for (++at; at < candidates.size() && window.size() < zip_workers; ++at) {
                const std::uint64_t n = std::get<PlannedPart::Bytes>(plan[candidates[at]].kind).data.size();
                if (bytes + n > budget || bytes + n < bytes) break;
                bytes += n;
                window.push_back(candidates[at]);
            }
            auto done = precompress_bytes_ops(plan, window, std::min(window.size(), zip_workers), timestamp);
            if (!done) return std::unexpected(done.error());
            precompressed.clear();
            for (auto& [position, archive] : *done) precompressed.emplace(position, std::move(archive));
            if (auto w = write_up_to(window.back()); !w) return w;
            // A part written, its bytes are no longer needed.
            for (std::size_t k : window) std::get<PlannedPart::Bytes>(plan[k].kind).data = {};
        }
    }
    precompressed.clear();
    if (!plan.empty())
        if (auto w = write_up_to(plan.size() - 1); !w) return w;
    if (auto f = zip.finish(); !f) return std::unexpected(IoError::other(f.error().message));
    return {};
}

std::expected<base::Bytes, IoError> emit_xlsx(mb::Workbook& wb) {
    wb.compacted_counts.reset();
    bz::BufferSink sink;
    auto r = emit_xlsx_to(wb, sink);
    wb.compacted_counts.reset();
    if (!r) return std::unexpected(std::move(r.error()));
    return sink.take();
}

}  // namespace pelkxl_writer
