#include "pelkxl_patch/cache.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <vector>

#include "base/try.hpp"
#include "base/utf8.hpp"
#include "base/xml_pull.hpp"
#include "pelkxl_package/xml.hpp"

namespace pelkxl_patch::cache {

namespace xp = base::xml_pull;
namespace ct = sheet::cell_text;
using sheet::A1Range;
using sheet::CellPatch;
using sheet::CellPosition;

namespace {

using Fail = std::unexpected<PatchError>;

Fail refuse(std::string message) { return std::unexpected(PatchError::rejected(std::string(), std::move(message))); }

const std::optional<ct::CachedValue>& cached_of(const CellPatch& p) {
    if (const auto* f = std::get_if<sheet::Formula>(&*p.payload)) return f->cached;
    return std::get<sheet::SpillResize>(*p.payload).cached;
}

std::string_view without_suffix(std::string_view qname, std::size_t n) {
    return qname.substr(0, qname.size() >= n ? qname.size() - n : 0);
}

std::expected<void, PatchError> check_utf8(std::string_view text) {
    if (!base::utf8::valid(text))
        return refuse(fmt::format("invalid UTF-8 at byte {}", base::utf8::first_invalid(text)));
    return {};
}

// The attributes of a tag as written (names and raw values borrowed from the
// worksheet), except those named exactly `drop`, appended to `out`.
std::expected<void, PatchError> copy_attributes(xp::Attributes attrs, std::string_view drop,
                                                std::vector<ct::TagAttribute>& out) {
    std::expected<xp::Attribute, xp::Error> a;
    while (attrs.next(a)) {
        if (!a) return refuse(a.error().message);
        if (a->name != drop) out.push_back({a->name, a->raw_value, true});
    }
    return {};
}

// A start or empty-element tag kept by its name and raw attribute text, so
// that it can be written again after the reader moved on.
struct KeptTag {
    std::string_view qname;
    std::string_view attributes;
    std::size_t attributes_position = 0;
    bool empty = false;

    static KeptTag of(const xp::Event& ev) {
        const std::size_t n = std::min(ev.name_len, ev.content.size());
        return {ev.name(), ev.content.substr(n), ev.content_pos + n, ev.is_empty()};
    }
    xp::Attributes read() const { return xp::Attributes(attributes, attributes_position, true); }
};

struct Replacement {
    std::size_t start = 0, end = 0;
    std::string text;
};

// Output with a copy position over one input, and at most one pending swap.
struct Output {
    std::string_view input;
    std::string out;
    std::optional<Replacement> pending;

    void copy(std::size_t from, std::size_t to) {
        if (to <= from) return;
        if (pending && pending->start >= from && pending->start < to) {
            out.append(input, from, pending->start - from);
            out += pending->text;
            const std::size_t after = std::min(std::max(pending->end, pending->start), to);
            pending.reset();
            out.append(input, after, to - after);
            return;
        }
        out.append(input, from, to - from);
    }
};

struct OpenCell {
    const CellPatch* patch = nullptr;
    KeptTag tag;
    std::size_t cell_start = 0;
    std::size_t start_tag_end = 0;
    std::size_t depth = 0;
    std::size_t formula_end = 0;
    std::vector<std::pair<std::size_t, std::size_t>> values;
    bool in_value = false;
    std::size_t value_start = 0;
    bool anchor = false;
    KeptTag f_tag;
    std::size_t f_start = 0, f_end = 0;
};

// Buffers reused from cell to cell.
struct Scratch {
    std::vector<ct::TagAttribute> attributes;
    std::string value;
    std::string value_name;
};

// Rewrites one target cell into `o`, from its start tag to its close.
std::expected<void, PatchError> rewrite_cell(Output& o, Scratch& scratch, const OpenCell& cell,
                                             std::size_t content_end, std::size_t close_start, std::size_t close_end,
                                             bool self_closing) {
    scratch.attributes.clear();
    PELK_TRY(copy_attributes(cell.tag.read(), "t", scratch.attributes));
    const auto& cached = cached_of(*cell.patch);
    if (auto t = ct::type_attribute(cached)) scratch.attributes.push_back({"t", *t, false});
    const std::string_view qname = cell.tag.qname;
    // The copied attributes were read as UTF-8 and the `t` values are ASCII.
    ct::XmlWriter(o.out).start(qname, scratch.attributes);

    scratch.value_name.assign(without_suffix(qname, 1));
    scratch.value_name += 'v';
    scratch.value.clear();
    {
        ct::XmlWriter value(scratch.value);
        ct::write_cached_value(value, scratch.value_name, cached);
    }
    if (cached && (std::holds_alternative<ct::Text>(*cached) || std::holds_alternative<ct::Error>(*cached)))
        PELK_TRY(check_utf8(scratch.value));

    if (const auto* spill = std::get_if<sheet::SpillResize>(&*cell.patch->payload)) {
        if (!cell.anchor) return refuse("calculated spill resize needs an existing array anchor");
        scratch.attributes.clear();
        PELK_TRY(copy_attributes(cell.f_tag.read(), "ref", scratch.attributes));
        scratch.attributes.push_back({"ref", spill->range, false});
        std::string f_text;
        ct::XmlWriter f_tag(f_text);
        if (cell.f_tag.empty) f_tag.empty(cell.f_tag.qname, scratch.attributes);
        else f_tag.start(cell.f_tag.qname, scratch.attributes);
        PELK_TRY(check_utf8(f_text));
        o.pending = Replacement{cell.f_start, cell.f_end, std::move(f_text)};
    }

    std::size_t at = cell.start_tag_end;
    bool placed = false;
    auto copy_to = [&](std::size_t to) {
        if (to > at) {
            o.copy(at, to);
            at = to;
        }
    };
    for (const auto& [vs, ve] : cell.values) {
        if (!placed && cell.formula_end <= vs) {
            copy_to(cell.formula_end);
            o.out += scratch.value;
            placed = true;
        }
        copy_to(vs);
        at = std::max(at, ve);
    }
    if (!placed) {
        copy_to(cell.formula_end);
        o.out += scratch.value;
    }
    copy_to(content_end);
    o.pending.reset();
    if (self_closing) {
        o.out += "</";
        o.out += qname;
        o.out += '>';
    } else {
        o.out.append(o.input, close_start, close_end - close_start);
    }
    return {};
}

// The targets in (row, column) order. Documents usually list cells in that
// order, so `hint_` (the first remaining target at or after the last position
// asked about) answers most lookups without a search.
class Targets {
public:
    struct Entry {
        CellPosition position;
        const CellPatch* patch;
        bool taken = false;
    };

    // The patches in list order: the first one that is not a cached-value
    // patch or repeats an earlier position decides the refusal.
    std::expected<void, PatchError> build(std::span<const CellPatch> patches) {
        std::size_t first_bad = patches.size();
        std::string_view bad_message;
        for (std::size_t i = 0; i < patches.size(); ++i) {
            const auto& p = patches[i];
            if (p.style || !p.payload || std::holds_alternative<sheet::Constant>(*p.payload)) {
                first_bad = i;
                bad_message = "cached-value patches require a formula payload and no style change";
                break;
            }
            if (const auto& v = cached_of(p)) {
                if (const auto* n = std::get_if<ct::Number>(&*v); n && !std::isfinite(n->value)) {
                    first_bad = i;
                    bad_message = "cached value is not a finite number";
                    break;
                }
            }
        }
        entries_.reserve(patches.size());
        for (std::size_t i = 0; i < first_bad; ++i) entries_.push_back({patches[i].position(), &patches[i]});
        // Stable: among equal positions the earlier patch comes first.
        const auto by_position = [](const Entry& a, const Entry& b) { return a.position < b.position; };
        if (!std::is_sorted(entries_.begin(), entries_.end(), by_position))
            std::stable_sort(entries_.begin(), entries_.end(), by_position);
        std::size_t first_duplicate = first_bad;
        for (std::size_t k = 1; k < entries_.size(); ++k)
            if (entries_[k].position == entries_[k - 1].position)
                first_duplicate = std::min(first_duplicate, static_cast<std::size_t>(entries_[k].patch - patches.data()));
        if (first_duplicate < first_bad) return refuse("duplicate cached-value target");
        if (first_bad < patches.size()) return refuse(std::string(bad_message));
        remaining_ = entries_.size();
        return {};
    }

    const CellPatch* take(CellPosition p) {
        if (remaining_ == 0) return nullptr;
        if (!started_ || p < last_ || (hint_ < entries_.size() && entries_[hint_].position < p)) seek(p);
        started_ = true;
        last_ = p;
        if (hint_ >= entries_.size() || entries_[hint_].position != p) return nullptr;
        Entry& e = entries_[hint_];
        e.taken = true;
        --remaining_;
        advance();
        return e.patch;
    }

    bool empty() const { return remaining_ == 0; }
    template <class F>
    std::expected<void, PatchError> for_each_remaining(F&& f) const {
        for (const auto& e : entries_)
            if (!e.taken) PELK_TRY(f(e.position, *e.patch));
        return {};
    }

private:
    // The first entry at or after p that is not taken.
    void seek(CellPosition p) {
        hint_ = static_cast<std::size_t>(
            std::lower_bound(entries_.begin(), entries_.end(), p,
                             [](const Entry& e, CellPosition q) { return e.position < q; }) -
            entries_.begin());
        while (hint_ < entries_.size() && entries_[hint_].taken) ++hint_;
    }
    void advance() {
        while (hint_ < entries_.size() && entries_[hint_].taken) ++hint_;
    }

    std::vector<Entry> entries_;
    std::size_t remaining_ = 0;
    bool started_ = false;
    CellPosition last_;
    std::size_t hint_ = 0;
};

void write_new_cell(ct::XmlWriter& w, std::string_view prefix, std::uint32_t row, std::uint32_t column,
                    const CellPatch& patch) {
    const std::string c = fmt::format("{}c", prefix);
    const std::string r = sheet::a1_text(column, row);
    const auto& cached = cached_of(patch);
    std::vector<ct::TagAttribute> attributes{{"r", r, false}};
    if (auto t = ct::type_attribute(cached)) attributes.push_back({"t", *t, false});
    w.start(c, attributes);
    ct::write_cached_value(w, fmt::format("{}v", prefix), cached);
    w.end(c);
}

void write_new_row(ct::XmlWriter& w, std::string_view prefix, std::uint32_t row,
                   const std::map<std::uint32_t, const CellPatch*>& cells) {
    const std::string name = fmt::format("{}row", prefix);
    const std::string number = fmt::format("{}", row);
    w.start(name, {{"r", number, false}});
    for (const auto& [column, patch] : cells) write_new_cell(w, prefix, row, column, *patch);
    w.end(name);
}

using Pending = std::map<std::uint32_t, std::map<std::uint32_t, const CellPatch*>>;

std::expected<std::string, PatchError> place_array_targets(std::string_view input, Pending pending) {
    std::string out;
    out.reserve(input.size());
    xp::Reader reader(input);
    sheet::SheetCursor cursor;
    std::size_t at = 0;
    std::size_t depth = 0;
    ct::XmlWriter insert;
    std::string sheet_prefix;
    std::optional<std::size_t> sheet_child_depth;
    bool sheet_open = false;
    struct CurrentRow {
        std::string_view qname;
        std::size_t child_depth;
        std::map<std::uint32_t, const CellPatch*> cells;
    };
    std::optional<CurrentRow> current;

    auto write_rows_below = [&](std::uint64_t limit) {
        while (!pending.empty() && pending.begin()->first < limit) {
            write_new_row(insert, sheet_prefix, pending.begin()->first, pending.begin()->second);
            pending.erase(pending.begin());
        }
    };
    std::uint32_t current_row_number = 0;
    auto write_cells_below = [&](std::uint64_t limit) {
        auto& cells = current->cells;
        const std::string prefix(without_suffix(current->qname, 3));
        while (!cells.empty() && cells.begin()->first < limit) {
            write_new_cell(insert, prefix, current_row_number, cells.begin()->first, *cells.begin()->second);
            cells.erase(cells.begin());
        }
    };
    constexpr std::uint64_t kAll = std::uint64_t(1) << 32;
    for (;;) {
        auto ev = reader.next();
        if (!ev) return refuse("XML parse error: " + ev.error().message);
        if (ev->kind == xp::EventKind::Eof) break;
        auto seen = cursor.observe(*ev, input.substr(ev->end));
        if (!seen) return refuse(std::move(seen).error());
        if (ev->is_start() || ev->is_empty()) {
            const auto local = ev->local_name();
            if (current && depth == current->child_depth) {
                if (local == "c") {
                    if (!*seen) return refuse("array cache cell has no valid coordinate");
                    write_cells_below((*seen)->column);
                } else {
                    write_cells_below(kAll);
                }
            }
            if (local == "sheetData") {
                sheet_prefix = std::string(without_suffix(ev->name(), 9));
                sheet_child_depth = depth + 1;
                sheet_open = ev->is_start();
            } else if (local == "row" && sheet_open && sheet_child_depth && depth == *sheet_child_depth) {
                const std::uint32_t n = cursor.row;
                write_rows_below(n);
                if (auto it = pending.find(n); it != pending.end()) {
                    auto cells = std::move(it->second);
                    pending.erase(it);
                    if (ev->is_start()) {
                        current = CurrentRow{ev->name(), depth + 1, std::move(cells)};
                        current_row_number = n;
                    } else {
                        // Opening the tag must not leave it closed: "<row a//>" (a malformed
                        // attribute the reader lets through) would stay an empty element.
                        const std::string_view head = ev->raw.substr(0, ev->raw.size() - 2);
                        if (head.ends_with('/')) return refuse("XML parse error: malformed row tag");
                        out.append(input, at, ev->start - at);
                        out += insert.bytes();
                        insert.clear();
                        out += head;
                        out += '>';
                        ct::XmlWriter w;
                        const std::string prefix(without_suffix(ev->name(), 3));
                        for (const auto& [column, patch] : cells) write_new_cell(w, prefix, n, column, *patch);
                        out += w.bytes();
                        out += "</";
                        out += ev->name();
                        out += '>';
                        at = ev->end;
                    }
                }
            }
            if (ev->is_start()) ++depth;
        } else if (ev->is_end()) {
            if (depth > 0) --depth;
            const auto local = ev->local_name();
            if (current && local == "row" && depth + 1 == current->child_depth) {
                write_cells_below(kAll);
                current.reset();
            } else if (local == "sheetData" && sheet_open && sheet_child_depth && depth + 1 == *sheet_child_depth) {
                write_rows_below(kAll);
                sheet_open = false;
            }
        }
        if (!insert.is_empty()) {
            out.append(input, at, ev->start - at);
            out += insert.bytes();
            insert.clear();
            at = ev->start;
        }
    }
    if (!pending.empty() || current) return refuse("array cache targets have no complete sheetData");
    out.append(input, at);
    return out;
}

}  // namespace

std::expected<std::string, PatchError> patch_formula_caches(std::string_view worksheet,
                                                            std::span<const CellPatch> patches) {
    Targets targets;
    PELK_TRY(targets.build(patches));

    Output o{worksheet, {}, {}};
    o.out.reserve(worksheet.size());
    Scratch scratch;
    std::vector<A1Range> array_ranges;
    std::optional<OpenCell> cell;
    std::vector<std::pair<std::size_t, std::size_t>> spare_values;  // capacity kept from cell to cell
    const auto close_cell = [&] {
        spare_values = std::move(cell->values);
        spare_values.clear();
        cell.reset();
    };
    std::size_t at = 0;
    sheet::SheetCursor cursor;
    xp::Reader reader(worksheet);
    for (;;) {
        auto ev = reader.next();
        if (!ev) return refuse("XML parse error: " + ev.error().message);
        if (ev->kind == xp::EventKind::Eof) break;
        auto seen = cursor.observe(*ev, worksheet.substr(ev->end));
        if (!seen) return refuse(std::move(seen).error());
        if (ev->is_start() || ev->is_empty()) {
            const auto local = ev->local_name();
            if (local == "f") {
                const auto t = pelkxl_package::xml::attr_value(*ev, "t");
                if (t && (*t == "array" || *t == "dataTable")) {
                    if (const auto ref = pelkxl_package::xml::attr_value(*ev, "ref"))
                        if (const auto range = sheet::parse_a1_range(*ref)) array_ranges.push_back(*range);
                }
                if (t && *t == "array" && cell && cell->depth == 0 && cell->patch->is_spill_resize()) {
                    const auto& spill = std::get<sheet::SpillResize>(*cell->patch->payload);
                    const auto r = sheet::parse_a1_range(spill.range);
                    if (!r || r->first() != cell->patch->position() || r->last_row < r->first_row ||
                        r->last_column < r->first_column)
                        return refuse("invalid calculated spill ref");
                    array_ranges.push_back(*r);
                    cell->anchor = true;
                    cell->f_tag = KeptTag::of(*ev);
                    cell->f_start = ev->start;
                    cell->f_end = ev->end;
                }
            }
            if (!cell) {
                if (local == "c" && *seen) {
                    if (const CellPatch* patch = targets.take(**seen)) {
                        cell.emplace();
                        cell->values = std::move(spare_values);
                        cell->patch = patch;
                        cell->tag = KeptTag::of(*ev);
                        cell->cell_start = ev->start;
                        cell->start_tag_end = cell->formula_end = ev->end;
                        if (ev->is_empty()) {
                            o.copy(at, ev->start);
                            PELK_TRY(rewrite_cell(o, scratch, *cell, ev->end, ev->end, ev->end, true));
                            at = ev->end;
                            close_cell();
                        }
                    }
                }
            } else {
                if (cell->depth == 0) {
                    if (ev->is_start() && local == "v") {
                        cell->in_value = true;
                        cell->value_start = ev->start;
                    } else if (ev->is_empty() && local == "f") {
                        cell->formula_end = ev->end;
                    } else if (ev->is_empty() && local == "v") {
                        cell->values.emplace_back(ev->start, ev->end);
                    }
                }
                if (ev->is_start()) ++cell->depth;
            }
        } else if (ev->is_end() && cell) {
            const auto local = ev->local_name();
            if (cell->depth == 1) {
                if (local == "f") {
                    cell->formula_end = ev->end;
                } else if (local == "v" && cell->in_value) {
                    cell->values.emplace_back(cell->value_start, ev->end);
                    cell->in_value = false;
                }
            } else if (cell->depth == 0 && local == "c") {
                o.copy(at, cell->cell_start);
                PELK_TRY(rewrite_cell(o, scratch, *cell, ev->start, ev->start, ev->end, false));
                at = ev->end;
                close_cell();
                continue;
            }
            if (cell->depth > 0) --cell->depth;
        } else if (ev->kind == xp::EventKind::DocType) {
            return refuse("DOCTYPE declarations are not allowed in worksheet XML");
        }
    }
    if (cell) return refuse("cached-value target is missing or its cell XML is incomplete");
    Pending pending;
    PELK_TRY(targets.for_each_remaining([&](CellPosition pos, const CellPatch& patch) -> std::expected<void, PatchError> {
        bool inside = false;
        if (!patch.is_spill_resize())
            for (const auto& r : array_ranges)
                if (r.contains(pos)) {
                    inside = true;
                    break;
                }
        if (!inside) return refuse("cached-value target is missing or its cell XML is incomplete");
        pending[pos.row][pos.column] = &patch;
        return {};
    }));
    o.copy(at, worksheet.size());
    if (pending.empty()) return std::move(o.out);
    return place_array_targets(o.out, std::move(pending));
}

}  // namespace pelkxl_patch::cache
