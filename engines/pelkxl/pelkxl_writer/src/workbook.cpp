#include "pelkxl_writer/model/workbook.hpp"

#include <fmt/format.h>

#include <chrono>
#include <limits>
#include <map>

#include "pelkxl_core/test_epoch.hpp"
#include "pelkxl_writer/emit/drawings.hpp"

namespace pelkxl_writer::model::workbook {

using cell::Box;
using cell::WriteCell;
using worksheet::DenseRun;
using worksheet::MergedCell;
using worksheet::MergedCellView;

std::string_view DefinedName::written_name() const {
    switch (kind) {
        case DefinedNameKind::PrintArea: return "_xlnm.Print_Area";
        case DefinedNameKind::PrintTitles: return "_xlnm.Print_Titles";
        case DefinedNameKind::FilterDatabase: return "_xlnm._FilterDatabase";
        case DefinedNameKind::Custom: break;
    }
    return name;
}

std::uint32_t CommentAuthors::intern(std::string_view name) {
    if (auto it = index_.find(std::string(name)); it != index_.end()) return it->second;
    const auto i = std::uint32_t(names_.size());
    names_.emplace_back(name);
    index_.emplace(std::string(name), i);
    return i;
}

std::optional<std::uint32_t> CommentAuthors::index_of(std::string_view name) const {
    if (auto it = index_.find(std::string(name)); it != index_.end()) return it->second;
    return std::nullopt;
}

OnceText::OnceText(const OnceText& other) : value_(other.peek()) {}

OnceText& OnceText::operator=(const OnceText& other) {
    if (this != &other) {
        auto v = other.peek();
        std::lock_guard lock(mutex_);
        value_ = std::move(v);
    }
    return *this;
}

const std::string& OnceText::get_or_init(const std::function<std::string()>& compute) const {
    std::lock_guard lock(mutex_);
    if (!value_) value_ = compute();
    return *value_;
}

std::optional<std::string> OnceText::peek() const {
    std::lock_guard lock(mutex_);
    return value_;
}

WorkbookError WorkbookError::too_many_checkboxes() { return {Kind::TooManyCheckboxes, "too many checkboxes"}; }
WorkbookError WorkbookError::too_many_rich_values() { return {Kind::TooManyRichValues, "too many rich values"}; }
WorkbookError WorkbookError::too_many_dynamic_arrays() {
    return {Kind::TooManyDynamicArrays, "too many dynamic-array formulas"};
}

namespace {

constexpr std::uint64_t kMaxIndex = std::numeric_limits<std::uint32_t>::max();

template <typename Pred>
std::uint64_t count_merged(const std::vector<worksheet::Worksheet>& sheets, Pred pred) {
    std::uint64_t n = 0;
    for (const auto& sheet : sheets) {
        MergedCellView view(sheet);
        MergedCell c;
        while (view.next(c))
            if (pred(*c.cell)) ++n;
    }
    return n;
}

bool is_checkbox(const WriteCell& c) { return c.checkbox_index != 0; }
bool is_dynamic_array(const WriteCell& c) { return c.dynamic_array_index != 0; }
bool is_rich(const WriteCell& c) { return c.is_rich_value(); }

// Numbers the qualifying cells of every sheet from first + 1 on, after moving
// the dense runs of sheets where such a cell sits in a run into sparse rows.
template <typename Pred, typename Assign>
std::expected<std::uint32_t, WorkbookError> compact(std::vector<worksheet::Worksheet>& sheets, Pred pred,
                                                    Assign assign, std::uint64_t first, WorkbookError overflow) {
    for (auto& sheet : sheets) {
        bool found = false;
        for (const DenseRun& run : sheet.dense_rows) {
            for (const WriteCell& c : run.cells)
                if (pred(c)) {
                    found = true;
                    break;
                }
            if (found) break;
        }
        if (found) sheet.materialize_dense_rows();
    }
    std::uint64_t next = first;
    for (auto& sheet : sheets)
        for (auto& [r, row] : sheet.rows)
            for (auto& [col, c] : row.cells) {
                if (!pred(c)) continue;
                if (next >= kMaxIndex) return std::unexpected(overflow);
                ++next;
                assign(c, std::uint32_t(next));
            }
    return std::uint32_t(next - first);
}

}  // namespace

std::uint64_t Workbook::checkbox_count() const {
    if (compacted_counts) return compacted_counts->checkboxes;
    return count_merged(sheets, is_checkbox);
}

std::uint64_t Workbook::rich_value_count() const {
    if (compacted_counts) return compacted_counts->rich_values;
    return count_merged(sheets, is_rich);
}

std::uint64_t Workbook::dynamic_array_formula_count() const {
    if (compacted_counts) return compacted_counts->dynamic_arrays;
    return count_merged(sheets, is_dynamic_array);
}

bool Workbook::has_dynamic_array_formulas() const {
    if (compacted_counts) return compacted_counts->dynamic_arrays != 0;
    for (const auto& sheet : sheets) {
        MergedCellView view(sheet);
        MergedCell c;
        while (view.next(c))
            if (is_dynamic_array(*c.cell)) return true;
    }
    return false;
}

std::vector<const RichValueImage*> Workbook::rich_value_images() const {
    return emit::drawings::rich_value_image_cells(sheets);
}

std::vector<const RichValueEntity*> Workbook::rich_value_entities() const {
    return emit::drawings::rich_value_entity_cells(sheets);
}

std::expected<CardVisibility, rich_value::RichValueModelError> Workbook::rich_value_card_visibility() const {
    std::map<std::string, bool, std::less<>> validated;
    std::vector<std::string> order;
    std::optional<rich_value::RichValueModelError> error;
    auto record = [&](const std::string& name, bool visible) {
        if (error) return;
        if (auto it = validated.find(name); it != validated.end()) {
            if (it->second != visible)
                error = rich_value::RichValueModelError::conflicting_card_visibility(name, it->second, visible);
            return;
        }
        validated.emplace(name, visible);
        order.push_back(name);
    };
    for (const RichValueEntity* entity : rich_value_entities()) {
        const auto& fields = entity->card_fields;
        if (fields)
            for (const auto& name : *fields)
                if (!rich_value::is_reserved_property_name(name)) record(name, true);
        for (const auto& p : entity->properties) {
            if (rich_value::is_reserved_property_name(p.name)) record(p.name, false);
            else if (!fields) record(p.name, true);
            else {
                bool listed = false;
                for (const auto& f : *fields)
                    if (f == p.name) {
                        listed = true;
                        break;
                    }
                record(p.name, listed);
            }
        }
        if (error) return std::unexpected(*error);
    }
    CardVisibility out;
    out.reserve(order.size());
    for (auto& name : order) {
        const bool visible = validated.find(name)->second;  // inserted with the name
        out.emplace_back(std::move(name), visible);
    }
    return out;
}

std::expected<std::uint32_t, WorkbookError> Workbook::compact_checkboxes() {
    return compact(
        sheets, is_checkbox, [](WriteCell& c, std::uint32_t n) { c.checkbox_index = n; }, 0,
        WorkbookError::too_many_checkboxes());
}

std::expected<std::uint32_t, WorkbookError> Workbook::compact_rich_values() {
    return compact(
        sheets, is_rich,
        [](WriteCell& c, std::uint32_t n) {
            if (auto* img = std::get_if<Box<RichValueImage>>(&c.value)) (*img)->value_metadata = n;
            else if (auto* ent = std::get_if<Box<RichValueEntity>>(&c.value)) (*ent)->value_metadata = n;
        },
        0, WorkbookError::too_many_rich_values());
}

std::expected<std::uint32_t, WorkbookError> Workbook::compact_dynamic_array_formulas(std::size_t checkbox_count) {
    if (std::uint64_t(checkbox_count) > kMaxIndex) return std::unexpected(WorkbookError::too_many_checkboxes());
    return compact(
        sheets, is_dynamic_array, [](WriteCell& c, std::uint32_t n) { c.dynamic_array_index = n; },
        std::uint64_t(checkbox_count), WorkbookError::too_many_dynamic_arrays());
}

std::string format_timestamp(const pelkxl_core::cell::DateTime& dt) {
    const std::int32_t y = dt.date.year;
    const std::string year = y < 0 ? fmt::format("-{:04}", -std::int64_t(y)) : fmt::format("{:04}", y);
    return fmt::format("{}-{:02}-{:02}T{:02}:{:02}:{:02}Z", year, dt.date.month, dt.date.day, dt.secs / 3600,
                       dt.secs / 60 % 60, dt.secs % 60);
}

std::optional<std::string> format_utc_timestamp(std::int64_t unix_seconds) {
    const auto dt = pelkxl_core::test_epoch::datetime_of_seconds(unix_seconds);
    if (!dt) return std::nullopt;
    return format_timestamp(*dt);
}

const std::string& Workbook::default_timestamp_text() const {
    return default_timestamp.get_or_init([] {
        if (const auto epoch = pelkxl_core::test_epoch::read_seconds(pelkxl_core::test_epoch::Trim::None))
            if (auto text = format_utc_timestamp(*epoch)) return std::move(*text);
        const auto now = std::chrono::system_clock::now();
        const auto secs = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
        return format_utc_timestamp(std::int64_t(secs)).value_or("1970-01-01T00:00:00Z");
    });
}

}  // namespace pelkxl_writer::model::workbook
