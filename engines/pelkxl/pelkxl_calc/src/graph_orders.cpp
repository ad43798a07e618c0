// Public-name order, cycles and calculation orders. Every search runs on an
// explicit stack.
#include <algorithm>
#include <cstring>

#include "graph_internal.hpp"
#include "pelkxl_calc/graph/reference_text.hpp"

namespace pelkxl_calc::graph {

namespace {

constexpr std::uint32_t kAbsent = index::PositionIndex::kAbsent;

// Sorts ids by a key, ascending.
template <class Key>
void sort_by(std::vector<FormulaId>& ids, Key&& key) {
    std::vector<std::pair<decltype(key(FormulaId{})), FormulaId>> keyed;
    keyed.reserve(ids.size());
    for (FormulaId id : ids) keyed.emplace_back(key(id), id);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = keyed[i].second;
}

}  // namespace

void DependencyGraph::sort_by_public_name(std::vector<FormulaId>& ids) const {
    for (FormulaId id : ids)
        if (id >= nodes_.size()) return;
    // Sheets ranked by "{name}!"; packed keys of rank and cell text when no
    // such text is a prefix of another.
    bool packed = sheet_names_.size() <= 65536;
    std::vector<std::uint32_t> rank(sheet_names_.size(), 0);
    if (packed) {
        std::vector<std::pair<std::string, std::uint32_t>> texts;
        texts.reserve(sheet_names_.size());
        for (std::size_t s = 0; s < sheet_names_.size(); ++s)
            texts.emplace_back(sheet_names_[s] + "!", static_cast<std::uint32_t>(s));
        std::sort(texts.begin(), texts.end());
        for (std::size_t i = 0; i < texts.size(); ++i) {
            if (i > 0 && texts[i].first.starts_with(texts[i - 1].first)) packed = false;
            rank[texts[i].second] = static_cast<std::uint32_t>(i);
        }
    }
    if (packed) {
        std::vector<std::pair<std::array<std::uint8_t, 12>, FormulaId>> keyed;
        keyed.reserve(ids.size());
        for (FormulaId id : ids) {
            const CellId cell = nodes_[id].cell;
            std::array<std::uint8_t, 12> key{};
            if (cell.sheet() >= rank.size()) {
                packed = false;
                break;
            }
            const auto letters = reference_text::column_letters(cell.column());
            const std::string digits = std::to_string(cell.row());
            if (!letters || letters->size() + digits.size() > 10) {
                packed = false;
                break;
            }
            const std::uint32_t r = rank[cell.sheet()];
            key[0] = static_cast<std::uint8_t>(r >> 8);
            key[1] = static_cast<std::uint8_t>(r);
            std::memcpy(key.data() + 2, letters->data(), letters->size());
            std::memcpy(key.data() + 2 + letters->size(), digits.data(), digits.size());
            keyed.emplace_back(key, id);
        }
        if (packed) {
            std::sort(keyed.begin(), keyed.end());
            for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = keyed[i].second;
            return;
        }
    }
    sort_by(ids, [&](FormulaId id) { return public_name(id); });
}

std::vector<FormulaId> DependencyGraph::build_public_order() const {
    std::vector<FormulaId> ids(nodes_.size());
    for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = static_cast<FormulaId>(i);
    sort_by_public_name(ids);
    return ids;
}

const std::vector<FormulaId>& DependencyGraph::public_order() const {
    std::lock_guard lock(caches_->order_mutex);
    if (!caches_->order) caches_->order = std::make_shared<const std::vector<FormulaId>>(build_public_order());
    return *caches_->order;
}

std::vector<FormulaId> DependencyGraph::sorted_ids(const std::set<FormulaId>& ids) const {
    std::vector<FormulaId> out(ids.begin(), ids.end());
    sort_by_public_name(out);
    return out;
}

std::vector<std::string> DependencyGraph::formula_cells() const {
    std::vector<std::string> out;
    for (FormulaId id : public_order()) out.push_back(public_name(id));
    return out;
}

std::vector<std::pair<std::string, std::string>> DependencyGraph::formulas() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (FormulaId id : public_order()) {
        const FormulaNode& node = nodes_[id];
        std::string_view text = node.text.view();
        std::string_view front = text;
        while (!front.empty() && (front.front() == ' ' || front.front() == '\t' || front.front() == '\n' ||
                                  front.front() == '\r'))
            front.remove_prefix(1);
        std::string shown = (node.bare_text && !front.starts_with('=')) ? "=" + std::string(text) : std::string(text);
        out.emplace_back(public_name(id), std::move(shown));
    }
    return out;
}

std::expected<std::vector<Cycle>, GraphError> DependencyGraph::cycles_for_ids(const std::vector<FormulaId>& ids,
                                                                              CycleSearchStats* stats) const {
    const std::size_t n = nodes_.size();
    for (FormulaId id : ids)
        if (id >= n) return std::unexpected(GraphError{"formula id outside the formula table"});
    auto usable = usable_index();
    if (!usable) return std::unexpected(usable.error());
    const EdgeIndex& index = **usable;
    const index::PositionIndex positions(n, ids);
    const std::size_t k = ids.size();

    // In-list neighbours of a formula, ordered by position.
    std::vector<std::uint32_t> scratch;
    auto neighbours = [&](const std::vector<FormulaId>& list, bool descending) -> const std::vector<std::uint32_t>& {
        scratch.clear();
        for (FormulaId w : list)
            if (auto p = positions.position(w); p != kAbsent) scratch.push_back(p);
        if (descending)
            std::sort(scratch.begin(), scratch.end(), std::greater<>());
        else
            std::sort(scratch.begin(), scratch.end());
        return scratch;
    };

    // First pass: finish order over precedents.
    std::vector<std::uint8_t> visited(k, 0);
    std::vector<std::uint32_t> finish;
    finish.reserve(k);
    std::vector<std::pair<std::uint32_t, bool>> stack;
    for (std::uint32_t start = 0; start < k; ++start) {
        if (visited[start]) continue;
        stack.push_back({start, false});
        while (!stack.empty()) {
            const auto [p, expanded] = stack.back();
            stack.pop_back();
            if (expanded) {
                finish.push_back(p);
                continue;
            }
            if (visited[p]) continue;
            visited[p] = 1;
            stack.push_back({p, true});
            for (std::uint32_t q : neighbours(index.precedents[ids[p]], true))
                if (!visited[q]) stack.push_back({q, false});
        }
    }

    // Second pass: components over dependents, latest finish first.
    std::vector<std::uint32_t> component(k, kAbsent);
    std::vector<std::vector<std::uint32_t>> components;
    std::vector<std::uint32_t> work;
    for (std::size_t i = finish.size(); i-- > 0;) {
        const std::uint32_t root = finish[i];
        if (component[root] != kAbsent) continue;
        const auto c = static_cast<std::uint32_t>(components.size());
        components.emplace_back();
        component[root] = c;
        work.push_back(root);
        while (!work.empty()) {
            const std::uint32_t p = work.back();
            work.pop_back();
            components[c].push_back(p);
            for (std::uint32_t q : neighbours(index.dependents[ids[p]], true)) {
                if (component[q] != kAbsent) continue;
                component[q] = c;
                work.push_back(q);
            }
        }
    }

    std::vector<Cycle> cycles;
    std::vector<std::uint8_t> on_path(k, 0);
    std::vector<std::uint8_t> dead(k, 0);
    for (std::uint32_t c = 0; c < components.size(); ++c) {
        auto& members = components[c];
        const std::uint32_t start = *std::min_element(members.begin(), members.end());
        const auto& own = index.precedents[ids[start]];
        if (members.size() == 1) {
            if (!std::binary_search(own.begin(), own.end(), ids[start])) continue;
            cycles.push_back({public_name(ids[start])});
            continue;
        }
        // Path from the start back to it; a member whose search failed is
        // not searched again.
        struct Frame {
            std::uint32_t p;
            std::vector<std::uint32_t> next;
            std::size_t at = 0;
        };
        std::vector<Frame> path;
        auto open = [&](std::uint32_t p) {
            Frame f{p, {}, 0};
            for (std::uint32_t q : neighbours(index.precedents[ids[p]], false))
                if (component[q] == c) f.next.push_back(q);
            on_path[p] = 1;
            path.push_back(std::move(f));
        };
        open(start);
        bool found = false;
        while (!path.empty() && !found) {
            Frame& top = path.back();
            if (top.at == top.next.size()) {
                on_path[top.p] = 0;
                dead[top.p] = 1;
                path.pop_back();
                continue;
            }
            const std::uint32_t q = top.next[top.at++];
            if (stats) ++stats->path_steps;
            if (q == start) {
                if (path.size() >= 2) found = true;
                continue;
            }
            if (on_path[q] || dead[q]) continue;
            open(q);
        }
        std::vector<FormulaId> order;
        for (const Frame& f : path) order.push_back(ids[f.p]);
        std::vector<FormulaId> rest;
        for (std::uint32_t p : members)
            if (!on_path[p]) rest.push_back(ids[p]);
        std::sort(rest.begin(), rest.end());
        for (const Frame& f : path) on_path[f.p] = 0;
        for (std::uint32_t p : members) dead[p] = 0;
        order.insert(order.end(), rest.begin(), rest.end());
        Cycle cycle;
        for (FormulaId id : order) cycle.push_back(public_name(id));
        cycles.push_back(std::move(cycle));
    }
    std::sort(cycles.begin(), cycles.end());
    return cycles;
}

std::expected<std::set<std::string>, GraphError> DependencyGraph::cycle_cells() const {
    auto cycles = cycles_for_ids(public_order());
    if (!cycles) return std::unexpected(cycles.error());
    std::set<std::string> out;
    for (const auto& cycle : *cycles) out.insert(cycle.begin(), cycle.end());
    return out;
}

std::expected<std::pair<std::vector<FormulaId>, std::vector<FormulaId>>, GraphError>
DependencyGraph::partial_topological_ids(const std::vector<FormulaId>& ids) const {
    const std::size_t n = nodes_.size();
    for (FormulaId id : ids)
        if (id >= n) return std::unexpected(GraphError{"formula id outside the formula table"});
    std::pair<std::vector<FormulaId>, std::vector<FormulaId>> out;
    if (ids.empty()) return out;
    auto usable = usable_index();
    if (!usable) return std::unexpected(usable.error());
    const EdgeIndex& index = **usable;
    const index::PositionIndex positions(n, ids);
    const std::size_t k = ids.size();
    std::vector<std::uint32_t> degree(k, 0);
    for (std::size_t p = 0; p < k; ++p)
        for (FormulaId w : index.precedents[ids[p]])
            if (positions.position(w) != kAbsent) ++degree[p];
    std::vector<std::uint32_t> queue;
    queue.reserve(k);
    for (std::uint32_t p = 0; p < k; ++p)
        if (degree[p] == 0) queue.push_back(p);
    std::vector<std::uint32_t> scratch;
    for (std::size_t head = 0; head < queue.size(); ++head) {
        const std::uint32_t p = queue[head];
        out.first.push_back(ids[p]);
        scratch.clear();
        for (FormulaId w : index.dependents[ids[p]])
            if (auto q = positions.position(w); q != kAbsent) scratch.push_back(q);
        std::sort(scratch.begin(), scratch.end());
        for (std::uint32_t q : scratch)
            if (--degree[q] == 0) queue.push_back(q);
    }
    for (std::uint32_t p = 0; p < k; ++p)
        if (degree[p] > 0) out.second.push_back(ids[p]);
    return out;
}

std::expected<std::pair<std::vector<std::string>, std::vector<std::string>>, GraphError>
DependencyGraph::partial_topological_order(const std::vector<FormulaId>& ids) const {
    auto result = partial_topological_ids(ids);
    if (!result) return std::unexpected(result.error());
    std::pair<std::vector<std::string>, std::vector<std::string>> out;
    for (FormulaId id : result->first) out.first.push_back(public_name(id));
    for (FormulaId id : result->second) out.second.push_back(public_name(id));
    return out;
}

std::expected<std::vector<std::string>, GraphError> DependencyGraph::topological_order_without_cycles() const {
    auto result = partial_topological_order(public_order());
    if (!result) return std::unexpected(result.error());
    return std::move(result->first);
}

std::expected<std::vector<std::string>, GraphError> DependencyGraph::cyclic_region_order() const {
    auto partial = partial_topological_ids(public_order());
    if (!partial) return std::unexpected(partial.error());
    std::vector<std::string> out;
    const auto& remaining = partial->second;
    if (remaining.empty()) return out;
    const EdgeIndex& index = **usable_index();
    const index::PositionIndex positions(nodes_.size(), remaining);
    const std::size_t k = remaining.size();
    std::vector<std::uint32_t> order(k, kAbsent), low(k, 0);
    std::vector<std::uint8_t> on_stack(k, 0);
    std::vector<std::uint32_t> tarjan;
    struct Frame {
        std::uint32_t p;
        std::size_t next;
    };
    std::vector<Frame> calls;
    std::uint32_t counter = 0;
    for (std::uint32_t root = 0; root < k; ++root) {
        if (order[root] != kAbsent) continue;
        auto enter = [&](std::uint32_t p) {
            order[p] = low[p] = counter++;
            tarjan.push_back(p);
            on_stack[p] = 1;
            calls.push_back({p, 0});
        };
        enter(root);
        while (!calls.empty()) {
            Frame& f = calls.back();
            const auto& precedents = index.precedents[remaining[f.p]];
            if (f.next < precedents.size()) {
                const std::uint32_t q = positions.position(precedents[f.next++]);
                if (q == kAbsent) continue;
                if (order[q] == kAbsent) {
                    enter(q);
                } else if (on_stack[q]) {
                    low[f.p] = std::min(low[f.p], order[q]);
                }
                continue;
            }
            const std::uint32_t p = f.p;
            calls.pop_back();
            if (!calls.empty()) low[calls.back().p] = std::min(low[calls.back().p], low[p]);
            if (low[p] != order[p]) continue;
            std::vector<std::string> names;
            std::uint32_t member;
            do {
                member = tarjan.back();
                tarjan.pop_back();
                on_stack[member] = 0;
                names.push_back(public_name(remaining[member]));
            } while (member != p);
            std::sort(names.begin(), names.end());
            out.insert(out.end(), std::make_move_iterator(names.begin()), std::make_move_iterator(names.end()));
        }
    }
    return out;
}

}  // namespace pelkxl_calc::graph
