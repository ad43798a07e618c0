#pragma once
// The writer's workbook: sheets, names, styles, shared strings, comment
// authors, people, document properties and protection, with the whole-book
// queries and the compactions that number cell metadata before emission.
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pelkxl_core/cell.hpp"
#include "pelkxl_writer/model/format/cell_styles.hpp"
#include "pelkxl_writer/model/rich_value.hpp"
#include "pelkxl_writer/model/shared_strings.hpp"
#include "pelkxl_writer/model/worksheet.hpp"

namespace pelkxl_writer::model::workbook {

using cell::RichValueImage;
using rich_value::RichValueEntity;
using worksheet::Worksheet;

struct CompactedCounts {
    std::uint64_t rich_values = 0;
    std::uint64_t checkboxes = 0;
    std::uint64_t dynamic_arrays = 0;
    bool operator==(const CompactedCounts&) const = default;
};

enum class DefinedNameKind : std::uint8_t { PrintArea, PrintTitles, FilterDatabase, Custom };

struct DefinedName {
    std::optional<std::uint64_t> local_sheet{};
    std::string name{};  // used by the Custom kind only
    std::string formula{};
    std::optional<std::string> comment{}, custom_menu{}, description{}, help{}, status_bar{}, shortcut_key{};
    std::optional<std::uint32_t> function_group_id{};
    bool hidden = false;
    std::optional<bool> function{}, vb_procedure{}, xlm{}, publish_to_server{}, workbook_parameter{};
    DefinedNameKind kind = DefinedNameKind::Custom;

    // "_xlnm.Print_Area", "_xlnm.Print_Titles", "_xlnm._FilterDatabase" or the name.
    std::string_view written_name() const;
    bool operator==(const DefinedName&) const = default;
};

struct DocumentProperties {
    std::optional<std::string> title{}, subject{}, creator{}, keywords{}, description{}, last_modified_by{}, category{},
        content_status{}, content_type{}, language{}, identifier{}, revision{}, version{}, company{}, manager{};
    std::optional<pelkxl_core::cell::DateTime> created{}, modified{}, last_printed{};
    bool omit_default_creator = false;
    bool omit_default_last_modified_by = false;
    bool omit_default_created = false;
    bool omit_default_modified = false;
    bool operator==(const DocumentProperties&) const = default;
};

struct WorkbookProtection {
    std::optional<std::string> workbook_password{}, workbook_password_character_set{}, revisions_password{},
        revisions_password_character_set{}, workbook_algorithm_name{}, workbook_hash_value{}, workbook_salt_value{},
        revisions_algorithm_name{}, revisions_hash_value{}, revisions_salt_value{};
    std::optional<std::uint32_t> workbook_spin_count{}, revisions_spin_count{};
    bool lock_structure = false;
    bool lock_windows = false;
    bool lock_revision = false;
    bool operator==(const WorkbookProtection&) const = default;
};

struct FileSharing {
    std::optional<std::string> user_name{}, reservation_password{}, algorithm_name{}, hash_value{}, salt_value{};
    std::optional<std::uint32_t> spin_count{};
    bool read_only_recommended = false;
    bool operator==(const FileSharing&) const = default;
};

struct Person {
    std::string display_name{};
    std::string id{};
    std::string user_id{};
    std::string provider_id{};
    bool operator==(const Person&) const = default;
};

// Comment author names in insertion order; an author's index is its position.
class CommentAuthors {
public:
    std::uint32_t intern(std::string_view name);
    std::optional<std::uint32_t> index_of(std::string_view name) const;
    const std::vector<std::string>& names() const { return names_; }
    std::size_t size() const { return names_.size(); }

private:
    std::vector<std::string> names_{};
    std::unordered_map<std::string, std::uint32_t> index_{};
};

// A text computed once, by the first caller; concurrent callers wait for it.
class OnceText {
public:
    OnceText() = default;
    OnceText(const OnceText& other);
    OnceText& operator=(const OnceText& other);
    const std::string& get_or_init(const std::function<std::string()>& compute) const;
    std::optional<std::string> peek() const;

private:
    mutable std::mutex mutex_{};
    mutable std::optional<std::string> value_{};
};

// A compaction counter passing 4,294,967,295.
struct WorkbookError {
    enum class Kind : std::uint8_t { TooManyCheckboxes, TooManyRichValues, TooManyDynamicArrays };
    Kind kind = Kind::TooManyCheckboxes;
    std::string message{};
    static WorkbookError too_many_checkboxes();
    static WorkbookError too_many_rich_values();
    static WorkbookError too_many_dynamic_arrays();
    const std::string& to_string() const { return message; }
    bool operator==(const WorkbookError&) const = default;
};

using CardVisibility = std::vector<std::pair<std::string, bool>>;

struct Workbook {
    std::optional<CompactedCounts> compacted_counts{};
    std::vector<Worksheet> sheets{};
    std::vector<DefinedName> defined_names{};
    format::cell_styles::StylesBuilder styles;
    shared_strings::SstBuilder shared_strings{};
    CommentAuthors comment_authors{};
    std::vector<Person> persons{};
    DocumentProperties properties{};
    std::optional<WorkbookProtection> workbook_protection{};
    std::optional<FileSharing> file_sharing{};
    OnceText default_timestamp{};
    bool date1904 = false;

    std::uint64_t checkbox_count() const;
    std::uint64_t rich_value_count() const;
    std::uint64_t dynamic_array_formula_count() const;
    bool has_dynamic_array_formulas() const;
    std::vector<const RichValueImage*> rich_value_images() const;
    std::vector<const RichValueEntity*> rich_value_entities() const;
    std::expected<CardVisibility, rich_value::RichValueModelError> rich_value_card_visibility() const;

    std::expected<std::uint32_t, WorkbookError> compact_checkboxes();
    std::expected<std::uint32_t, WorkbookError> compact_rich_values();
    std::expected<std::uint32_t, WorkbookError> compact_dynamic_array_formulas(std::size_t checkbox_count);

    // The creation and modification time used when the properties give none:
    // the test epoch when set and representable, else the current UTC time,
    // as "%Y-%m-%dT%H:%M:%SZ"; computed once per workbook.
    const std::string& default_timestamp_text() const;
};

// "%Y-%m-%dT%H:%M:%SZ" of a date and time (fractions of a second dropped).
std::string format_timestamp(const pelkxl_core::cell::DateTime& dt);

// "%Y-%m-%dT%H:%M:%SZ" of a Unix time, or nothing when its date is not
// representable.
std::optional<std::string> format_utc_timestamp(std::int64_t unix_seconds);

}  // namespace pelkxl_writer::model::workbook
