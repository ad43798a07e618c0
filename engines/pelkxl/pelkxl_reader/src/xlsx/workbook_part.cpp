#include "pelkxl_reader/xlsx/workbook_part.hpp"

#include <array>

#include "base/numtext.hpp"
#include "base/utf8.hpp"
#include "pelkxl_reader/xlsb.hpp"
#include "pelkxl_reader/xlsx/attributes.hpp"
#include "pelkxl_reader/xlsx/part_names.hpp"
#include "pelkxl_reader/xlsx/worksheet_features.hpp"
#include "pelkxl_reader/xlsx/worksheet_parse.hpp"
#include "pelkxl_rels/markup_compat.hpp"

namespace pelkxl_reader::xlsx::workbook_part {

namespace xml = base::xml_pull;
namespace attrs = attributes;

namespace {

constexpr std::string_view kPrintArea = "_xlnm.Print_Area";
constexpr std::string_view kPrintTitles = "_xlnm.Print_Titles";

// A defined name between its start and end tags.
struct PendingName {
    NamedRange range;
    bool named = false;
    bool inside = false;
    std::string text;
};

void begin_defined_name(PendingName& pending, const xml::Event& tag) {
    const attrs::TagAttributes a(tag);
    NamedRange& r = pending.range;
    auto name = attrs::attribute_value(a, "name");
    pending.named = name.has_value();
    r = NamedRange{};
    r.name = name.value_or(std::string());
    if (auto id = attrs::attribute_value(a, "localSheetId")) {
        if (auto n = base::numtext::parse_u64(*id); n && *n <= SIZE_MAX) r.local_sheet_id = static_cast<std::size_t>(*n);
    }
    r.comment = attrs::attribute_value(a, "comment");
    r.hidden = attrs::attribute_bool_or(a, "hidden", false);
    r.custom_menu = attrs::attribute_value(a, "customMenu");
    r.description = attrs::attribute_value(a, "description");
    r.help = attrs::attribute_value(a, "help");
    r.status_bar = attrs::attribute_value(a, "statusBar");
    r.shortcut_key = attrs::attribute_value(a, "shortcutKey");
    r.function = attrs::attribute_bool(a, "function");
    r.function_group_id = attrs::attribute_u32(a, "functionGroupId");
    r.vb_procedure = attrs::attribute_bool(a, "vbProcedure");
    r.xlm = attrs::attribute_bool(a, "xlm");
    r.publish_to_server = attrs::attribute_bool(a, "publishToServer");
    r.workbook_parameter = attrs::attribute_bool(a, "workbookParameter");
    pending.text.clear();
    pending.inside = true;
}

bool ascii_digits(std::string_view s) {
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}
bool ascii_letters(std::string_view s) {
    for (char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
    return true;
}

PrintTitlesInfo read_print_titles(std::string_view formula) {
    PrintTitlesInfo out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = formula.find(',', start);
        std::string_view piece = formula.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        if (auto bang = piece.find('!'); bang != std::string_view::npos) piece.remove_prefix(bang + 1);
        std::string bare;
        for (char c : piece)
            if (c != '$') bare += c;
        if (auto colon = bare.find(':'); colon != std::string::npos) {
            const std::string_view first = std::string_view(bare).substr(0, colon), last = std::string_view(bare).substr(colon + 1);
            if (ascii_digits(first) && ascii_digits(last)) {
                out.rows = bare;
            } else if (ascii_letters(first) && ascii_letters(last)) {
                for (char& c : bare)
                    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
                out.cols = bare;
            }
        }
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return out;
}

// The sheet a print setting belongs to: by local sheet id, else by the sheet
// its formula names.
std::optional<std::string> print_sheet(const NamedRange& r, const std::vector<RawSheet>& sheets) {
    if (r.local_sheet_id && *r.local_sheet_id < sheets.size()) return sheets[*r.local_sheet_id].name;
    return xlsb::sheet_name_of_reference(r.formula);
}

}  // namespace

CalcPropertiesInfo parse_calc_pr(const xml::Event& tag) {
    const attrs::TagAttributes a(tag);
    CalcPropertiesInfo c;
    c.calc_id = attrs::attribute_u32(a, "calcId");
    c.calc_mode = attrs::attribute_value(a, "calcMode");
    c.full_calc_on_load = attrs::attribute_bool(a, "fullCalcOnLoad");
    c.ref_mode = attrs::attribute_value(a, "refMode");
    c.iterate = attrs::attribute_bool(a, "iterate");
    c.iterate_count = attrs::attribute_u32(a, "iterateCount");
    c.iterate_delta = attrs::attribute_f64(a, "iterateDelta");
    c.full_precision = attrs::attribute_bool(a, "fullPrecision");
    c.calc_completed = attrs::attribute_bool(a, "calcCompleted");
    c.calc_on_save = attrs::attribute_bool(a, "calcOnSave");
    c.concurrent_calc = attrs::attribute_bool(a, "concurrentCalc");
    c.concurrent_manual_count = attrs::attribute_u32(a, "concurrentManualCount");
    c.force_full_calc = attrs::attribute_bool(a, "forceFullCalc");
    return c;
}

BookViewInfo parse_workbook_view(const xml::Event& tag) {
    const attrs::TagAttributes a(tag);
    BookViewInfo v;
    v.visibility = attrs::attribute_value(a, "visibility").value_or("visible");
    v.minimized = attrs::attribute_bool_or(a, "minimized", false);
    v.show_horizontal_scroll = attrs::attribute_bool_or(a, "showHorizontalScroll", true);
    v.show_vertical_scroll = attrs::attribute_bool_or(a, "showVerticalScroll", true);
    v.show_sheet_tabs = attrs::attribute_bool_or(a, "showSheetTabs", true);
    v.x_window = attrs::attribute_i64(a, "xWindow");
    v.y_window = attrs::attribute_i64(a, "yWindow");
    v.window_width = attrs::attribute_u32(a, "windowWidth");
    v.window_height = attrs::attribute_u32(a, "windowHeight");
    v.tab_ratio = attrs::attribute_u32(a, "tabRatio").value_or(600);
    v.first_sheet = attrs::attribute_u32(a, "firstSheet").value_or(0);
    v.active_tab = attrs::attribute_u32(a, "activeTab").value_or(0);
    v.auto_filter_date_grouping = attrs::attribute_bool_or(a, "autoFilterDateGrouping", true);
    return v;
}

WorkbookProtectionInfo parse_workbook_protection(const xml::Event& tag) {
    const attrs::TagAttributes a(tag);
    WorkbookProtectionInfo p;
    p.lock_structure = attrs::attribute_bool_or(a, "lockStructure", false);
    p.lock_windows = attrs::attribute_bool_or(a, "lockWindows", false);
    p.lock_revision = attrs::attribute_bool_or(a, "lockRevision", false);
    p.workbook_password = attrs::attribute_value(a, "workbookPassword");
    p.workbook_password_character_set = attrs::attribute_value(a, "workbookPasswordCharacterSet");
    p.workbook_algorithm_name = attrs::attribute_value(a, "workbookAlgorithmName");
    p.workbook_hash_value = attrs::attribute_value(a, "workbookHashValue");
    p.workbook_salt_value = attrs::attribute_value(a, "workbookSaltValue");
    p.workbook_spin_count = attrs::attribute_u32(a, "workbookSpinCount");
    p.revisions_password = attrs::attribute_value(a, "revisionsPassword");
    p.revisions_password_character_set = attrs::attribute_value(a, "revisionsPasswordCharacterSet");
    p.revisions_algorithm_name = attrs::attribute_value(a, "revisionsAlgorithmName");
    p.revisions_hash_value = attrs::attribute_value(a, "revisionsHashValue");
    p.revisions_salt_value = attrs::attribute_value(a, "revisionsSaltValue");
    p.revisions_spin_count = attrs::attribute_u32(a, "revisionsSpinCount");
    return p;
}

WorkbookProperties read_workbook_properties(const xml::Event& tag) {
    const attrs::TagAttributes a(tag);
    WorkbookProperties w;
    w.date1904 = attrs::attribute_bool_or(a, "date1904", false);
    w.date_compatibility = attrs::attribute_bool(a, "dateCompatibility");
    w.show_objects = attrs::attribute_value(a, "showObjects");
    w.show_border_unselected_tables = attrs::attribute_bool(a, "showBorderUnselectedTables");
    w.filter_privacy = attrs::attribute_bool(a, "filterPrivacy");
    w.prompted_solutions = attrs::attribute_bool(a, "promptedSolutions");
    w.show_ink_annotation = attrs::attribute_bool(a, "showInkAnnotation");
    w.backup_file = attrs::attribute_bool(a, "backupFile");
    w.save_external_link_values = attrs::attribute_bool(a, "saveExternalLinkValues");
    w.update_links = attrs::attribute_value(a, "updateLinks");
    w.code_name = attrs::attribute_value(a, "codeName");
    w.hide_pivot_field_list = attrs::attribute_bool(a, "hidePivotFieldList");
    w.show_pivot_chart_filter = attrs::attribute_bool(a, "showPivotChartFilter");
    w.allow_refresh_query = attrs::attribute_bool(a, "allowRefreshQuery");
    w.publish_items = attrs::attribute_bool(a, "publishItems");
    w.check_compatibility = attrs::attribute_bool(a, "checkCompatibility");
    w.auto_compress_pictures = attrs::attribute_bool(a, "autoCompressPictures");
    w.refresh_all_connections = attrs::attribute_bool(a, "refreshAllConnections");
    w.default_theme_version = attrs::attribute_u32(a, "defaultThemeVersion");
    return w;
}

std::expected<WorkbookPartInfo, ReaderError> parse_workbook_xml(std::string_view text, bool markup_compatibility) {
    std::optional<pelkxl_rels::markup_compat::McSelection> selection;
    if (markup_compatibility &&
        text.find(pelkxl_rels::markup_compat::kMarkupCompatibilityNamespace) != std::string_view::npos)
        selection.emplace(worksheet_parse::namespace_is_understood, "workbook");
    xml::Reader reader(text);
    auto budget = attrs::XmlDocumentBudget::from_environment();
    WorkbookPartInfo info;
    PendingName pending;
    std::vector<NamedRange> areas, titles;
    std::array<char, 4> scratch{};
    for (;;) {
        auto ev = reader.next();
        if (!ev) return std::unexpected(ReaderError::xml("failed to parse xl/workbook.xml: " + ev.error().message));
        const xml::Event& e = *ev;
        if (auto ok = budget.observe(e); !ok) return std::unexpected(std::move(ok.error()));
        if (selection) {
            auto keep = selection->event(e);
            if (!keep) return std::unexpected(ReaderError::xml(std::move(keep.error())));
            if (!*keep) continue;
        }
        switch (e.kind) {
            case xml::EventKind::Start:
            case xml::EventKind::Empty: {
                const std::string_view local = e.local_name();
                if (local == "sheet") {
                    auto name = attrs::attribute_value(e, "name");
                    auto id = attrs::relationship_id_attribute(e);
                    if (!name || !id) break;
                    auto state = attrs::attribute_value(e, "state");
                    info.sheets.push_back({std::move(*name), std::move(*id), attrs::attribute_value(e, "sheetId"),
                                           attrs::parse_sheet_state(state ? std::optional<std::string_view>(*state) : std::nullopt)});
                } else if (local == "calcPr") {
                    info.calc_properties = parse_calc_pr(e);
                } else if (local == "workbookPr") {
                    info.workbook_properties = read_workbook_properties(e);
                    info.date1904 = info.workbook_properties->date1904;
                } else if (local == "definedName") {
                    begin_defined_name(pending, e);
                } else if (local == "fileSharing") {
                    info.file_sharing = worksheet_features::parse_file_sharing(e);
                } else if (local == "workbookView") {
                    info.book_views.push_back(parse_workbook_view(e));
                } else if (local == "workbookProtection") {
                    info.protection = parse_workbook_protection(e);
                }
                break;
            }
            // CDATA counts as text: a formula written in (or split into) a
            // CDATA section is kept whole.
            case xml::EventKind::Text:
            case xml::EventKind::CData:
                if (pending.inside) pending.text += e.content;
                break;
            case xml::EventKind::GeneralRef:
                if (pending.inside) {
                    auto resolved = attrs::resolve_xml_entity(e.content, scratch);
                    if (!resolved) return std::unexpected(std::move(resolved.error()));
                    pending.text += *resolved;
                }
                break;
            case xml::EventKind::End: {
                if (e.local_name() != "definedName") break;
                const bool was_inside = pending.inside;
                pending.inside = false;
                if (!was_inside || !pending.named) break;
                const std::string_view formula = base::utf8::trim_white_space(pending.text);
                if (formula.empty()) break;
                pending.range.formula = std::string(formula);
                if (pending.range.name == kPrintArea) areas.push_back(std::move(pending.range));
                else if (pending.range.name == kPrintTitles) titles.push_back(std::move(pending.range));
                else info.named_ranges.push_back(std::move(pending.range));
                break;
            }
            case xml::EventKind::Eof: {
                for (NamedRange& r : info.named_ranges) r.scope = r.local_sheet_id ? "sheet" : "workbook";
                for (const NamedRange& r : areas) {
                    auto sheet = print_sheet(r, info.sheets);
                    if (!sheet) continue;
                    std::string value = r.formula.find('!') != std::string::npos ? r.formula : *sheet + "!" + r.formula;
                    info.print_areas.insert_or_assign(std::move(*sheet), std::move(value));
                }
                for (const NamedRange& r : titles) {
                    auto sheet = print_sheet(r, info.sheets);
                    if (!sheet) continue;
                    PrintTitlesInfo t = read_print_titles(r.formula);
                    if (t.rows || t.cols) info.print_titles.insert_or_assign(std::move(*sheet), std::move(t));
                }
                return info;
            }
            default: break;
        }
    }
}

std::expected<std::vector<models::SheetInfo>, ReaderError> resolve_sheet_parts(
    std::vector<RawSheet>&& sheets, std::span<const pelkxl_rels::Relationship> relationships) {
    std::vector<models::SheetInfo> out;
    out.reserve(sheets.size());
    for (RawSheet& s : sheets) {
        std::string part;
        if (!s.relationship_id.empty()) {
            const pelkxl_rels::Relationship* found = nullptr;
            for (const auto& r : relationships)
                if (r.id == s.relationship_id) {
                    found = &r;
                    break;
                }
            if (!found) return std::unexpected(ReaderError::missing_part("workbook relationship " + s.relationship_id));
            part = part_names::resolve_relationship_target("xl/", found->target);
        }
        out.push_back({std::move(s.name), std::move(part), std::move(s.sheet_id), s.state});
    }
    return out;
}

}  // namespace pelkxl_reader::xlsx::workbook_part
