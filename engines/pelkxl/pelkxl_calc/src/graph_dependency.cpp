// The formula table: sheets, cell texts, registration one by one and in
// bulk, removal, reference extraction and lookups.
#include <algorithm>
#include <deque>
#include <limits>

#include "graph_internal.hpp"
#include "pelkxl_calc/graph/reference_text.hpp"
#include "pelkxl_formula/reference.hpp"
#include "pelkxl_formula/tokenizer.hpp"

namespace pelkxl_calc::graph {

namespace {

constexpr std::string_view kNotCanonical = "formula graph cell references are canonical A1 cells";
constexpr std::size_t kMaxSheets = 65536;

std::string_view trim(std::string_view s) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

std::string_view trim_front(std::string_view s) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    return s;
}

// Sheet name and cell part of a cell text; the sheet unquoted.
struct CellTextParts {
    std::optional<std::string> sheet;
    std::string_view cell;
};

CellTextParts split_cell_text(std::string_view text) {
    const auto bang = text.rfind('!');
    if (bang == std::string_view::npos) return {std::nullopt, text};
    std::string_view sheet = text.substr(0, bang);
    std::string name;
    if (sheet.size() > 1 && sheet.front() == '\'' && sheet.back() == '\'') {
        sheet = sheet.substr(1, sheet.size() - 2);
        for (std::size_t i = 0; i < sheet.size(); ++i) {
            name.push_back(sheet[i]);
            if (sheet[i] == '\'' && i + 1 < sheet.size() && sheet[i + 1] == '\'') ++i;
        }
    } else {
        name = std::string(sheet);
    }
    return {std::move(name), text.substr(bang + 1)};
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_single_cell(std::string_view text) {
    const auto c = pelkxl_formula::reference::parse_cell(text);
    if (!c || c->row < 1 || c->row > kMaxRow || c->col < 1 || c->col > kMaxColumn) return std::nullopt;
    return std::pair{c->row, c->col};
}

const std::pair<const std::string, std::string>* find_name(const NameTable* names, std::string_view key) {
    if (!names) return nullptr;
    if (auto it = names->find(std::string(key)); it != names->end()) return &*it;
    for (const auto& entry : *names)
        if (detail::ascii_iequal(entry.first, key)) return &entry;
    return nullptr;
}

bool is_external(std::string_view text) {
    if (text.empty()) return false;
    if (text.front() == '[') return true;
    return text.front() == '\'' && text.find('[') != std::string_view::npos &&
           text.find(".xlsx") != std::string_view::npos;
}

// The last dotted part of a function token's name, without "(".
std::string_view function_name(std::string_view token) {
    if (!token.empty() && token.back() == '(') token.remove_suffix(1);
    if (auto dot = token.rfind('.'); dot != std::string_view::npos) token = token.substr(dot + 1);
    return token;
}

// References of a prepared tree, resolved against the formula's cell;
// nothing when the tree must be read from its text instead.
std::optional<FormulaReferences> references_of_tree(const parser::Expr& root, CellId cell) {
    FormulaReferences out;
    struct Item {
        const parser::Expr* e;
        bool position_operand;
    };
    std::vector<Item> stack{{&root, false}};
    auto coordinate = [](const parser::RelativeCoordinate& c, std::uint32_t base,
                         std::uint32_t max) -> std::optional<std::uint32_t> {
        const std::int64_t v = c.relative ? std::int64_t{base} + c.offset : std::int64_t{c.absolute};
        if (v < 1 || v > std::int64_t{max}) return std::nullopt;
        return static_cast<std::uint32_t>(v);
    };
    while (!stack.empty()) {
        const Item item = stack.back();
        stack.pop_back();
        const auto& node = item.e->node;
        if (const auto* u = std::get_if<parser::Expr::Unary>(&node)) {
            stack.push_back({u->operand.get(), item.position_operand});
        } else if (const auto* in = std::get_if<parser::Expr::Infix>(&node)) {
            stack.push_back({in->right.get(), item.position_operand});
            stack.push_back({in->left.get(), item.position_operand});
        } else if (const auto* f = std::get_if<parser::Expr::Function>(&node)) {
            if (detail::ascii_iequal(f->name, "TABLE") || detail::ascii_iequal(f->name, "OFFSET") ||
                detail::ascii_iequal(f->name, "INDIRECT"))
                return std::nullopt;
            const bool position_only = parser::is_position_only_function(f->name);
            for (std::size_t i = f->args.size(); i-- > 0;) stack.push_back({&f->args[i], position_only && i == 0});
        } else if (const auto* r = std::get_if<parser::Expr::RelativeReference>(&node)) {
            if (item.position_operand) continue;
            const auto& ref = r->reference;
            const auto r1 = coordinate(ref.first_row, cell.row(), kMaxRow);
            const auto r2 = coordinate(ref.last_row, cell.row(), kMaxRow);
            const auto c1 = coordinate(ref.first_column, cell.column(), kMaxColumn);
            const auto c2 = coordinate(ref.last_column, cell.column(), kMaxColumn);
            if (!r1 || !r2 || !c1 || !c2) return std::nullopt;
            const SheetId sheet = ref.sheet.value_or(cell.sheet());
            if (ref.single_cell)
                out.cells.insert(CellId(sheet, *r1, static_cast<std::uint16_t>(*c1)));
            else
                out.ranges.insert(CellRange::from_corners(sheet, *r1, *c1, *r2, *c2));
        } else if (std::holds_alternative<parser::Expr::Reference>(node) ||
                   std::holds_alternative<parser::Expr::Name>(node) ||
                   std::holds_alternative<parser::Expr::Call>(node)) {
            return std::nullopt;
        }
    }
    return out;
}

}  // namespace

// Names met while extracting, each expanded once.
struct DependencyGraph::Expansion {
    std::set<std::string> expanded;
    std::vector<const std::string*> queue;

    void expand(const std::pair<const std::string, std::string>& entry, std::string_view name) {
        if (expanded.insert(detail::ascii_uppered(name)).second) queue.push_back(&entry.second);
    }
};

FormulaText::FormulaText(std::string text) {
    end_ = text.size();
    source_ = std::make_shared<const std::string>(std::move(text));
}

FormulaText::FormulaText(std::shared_ptr<const std::string> source, std::size_t start, std::size_t end)
    : source_(std::move(source)) {
    const std::size_t size = source_ ? source_->size() : 0;
    end_ = std::min(end, size);
    start_ = std::min(start, end_);
}

std::string_view FormulaText::view() const {
    if (!source_) return {};
    return std::string_view(*source_).substr(start_, end_ - start_);
}

DependencyGraph::DependencyGraph() : caches_(std::make_unique<Caches>()) {}
DependencyGraph::~DependencyGraph() = default;

DependencyGraph::DependencyGraph(const DependencyGraph& other)
    : sheet_names_(other.sheet_names_),
      nodes_(other.nodes_),
      sheet_ids_(other.sheet_ids_),
      formula_by_cell_(other.formula_by_cell_),
      bounds_(other.bounds_),
      limits_(other.limits_),
      caches_(std::make_unique<Caches>()) {
    {
        std::lock_guard lock(other.caches_->edge_mutex);
        if (other.caches_->edge) caches_->edge = std::make_unique<EdgeIndex>(*other.caches_->edge);
    }
    std::lock_guard lock(other.caches_->order_mutex);
    caches_->order = other.caches_->order;
}

DependencyGraph& DependencyGraph::operator=(const DependencyGraph& other) {
    if (this != &other) {
        DependencyGraph copy(other);
        *this = std::move(copy);
    }
    return *this;
}

DependencyGraph::DependencyGraph(DependencyGraph&& other) noexcept
    : sheet_names_(std::move(other.sheet_names_)),
      nodes_(std::move(other.nodes_)),
      sheet_ids_(std::move(other.sheet_ids_)),
      formula_by_cell_(std::move(other.formula_by_cell_)),
      bounds_(other.bounds_),
      limits_(other.limits_),
      caches_(std::move(other.caches_)) {
    other.caches_ = std::make_unique<Caches>();
    other.bounds_ = {0, 0};
}

DependencyGraph& DependencyGraph::operator=(DependencyGraph&& other) noexcept {
    if (this != &other) {
        sheet_names_ = std::move(other.sheet_names_);
        nodes_ = std::move(other.nodes_);
        sheet_ids_ = std::move(other.sheet_ids_);
        formula_by_cell_ = std::move(other.formula_by_cell_);
        bounds_ = other.bounds_;
        limits_ = other.limits_;
        std::swap(caches_, other.caches_);
        other.discard_edge_index();
        other.discard_public_order();
        other.bounds_ = {0, 0};
    }
    return *this;
}

void DependencyGraph::discard_edge_index() {
    std::lock_guard lock(caches_->edge_mutex);
    caches_->edge.reset();
}

void DependencyGraph::discard_public_order() {
    std::lock_guard lock(caches_->order_mutex);
    caches_->order.reset();
}

std::expected<SheetId, GraphError> DependencyGraph::intern_sheet(std::string_view name) {
    if (auto known = known_sheet_id(name)) return *known;
    if (sheet_names_.size() >= kMaxSheets) return std::unexpected(GraphError{"Excel workbook sheet limit"});
    const auto id = static_cast<SheetId>(sheet_names_.size());
    sheet_names_.emplace_back(name);
    std::string lower = detail::ascii_lowered(name);
    if (lower != name) sheet_ids_.emplace(std::string(name), id);
    sheet_ids_.emplace(std::move(lower), id);
    return id;
}

std::optional<SheetId> DependencyGraph::known_sheet_id(std::string_view name) const {
    if (auto it = sheet_ids_.find(name); it != sheet_ids_.end()) return it->second;
    if (auto it = sheet_ids_.find(detail::ascii_lowered(name)); it != sheet_ids_.end()) return it->second;
    return std::nullopt;
}

std::expected<CellId, GraphError> DependencyGraph::cell_from_reference(std::string_view text,
                                                                       std::string_view default_sheet) {
    auto parts = split_cell_text(text);
    const auto cell = parse_single_cell(parts.cell);
    if (!cell) return std::unexpected(GraphError{std::string(kNotCanonical)});
    auto sheet = intern_sheet(parts.sheet ? std::string_view(*parts.sheet) : default_sheet);
    if (!sheet) return std::unexpected(sheet.error());
    return CellId(*sheet, cell->first, static_cast<std::uint16_t>(cell->second));
}

std::optional<CellId> DependencyGraph::cell_from_reference_known(std::string_view text,
                                                                 std::string_view default_sheet) const {
    auto parts = split_cell_text(text);
    const auto cell = parse_single_cell(parts.cell);
    if (!cell) return std::nullopt;
    const auto sheet = known_sheet_id(parts.sheet ? std::string_view(*parts.sheet) : default_sheet);
    if (!sheet) return std::nullopt;
    return CellId(*sheet, cell->first, static_cast<std::uint16_t>(cell->second));
}

std::optional<std::string> DependencyGraph::format_cell(CellId cell) const {
    if (cell.sheet() >= sheet_names_.size()) return std::nullopt;
    if (cell.column() > 18278) return std::nullopt;
    return graph::format_cell(sheet_names_[cell.sheet()], cell);
}

std::string DependencyGraph::public_name(FormulaId id) const {
    return format_cell(nodes_[id].cell).value_or(std::string());
}

std::optional<FormulaId> DependencyGraph::formula_at(CellId cell) const {
    if (auto it = formula_by_cell_.find(cell); it != formula_by_cell_.end()) return it->second;
    return std::nullopt;
}

void DependencyGraph::record_reference(std::string_view text, std::string_view own_sheet, const NameTable* names,
                                       FormulaReferences& out, Expansion& expansion) {
    if (auto local = reference_text::strip_local_book_prefix(text)) {
        const std::string prefixed = "[0]!" + std::string(*local);
        const auto* entry = find_name(names, prefixed);
        if (!entry) entry = find_name(names, *local);
        if (entry) expansion.expand(*entry, *local);
        return;
    }
    if (is_external(text)) {
        out.names.emplace(text);
        return;
    }
    const auto stripped = pelkxl_formula::reference::strip_sheet_prefix(text);
    SheetId first_sheet = 0;
    SheetId last_sheet = 0;
    bool any_sheet = true;
    if (!stripped.prefix) {
        auto id = intern_sheet(own_sheet);
        if (!id) return;
        first_sheet = last_sheet = *id;
    } else if (!stripped.prefix->last_sheet) {
        auto id = intern_sheet(stripped.prefix->sheet);
        if (!id) return;
        first_sheet = last_sheet = *id;
    } else {
        const auto a = known_sheet_id(stripped.prefix->sheet);
        const auto b = known_sheet_id(*stripped.prefix->last_sheet);
        if (a && b) {
            first_sheet = std::min(*a, *b);
            last_sheet = std::max(*a, *b);
        } else {
            any_sheet = false;
        }
    }
    const std::string_view rest = stripped.rest;
    if (const auto cell = parse_single_cell(rest)) {
        if (!any_sheet) return;
        for (std::uint32_t s = first_sheet; s <= last_sheet; ++s)
            out.cells.insert(CellId(static_cast<SheetId>(s), cell->first, static_cast<std::uint16_t>(cell->second)));
        return;
    }
    using pelkxl_formula::reference::RefKind;
    const RefKind ref = pelkxl_formula::reference::parse_ref(rest);
    std::optional<std::array<std::uint32_t, 4>> corners;  // row, column, row, column
    if (const auto* area = std::get_if<RefKind::Area>(&ref.value)) {
        corners = {area->first.row, area->first.col, area->second.row, area->second.col};
    } else if (const auto* cols = std::get_if<RefKind::Cols>(&ref.value)) {
        corners = {1, cols->first.col, kMaxRow, cols->second.col};
    } else if (const auto* rows = std::get_if<RefKind::Rows>(&ref.value)) {
        corners = {rows->first.row, 1, rows->second.row, kMaxColumn};
    } else if (std::holds_alternative<RefKind::Cell>(ref.value) || std::holds_alternative<RefKind::Table>(ref.value) ||
               std::holds_alternative<RefKind::External>(ref.value) ||
               std::holds_alternative<RefKind::ErrorLiteral>(ref.value)) {
        return;
    }
    if (corners) {
        const auto& c = *corners;
        if (!any_sheet) return;
        for (std::uint32_t v : {c[0], c[2]})
            if (v < 1 || v > kMaxRow) return;
        for (std::uint32_t v : {c[1], c[3]})
            if (v < 1 || v > kMaxColumn) return;
        for (std::uint32_t s = first_sheet; s <= last_sheet; ++s)
            out.ranges.insert(CellRange::from_corners(static_cast<SheetId>(s), c[0], c[1], c[2], c[3]));
        return;
    }
    if (const auto* entry = find_name(names, rest)) expansion.expand(*entry, rest);
}

void DependencyGraph::extract_direct(std::string_view formula, std::string_view own_sheet, const NameTable* names,
                                     FormulaReferences& out, Expansion& expansion) {
    const std::string_view text = trim(formula);
    if (text.empty() || text.front() != '=') {
        record_reference(text, own_sheet, names, out, expansion);
        return;
    }
    auto tokens = pelkxl_formula::tokenizer::tokenize(text);
    if (!tokens) return;
    using pelkxl_formula::tokenizer::TokenKind;
    using pelkxl_formula::tokenizer::TokenSubkind;
    enum class Entry : std::uint8_t { Neutral, Call, PositionOnly, Table };
    struct Open {
        Entry kind;
        std::uint32_t argument;
    };
    std::vector<Open> stack;
    for (const auto& token : *tokens) {
        switch (token.kind) {
        case TokenKind::Func:
            if (token.subkind == TokenSubkind::Open) {
                const std::string_view name = function_name(token.value);
                Entry kind = Entry::Call;
                if (detail::ascii_iequal(name, "INDIRECT")) {
                    out.dynamic = true;
                } else if (detail::ascii_iequal(name, "OFFSET")) {
                    out.dynamic = true;
                    kind = Entry::PositionOnly;
                } else if (detail::ascii_iequal(name, "TABLE")) {
                    out.dynamic = true;
                    kind = Entry::Table;
                } else if (parser::is_position_only_function(detail::ascii_uppered(name))) {
                    kind = Entry::PositionOnly;
                }
                stack.push_back({kind, 0});
            } else if (token.subkind == TokenSubkind::Close && !stack.empty()) {
                stack.pop_back();
            }
            break;
        case TokenKind::Paren:
        case TokenKind::Array:
            if (token.subkind == TokenSubkind::Open)
                stack.push_back({Entry::Neutral, 0});
            else if (token.subkind == TokenSubkind::Close && !stack.empty())
                stack.pop_back();
            break;
        case TokenKind::Sep:
            if (token.subkind == TokenSubkind::Arg && !stack.empty()) ++stack.back().argument;
            break;
        case TokenKind::Operand:
            if (token.subkind == TokenSubkind::Range) {
                bool skip = false;
                for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
                    if (it->kind == Entry::Neutral) continue;
                    skip = (it->kind == Entry::PositionOnly && it->argument == 0) ||
                           (it->kind == Entry::Table && (it->argument == 1 || it->argument == 3));
                    break;
                }
                if (!skip) record_reference(token.value, own_sheet, names, out, expansion);
            }
            break;
        default:
            break;
        }
    }
}

FormulaReferences DependencyGraph::extract_references(std::string_view formula, std::string_view default_sheet,
                                                      const NameTable* names) {
    FormulaReferences out;
    Expansion expansion;
    extract_direct(formula, default_sheet, names, out, expansion);
    // Every name reached is expanded once; its definition adds to the same record.
    while (!expansion.queue.empty()) {
        const std::string* definition = expansion.queue.back();
        expansion.queue.pop_back();
        extract_direct(*definition, default_sheet, names, out, expansion);
    }
    return out;
}

void DependencyGraph::set_cell(CellId cell, FormulaId id) {
    formula_by_cell_[cell] = id;
    bounds_.first = std::max(bounds_.first, cell.row());
    bounds_.second = std::max<std::uint32_t>(bounds_.second, cell.column());
}

void DependencyGraph::insert_node(CellId cell, FormulaText text, FormulaReferences references) {
    const auto id = static_cast<FormulaId>(nodes_.size());
    FormulaNode node;
    node.text = std::move(text);
    node.cell = cell;
    node.references = std::move(references);
    nodes_.push_back(std::move(node));
    discard_public_order();
    set_cell(cell, id);
    std::lock_guard lock(caches_->edge_mutex);
    if (caches_->edge && !caches_->edge->budget_error) incremental_insert(*caches_->edge, id);
}

std::expected<void, GraphError> DependencyGraph::replace_parsed_formula(std::string_view cell_text,
                                                                        std::string_view default_sheet,
                                                                        std::shared_ptr<const ParsedFormula> parsed) {
    const auto cell = cell_from_reference_known(cell_text, default_sheet);
    const auto id = cell ? formula_at(*cell) : std::nullopt;
    if (!id) return std::unexpected(GraphError{"parsed formulas have registered cells"});
    nodes_[*id].parsed = std::move(parsed);
    return {};
}

void DependencyGraph::remove_formula_id(std::optional<FormulaId> id) {
    if (!id || *id >= nodes_.size()) return;
    discard_public_order();
    const CellId removed = nodes_[*id].cell;
    if (auto it = formula_by_cell_.find(removed); it != formula_by_cell_.end() && it->second == *id)
        formula_by_cell_.erase(it);
    const auto last = static_cast<FormulaId>(nodes_.size() - 1);
    if (*id != last) {
        nodes_[*id] = std::move(nodes_[last]);
        formula_by_cell_[nodes_[*id].cell] = *id;
    }
    nodes_.pop_back();
    bounds_ = {0, 0};
    for (const auto& [cell, _] : formula_by_cell_) {
        bounds_.first = std::max(bounds_.first, cell.row());
        bounds_.second = std::max<std::uint32_t>(bounds_.second, cell.column());
    }
    discard_edge_index();
}

bool DependencyGraph::add_spill_anchor_inputs(CellId cell, const std::set<CellId>& anchors) {
    const auto id = formula_at(cell);
    if (!id) return false;
    auto& inputs = nodes_[*id].spill_anchor_inputs;
    const auto before = inputs.size();
    inputs.insert(anchors.begin(), anchors.end());
    if (inputs.size() == before) return false;
    discard_edge_index();
    return true;
}

std::expected<CellId, GraphError> DependencyGraph::precedent_cell(std::string_view text, SheetId own_sheet) {
    auto parts = split_cell_text(text);
    const auto cell = parse_single_cell(parts.cell);
    if (!cell) return std::unexpected(GraphError{std::string(kNotCanonical)});
    SheetId sheet = own_sheet;
    if (parts.sheet) {
        auto id = intern_sheet(*parts.sheet);
        if (!id) return std::unexpected(id.error());
        sheet = *id;
    }
    return CellId(sheet, cell->first, static_cast<std::uint16_t>(cell->second));
}

std::expected<std::optional<ScalarFormulaOrder>, GraphError> DependencyGraph::add_formulas_bulk(
    std::vector<BulkFormulaRegistration> registrations, const std::map<SheetId, NameTable>& names) {
    const std::size_t count = registrations.size();
    for (const auto& r : registrations) {
        const CellId c = r.cell;
        if (c.sheet() >= sheet_names_.size() || c.row() < 1 || c.row() > kMaxRow || c.column() < 1 ||
            c.column() > kMaxColumn)
            return std::unexpected(GraphError{std::string(kNotCanonical)});
    }
    const auto base = static_cast<FormulaId>(nodes_.size());
    if (count > std::size_t{std::numeric_limits<FormulaId>::max()} - base)
        return std::unexpected(GraphError{"bulk formula registrations must have distinct target cells"});
    std::vector<std::pair<CellId, FormulaId>> pairs;
    pairs.reserve(count);
    for (std::size_t i = 0; i < count; ++i) pairs.emplace_back(registrations[i].cell, base + static_cast<FormulaId>(i));
    std::sort(pairs.begin(), pairs.end());
    for (std::size_t i = 1; i < pairs.size(); ++i)
        if (pairs[i].first == pairs[i - 1].first)
            return std::unexpected(GraphError{"bulk formula registrations must have distinct target cells"});

    // Kept to undo the call when a precedent cell text is refused.
    const auto old_bounds = bounds_;
    const auto old_sheets = sheet_names_.size();
    auto old_map = std::move(formula_by_cell_);

    discard_edge_index();
    discard_public_order();
    nodes_.reserve(base + count);
    for (auto& r : registrations) {
        FormulaNode node;
        node.text = std::move(r.text);
        node.cell = r.cell;
        node.parsed = std::move(r.parsed);
        node.bare_text = r.bare_text;
        bounds_.first = std::max(bounds_.first, r.cell.row());
        bounds_.second = std::max<std::uint32_t>(bounds_.second, r.cell.column());
        nodes_.push_back(std::move(node));
    }
    formula_by_cell_ = std::map<CellId, FormulaId>(pairs.begin(), pairs.end());

    // Dense grids of formula ids for sheets whose formula cells are close together.
    struct Grid {
        std::uint32_t first_row = 0, last_row = 0, first_column = 0, last_column = 0;
        std::uint64_t count = 0;
        std::vector<FormulaId> ids;
    };
    std::map<SheetId, Grid> grids;
    for (const auto& [cell, _] : pairs) {
        auto [it, fresh] = grids.try_emplace(cell.sheet());
        Grid& g = it->second;
        if (fresh) {
            g.first_row = g.last_row = cell.row();
            g.first_column = g.last_column = cell.column();
        }
        g.first_row = std::min(g.first_row, cell.row());
        g.last_row = std::max(g.last_row, cell.row());
        g.first_column = std::min<std::uint32_t>(g.first_column, cell.column());
        g.last_column = std::max<std::uint32_t>(g.last_column, cell.column());
        ++g.count;
    }
    for (auto& [sheet, g] : grids) {
        const std::uint64_t area =
            std::uint64_t{g.last_row - g.first_row + 1} * std::uint64_t{g.last_column - g.first_column + 1};
        if (area <= 16 * g.count + 64) g.ids.assign(area, index::PositionIndex::kAbsent);
    }
    for (const auto& [cell, id] : pairs) {
        Grid& g = grids[cell.sheet()];
        if (g.ids.empty()) continue;
        const std::size_t width = g.last_column - g.first_column + 1;
        g.ids[(cell.row() - g.first_row) * width + (cell.column() - g.first_column)] = id;
    }
    auto formula_of = [&](CellId cell) -> std::optional<FormulaId> {
        auto it = grids.find(cell.sheet());
        if (it != grids.end() && !it->second.ids.empty()) {
            const Grid& g = it->second;
            if (cell.row() < g.first_row || cell.row() > g.last_row || cell.column() < g.first_column ||
                cell.column() > g.last_column)
                return std::nullopt;
            const std::size_t width = g.last_column - g.first_column + 1;
            const FormulaId id = g.ids[(cell.row() - g.first_row) * width + (cell.column() - g.first_column)];
            if (id == index::PositionIndex::kAbsent) return std::nullopt;
            return id;
        }
        return formula_at(cell);
    };
    auto formulas_in = [&](const CellRange& r, auto&& f) {
        auto it = grids.find(r.sheet);
        if (it == grids.end()) return;
        const Grid& g = it->second;
        if (g.ids.empty()) {
            detail::for_each_formula_in(formula_by_cell_, r, f);
            return;
        }
        const std::uint32_t r1 = std::max(r.first_row, g.first_row), r2 = std::min(r.last_row, g.last_row);
        const std::uint32_t c1 = std::max(r.first_column, g.first_column),
                            c2 = std::min(r.last_column, g.last_column);
        if (r1 > r2 || c1 > c2) return;
        const std::size_t width = g.last_column - g.first_column + 1;
        for (std::uint32_t row = r1; row <= r2; ++row) {
            const FormulaId* line = g.ids.data() + (row - g.first_row) * width;
            for (std::uint32_t col = c1; col <= c2; ++col)
                if (line[col - g.first_column] != index::PositionIndex::kAbsent) f(line[col - g.first_column]);
        }
    };

    bool schedule = base == 0;
    std::vector<std::size_t> offsets{0};
    std::vector<FormulaId> precedents;
    std::vector<FormulaId> scratch;
    if (schedule) offsets.reserve(count + 1);
    for (std::size_t i = 0; i < count; ++i) {
        const FormulaId id = base + static_cast<FormulaId>(i);
        FormulaNode& node = nodes_[id];
        const auto& reg = registrations[i];
        std::optional<FormulaReferences> refs;
        if (!reg.reference_text && node.parsed && node.parsed->expr)
            refs = references_of_tree(*node.parsed->expr, node.cell);
        if (!refs) {
            const std::string_view source = reg.reference_text ? std::string_view(*reg.reference_text)
                                                               : node.text.view();
            const std::string_view front = trim_front(source);
            std::string text = (!front.empty() && front.front() == '=') ? std::string(source)
                                                                        : "=" + std::string(source);
            auto names_it = names.find(node.cell.sheet());
            const std::string sheet_name = sheet_names_[node.cell.sheet()];
            refs = extract_references(text, sheet_name, names_it == names.end() ? nullptr : &names_it->second);
        }
        for (const auto& text : reg.precedent_cells) {
            auto cell = precedent_cell(text, node.cell.sheet());
            if (!cell) {
                nodes_.resize(base);
                formula_by_cell_ = std::move(old_map);
                bounds_ = old_bounds;
                sheet_names_.resize(old_sheets);
                std::erase_if(sheet_ids_, [&](const auto& e) { return e.second >= old_sheets; });
                return std::unexpected(cell.error());
            }
            refs->cells.insert(*cell);
        }
        node.references = std::move(*refs);

        if (!schedule) continue;
        if (!node.parsed || !node.parsed->scalar || !reference_text::fits_scalar_schedule(node.references)) {
            schedule = false;
            continue;
        }
        scratch.clear();
        for (CellId c : node.references.cells)
            if (auto p = formula_of(c)) scratch.push_back(*p);
        for (const auto& r : node.references.ranges) formulas_in(r, [&](FormulaId p) { scratch.push_back(p); });
        std::sort(scratch.begin(), scratch.end());
        scratch.erase(std::unique(scratch.begin(), scratch.end()), scratch.end());
        if (precedents.size() + scratch.size() > limits_.formula_edges) {
            schedule = false;
            continue;
        }
        precedents.insert(precedents.end(), scratch.begin(), scratch.end());
        offsets.push_back(precedents.size());
    }
    if (!schedule) return std::optional<ScalarFormulaOrder>{};

    // Dependents by counting, then a first-in, first-out order.
    std::vector<std::size_t> dep_offsets(count + 1, 0);
    for (FormulaId p : precedents) ++dep_offsets[p + 1];
    for (std::size_t i = 0; i < count; ++i) dep_offsets[i + 1] += dep_offsets[i];
    std::vector<FormulaId> dependents(precedents.size());
    {
        std::vector<std::size_t> fill(dep_offsets.begin(), dep_offsets.end() - 1);
        for (std::size_t f = 0; f < count; ++f)
            for (std::size_t k = offsets[f]; k < offsets[f + 1]; ++k)
                dependents[fill[precedents[k]]++] = static_cast<FormulaId>(f);
    }
    std::vector<std::uint32_t> remaining(count);
    ScalarFormulaOrder result;
    result.order.reserve(count);
    for (std::size_t f = 0; f < count; ++f) {
        remaining[f] = static_cast<std::uint32_t>(offsets[f + 1] - offsets[f]);
        if (remaining[f] == 0) result.order.push_back(static_cast<FormulaId>(f));
    }
    for (std::size_t head = 0; head < result.order.size(); ++head) {
        const FormulaId f = result.order[head];
        for (std::size_t k = dep_offsets[f]; k < dep_offsets[f + 1]; ++k)
            if (--remaining[dependents[k]] == 0) result.order.push_back(dependents[k]);
    }
    if (result.order.size() != count) return std::optional<ScalarFormulaOrder>{};
    const auto& order = public_order();
    result.cells.reserve(order.size());
    for (FormulaId id : order) result.cells.push_back(nodes_[id].cell);
    return std::optional<ScalarFormulaOrder>(std::move(result));
}

std::shared_ptr<const ParsedFormula> DependencyGraph::parsed_formula(std::string_view cell_text,
                                                                     std::string_view default_sheet) const {
    const auto cell = cell_from_reference_known(cell_text, default_sheet);
    const auto id = cell ? formula_at(*cell) : std::nullopt;
    if (!id) return nullptr;
    return nodes_[*id].parsed;
}

std::optional<std::pair<std::string_view, bool>> DependencyGraph::formula_text(std::string_view cell_text,
                                                                               std::string_view default_sheet) const {
    const auto cell = cell_from_reference_known(cell_text, default_sheet);
    const auto id = cell ? formula_at(*cell) : std::nullopt;
    if (!id) return std::nullopt;
    return std::pair{nodes_[*id].text.view(), nodes_[*id].bare_text};
}

std::optional<std::string_view> DependencyGraph::formula(std::string_view cell_text,
                                                         std::string_view default_sheet) const {
    if (auto t = formula_text(cell_text, default_sheet)) return t->first;
    return std::nullopt;
}

}  // namespace pelkxl_calc::graph
