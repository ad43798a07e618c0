#include "pelkxl_patch/transaction.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "base/try.hpp"

#include "pelkxl_package/xml.hpp"

namespace pelkxl_patch::transaction {

namespace xp = base::xml_pull;
using sheet::A1Range;
using sheet::CellPosition;

std::expected<void, PatchError> validate_declared_writes(const PatchPlan& plan) {
    if (!plan.sheet_patches.empty() && !plan.worksheet_replacements.empty()) {
        for (const auto& [name, _] : plan.sheet_patches)
            if (plan.worksheet_replacements.contains(name))
                return std::unexpected(
                    PatchError::rejected(name, "worksheet has both cell patches and replacement XML"));
    }
    std::map<std::string_view, std::string_view> owner;
    auto claim = [&](std::string_view name, std::string_view label) -> std::expected<void, PatchError> {
        auto [it, fresh] = owner.emplace(name, label);
        if (!fresh)
            return std::unexpected(PatchError::part_message(
                std::string(name), fmt::format("conflicting writes declared by {} and {}", it->second, label)));
        return {};
    };
    for (const auto& [name, _] : plan.sheet_patches) PELK_TRY(claim(name, "sheet patches"));
    for (const auto& [name, _] : plan.worksheet_replacements) PELK_TRY(claim(name, "worksheet replacements"));
    for (const auto& [name, _] : plan.part_replacements) PELK_TRY(claim(name, "part replacements"));
    for (const auto& [name, _] : plan.part_additions) PELK_TRY(claim(name, "part additions"));
    for (const auto& name : plan.part_removals) PELK_TRY(claim(name, "part removals"));
    return {};
}

namespace {

// The targets of `set` that lie in `range`, in (row, column) order.
template <class F>
void for_targets_in(const std::set<CellPosition>& set, const A1Range& range, F&& f) {
    const auto [r0, r1] = std::minmax(range.first_row, range.last_row);
    for (auto it = set.lower_bound(CellPosition{r0, 0}); it != set.end() && it->row <= r1; ++it)
        if (range.contains(*it) && !f(*it)) return;
}

}  // namespace

std::expected<void, PatchError> preflight_hazards(std::string_view sheet_label, std::string_view worksheet_xml,
                                                  std::span<const CellPatch> patches, bool cached_value_mode) {
    const std::string label(sheet_label);
    auto rejected = [&](std::string message) { return std::unexpected(PatchError::rejected(label, std::move(message))); };

    std::set<CellPosition> targets;
    std::map<CellPosition, std::string_view> spill_resizes;
    for (const auto& p : patches) {
        if (!p.payload) continue;
        targets.insert(p.position());
        if (cached_value_mode)
            if (const auto* s = std::get_if<sheet::SpillResize>(&*p.payload)) spill_resizes[p.position()] = s->range;
    }
    if (targets.empty()) return {};
    // Targets not yet shown to carry a source formula; each leaves the set once.
    std::set<CellPosition> uncovered;
    if (cached_value_mode) uncovered = targets;
    const auto cover = [&](const A1Range& range) {
        const auto [r0, r1] = std::minmax(range.first_row, range.last_row);
        for (auto it = uncovered.lower_bound(CellPosition{r0, 0}); it != uncovered.end() && it->row <= r1;)
            it = range.contains(*it) ? uncovered.erase(it) : std::next(it);
    };

    xp::Reader reader(worksheet_xml);
    sheet::SheetCursor cursor;
    std::optional<CellPosition> current;
    for (;;) {
        auto ev = reader.next();
        if (!ev) return rejected("XML parse error: " + ev.error().message);
        if (ev->kind == xp::EventKind::Eof) break;
        auto seen = cursor.observe(*ev, worksheet_xml.substr(ev->end));
        if (!seen) return rejected(std::move(seen).error());
        if (ev->kind != xp::EventKind::Start && ev->kind != xp::EventKind::Empty) continue;
        const auto local = ev->local_name();
        if (local == "c") {
            current = *seen;
        } else if (local == "mergeCell") {
            if (cached_value_mode) continue;
            const auto ref = pelkxl_package::xml::attr_value(*ev, "ref");
            if (!ref) continue;
            const auto range = sheet::parse_a1_range(*ref);
            if (!range) return rejected(fmt::format("Unsupported merged range {}!{}", label, *ref));
            std::optional<CellPosition> hit;
            for_targets_in(targets, *range, [&](CellPosition p) {
                if (p == range->first()) return true;
                hit = p;
                return false;
            });
            if (hit) return std::unexpected(PatchError::merged_cell(label, sheet::a1_text(hit->column, hit->row)));
        } else if (local == "f") {
            if (!current) continue;
            if (cached_value_mode) uncovered.erase(*current);
            const auto t = pelkxl_package::xml::attr_value(*ev, "t");
            if (!t || (*t != "array" && *t != "dataTable")) continue;
            const SpillKind kind = *t == "array" ? SpillKind::Array : SpillKind::DataTable;
            const auto ref = pelkxl_package::xml::attr_value(*ev, "ref");
            const std::string text = ref ? *ref : sheet::a1_text(current->column, current->row);
            const auto range = sheet::parse_a1_range(text);
            if (!range)
                return rejected(fmt::format("Unsupported {} formula range {}!{}", error::display(kind), label, text));
            if (!cached_value_mode) {
                std::optional<CellPosition> hit;
                for_targets_in(targets, *range, [&](CellPosition p) {
                    hit = p;
                    return false;
                });
                if (hit)
                    return std::unexpected(
                        PatchError::formula_range(label, sheet::a1_text(hit->column, hit->row), kind));
                continue;
            }
            std::optional<A1Range> spill;
            if (kind == SpillKind::Array) {
                if (auto it = spill_resizes.find(*current); it != spill_resizes.end()) {
                    const std::string_view new_text = it->second;
                    spill_resizes.erase(it);
                    const auto r = sheet::parse_a1_range(new_text);
                    if (!r || r->first() != *current || r->last_row < r->first_row ||
                        r->last_column < r->first_column)
                        return rejected(fmt::format("Invalid spill range {}!{}", label, new_text));
                    spill = r;
                }
            }
            cover(*range);
            if (spill) cover(*spill);
        }
    }
    if (cached_value_mode) {
        if (!spill_resizes.empty()) {
            const auto p = spill_resizes.begin()->first;
            return rejected(
                fmt::format("Spill resize target {}!{} is not an array anchor", label, sheet::a1_text(p.column, p.row)));
        }
        if (!uncovered.empty()) {
            const auto p = *uncovered.begin();
            return rejected(fmt::format("Cached-value target {}!{} has no source formula or array range", label,
                                        sheet::a1_text(p.column, p.row)));
        }
    }
    return {};
}

PatchError with_part(PatchError error, std::string_view part) {
    if (auto* r = std::get_if<error::Rejected>(&error.kind)) r->location = std::string(part);
    return error;
}

std::expected<void, PatchError> validate_final_inventory(std::span<const pelkxl_package::admission::PackagePart> entries,
                                                         const std::map<std::string, base::Bytes>& rewritten,
                                                         const std::map<std::string, base::Bytes>& part_additions,
                                                         const std::set<std::string>& part_removals,
                                                         const pelkxl_package::admission::PackageLimits& limits) {
    std::vector<pelkxl_package::admission::PackagePart> inventory;
    inventory.reserve(entries.size() + part_additions.size());
    for (const auto& e : entries) {
        if (part_removals.contains(e.name)) continue;
        inventory.push_back(e);
        if (auto it = rewritten.find(e.name); it != rewritten.end())
            inventory.back().uncompressed_size = inventory.back().compressed_size = it->second.size();
    }
    for (const auto& [name, bytes] : part_additions) inventory.push_back({name, bytes.size(), bytes.size()});
    if (auto guarded = pelkxl_package::admission::guard_parts(inventory, limits); !guarded)
        return std::unexpected(PatchError::package(std::move(guarded).error()));
    return {};
}

}  // namespace pelkxl_patch::transaction
