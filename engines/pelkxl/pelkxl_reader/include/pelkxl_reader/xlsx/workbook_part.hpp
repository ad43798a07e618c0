#pragma once
// The workbook part ("xl/workbook.xml"): sheets, defined names with print
// areas and titles, calculation and workbook properties, views, protection
// and file sharing, read in one pass; and the sheets' parts found through the
// workbook relationships.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/xml_pull.hpp"
#include "pelkxl_reader/xlsx/models.hpp"
#include "pelkxl_rels/rels.hpp"

namespace pelkxl_reader::xlsx::workbook_part {

using models::ReaderError;

// One `sheet` element as read.
struct RawSheet {
    std::string name;
    std::string relationship_id;
    std::optional<std::string> sheet_id;
    models::SheetState state = models::SheetState::Visible;
    bool operator==(const RawSheet&) const = default;
};

// One `definedName` with its scope ("sheet" with a local sheet id, else "workbook").
struct NamedRange {
    std::string name;
    std::string formula;
    std::optional<std::size_t> local_sheet_id;
    std::optional<std::string> comment, custom_menu, description, help, status_bar, shortcut_key;
    std::optional<std::uint32_t> function_group_id;
    bool hidden = false;
    std::optional<bool> function, vb_procedure, xlm, publish_to_server, workbook_parameter;
    std::string scope = "workbook";
    bool operator==(const NamedRange&) const = default;
};

struct PrintTitlesInfo {
    std::optional<std::string> rows;  // "1:2"
    std::optional<std::string> cols;  // "A:C"
    bool operator==(const PrintTitlesInfo&) const = default;
};

struct CalcPropertiesInfo {
    std::optional<std::uint32_t> calc_id;
    std::optional<std::string> calc_mode;
    std::optional<bool> full_calc_on_load;
    std::optional<std::string> ref_mode;
    std::optional<bool> iterate;
    std::optional<std::uint32_t> iterate_count;
    std::optional<double> iterate_delta;
    std::optional<bool> full_precision, calc_completed, calc_on_save, concurrent_calc;
    std::optional<std::uint32_t> concurrent_manual_count;
    std::optional<bool> force_full_calc;
    bool operator==(const CalcPropertiesInfo&) const = default;
};

// The attributes of `workbookPr`.
struct WorkbookProperties {
    bool date1904 = false;
    std::optional<bool> date_compatibility;
    std::optional<std::string> show_objects;
    std::optional<bool> show_border_unselected_tables, filter_privacy, prompted_solutions, show_ink_annotation,
        backup_file, save_external_link_values;
    std::optional<std::string> update_links, code_name;
    std::optional<bool> hide_pivot_field_list, show_pivot_chart_filter, allow_refresh_query, publish_items,
        check_compatibility, auto_compress_pictures, refresh_all_connections;
    std::optional<std::uint32_t> default_theme_version;
    bool operator==(const WorkbookProperties&) const = default;
};

struct BookViewInfo {
    std::string visibility = "visible";
    bool minimized = false;
    bool show_horizontal_scroll = true, show_vertical_scroll = true, show_sheet_tabs = true;
    std::optional<std::int64_t> x_window, y_window;
    std::optional<std::uint32_t> window_width, window_height;
    std::uint32_t tab_ratio = 600;
    std::uint32_t first_sheet = 0, active_tab = 0;
    bool auto_filter_date_grouping = true;
    bool operator==(const BookViewInfo&) const = default;
};

struct WorkbookProtectionInfo {
    bool lock_structure = false, lock_windows = false, lock_revision = false;
    std::optional<std::string> workbook_password, workbook_password_character_set, workbook_algorithm_name,
        workbook_hash_value, workbook_salt_value;
    std::optional<std::uint32_t> workbook_spin_count;
    std::optional<std::string> revisions_password, revisions_password_character_set, revisions_algorithm_name,
        revisions_hash_value, revisions_salt_value;
    std::optional<std::uint32_t> revisions_spin_count;
    bool operator==(const WorkbookProtectionInfo&) const = default;
};

struct WorkbookPartInfo {
    std::optional<CalcPropertiesInfo> calc_properties;
    std::vector<RawSheet> sheets;
    std::vector<NamedRange> named_ranges;  // print areas and titles excluded
    std::map<std::string, std::string, std::less<>> print_areas;
    std::map<std::string, PrintTitlesInfo, std::less<>> print_titles;
    std::optional<WorkbookProtectionInfo> protection;
    std::optional<models::FileSharingInfo> file_sharing;
    std::optional<WorkbookProperties> workbook_properties;
    std::vector<BookViewInfo> book_views;
    bool date1904 = false;
};

// One pass over the part. With `markup_compatibility`, and when the text names
// that namespace, alternate content is selected for "workbook". Errors:
// "failed to parse xl/workbook.xml: {}", the budget's, the selection's
// ("unsupported workbook MC MustUnderstand namespace: {}"), an unknown
// entity inside a defined name.
std::expected<WorkbookPartInfo, ReaderError> parse_workbook_xml(std::string_view text, bool markup_compatibility);

// Each sheet's part from the relationship its id names, resolved from "xl/"
// (an empty id gives an empty part); an id no relationship has fails with
// "missing workbook part: workbook relationship {}".
std::expected<std::vector<models::SheetInfo>, ReaderError> resolve_sheet_parts(
    std::vector<RawSheet>&& sheets, std::span<const pelkxl_rels::Relationship> relationships);

CalcPropertiesInfo parse_calc_pr(const base::xml_pull::Event& tag);
BookViewInfo parse_workbook_view(const base::xml_pull::Event& tag);
WorkbookProtectionInfo parse_workbook_protection(const base::xml_pull::Event& tag);
WorkbookProperties read_workbook_properties(const base::xml_pull::Event& tag);

}  // namespace pelkxl_reader::xlsx::workbook_part
