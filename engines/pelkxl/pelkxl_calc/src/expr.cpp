#include <algorithm>
#include <array>
#include <new>
#include <utility>

#include <fmt/format.h>

#include "base/ascii.hpp"
#include "pelkxl_calc/functions.hpp"
#include "pelkxl_calc/parser.hpp"
#include "pelkxl_formula/reference.hpp"

namespace pelkxl_calc::parser {

namespace {

using pelkxl_formula::reference::RefKind;

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// Moves the children of `e` onto `out`, leaving `e` without children.
void take_children(Expr& e, std::vector<Expr>& out) {
    if (auto* u = std::get_if<Expr::Unary>(&e.node)) {
        if (u->operand) out.push_back(std::move(*u->operand));
        u->operand.reset();
    } else if (auto* i = std::get_if<Expr::Infix>(&e.node)) {
        if (i->left) out.push_back(std::move(*i->left));
        if (i->right) out.push_back(std::move(*i->right));
        i->left.reset();
        i->right.reset();
    } else if (auto* c = std::get_if<Expr::Call>(&e.node)) {
        if (c->callee) out.push_back(std::move(*c->callee));
        c->callee.reset();
        for (Expr& a : c->args) out.push_back(std::move(a));
        c->args.clear();
    } else if (auto* f = std::get_if<Expr::Function>(&e.node)) {
        for (Expr& a : f->args) out.push_back(std::move(a));
        f->args.clear();
    }
}

bool has_children(const Expr& e) {
    return e.is<Expr::Unary>() || e.is<Expr::Infix>() || e.is<Expr::Call>() || e.is<Expr::Function>();
}

// The one traversal of the copying walkers: inner nodes are rebuilt, each
// leaf is offered to `rewrite` (which may give a replacement) and copied
// otherwise. Explicit stack, so depth is no concern.
template <class Rewrite>
Expr copy_tree(const Expr& root, Rewrite&& rewrite) {
    Expr out;
    std::vector<std::pair<const Expr*, Expr*>> work;
    work.emplace_back(&root, &out);
    auto child_slot = [&](const ExprBox& src) -> ExprBox {
        if (!src) return nullptr;
        auto box = std::make_unique<Expr>();
        work.emplace_back(src.get(), box.get());
        return box;
    };
    while (!work.empty()) {
        auto [src, dst] = work.back();
        work.pop_back();
        std::visit(Overloaded{
                       [&](const Expr::Unary& u) { dst->node = Expr::Unary{u.op, child_slot(u.operand)}; },
                       [&](const Expr::Infix& i) {
                           auto left = child_slot(i.left);
                           auto right = child_slot(i.right);
                           dst->node = Expr::Infix{i.op, std::move(left), std::move(right)};
                       },
                       [&](const Expr::Call& c) {
                           Expr::Call n{child_slot(c.callee), std::vector<Expr>(c.args.size())};
                           for (std::size_t k = 0; k < c.args.size(); ++k) work.emplace_back(&c.args[k], &n.args[k]);
                           dst->node = std::move(n);
                       },
                       [&](const Expr::Function& f) {
                           Expr::Function n{f.name, std::vector<Expr>(f.args.size())};
                           for (std::size_t k = 0; k < f.args.size(); ++k) work.emplace_back(&f.args[k], &n.args[k]);
                           dst->node = std::move(n);
                       },
                       [&](const auto& leaf) {
                           if (std::optional<Expr> r = rewrite(*src)) {
                               *dst = std::move(*r);
                           } else {
                               dst->node = leaf;
                           }
                       },
                   },
                   src->node);
    }
    return out;
}

std::optional<Expr> keep(const Expr&) { return std::nullopt; }

bool same_leaf(const Expr& a, const Expr& b) {
    return std::visit(Overloaded{
                          [&](const Expr::Number& x) { return x.value == b.as<Expr::Number>()->value; },
                          [&](const Expr::Text& x) { return x.value == b.as<Expr::Text>()->value; },
                          [&](const Expr::Bool& x) { return x.value == b.as<Expr::Bool>()->value; },
                          [&](const Expr::Reference& x) { return x.text == b.as<Expr::Reference>()->text; },
                          [&](const Expr::RelativeReference& x) {
                              return x.reference == b.as<Expr::RelativeReference>()->reference;
                          },
                          [&](const Expr::Name& x) { return x.text == b.as<Expr::Name>()->text; },
                          [&](const Expr::Missing&) { return true; },
                          [&](const Expr::Array& x) {
                              const auto* y = b.as<Expr::Array>();
                              return x.rows == y->rows && x.columns == y->columns && x.values == y->values;
                          },
                          [&](const auto&) { return true; },
                      },
                      a.node);
}

bool single_cell_reference(const std::string& text) {
    const RefKind kind = pelkxl_formula::reference::parse_ref(text);
    const auto* cell = std::get_if<RefKind::Cell>(&kind.value);
    return cell != nullptr && !(cell->prefix && cell->prefix->last_sheet);
}

bool area_reference(const std::string& text) {
    const RefKind kind = pelkxl_formula::reference::parse_ref(text);
    const auto* area = std::get_if<RefKind::Area>(&kind.value);
    return area != nullptr && !(area->prefix && area->prefix->last_sheet);
}

constexpr std::array<std::string_view, 9> kScalarAggregates = {
    "SUM", "MIN", "MAX", "COUNT", "SUMSQ", "COUNTA", "AVERAGE", "PRODUCT", "COUNTBLANK",
};

constexpr std::array<std::string_view, 26> kDynamicArrayFunctions = {
    "MAP",      "SORT",     "TAKE",      "DROP",      "SCAN",      "TOCOL",      "TOROW",
    "BYROW",    "BYCOL",    "FILTER",    "SORTBY",    "UNIQUE",    "HSTACK",     "VSTACK",
    "EXPAND",   "REDUCE",   "SEQUENCE",  "WRAPCOLS",  "WRAPROWS",  "RANDARRAY",  "TRIMRANGE",
    "TEXTSPLIT", "MAKEARRAY", "CHOOSECOLS", "CHOOSEROWS", "ANCHORARRAY",
};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

constexpr std::array<std::string_view, 13> kKnownUnsupported = {
    "PY",           "RTD",          "CALL",
    "IMAGE",        "TRANSLATE",    "REGISTER.ID",
    "FORECAST.ETS", "GETPIVOTDATA", "STOCKHISTORY",
    "DETECTLANGUAGE", "FORECAST.ETS.STAT", "FORECAST.ETS.CONFINT",
    "FORECAST.ETS.SEASONALITY",
};

bool is_literal(const Expr& e) {
    return e.is<Expr::Number>() || e.is<Expr::Text>() || e.is<Expr::Bool>() || e.is<Expr::Missing>();
}

// True when `judge` holds for every node it is given, from the root on; the
// judge queues the children it wants judged with `push` (absent ones pass).
template <class Judge>
bool every_node(const Expr& root, Judge&& judge) {
    std::vector<const Expr*> work{&root};
    auto push = [&](const Expr* e) {
        if (e != nullptr) work.push_back(e);
        return true;
    };
    while (!work.empty()) {
        const Expr* e = work.back();
        work.pop_back();
        if (!judge(*e, push)) return false;
    }
    return true;
}

std::string ast_depth_message() {
    return fmt::format("formula AST depth exceeds MAX_FORMULA_AST_DEPTH ({})", MAX_FORMULA_AST_DEPTH);
}

// Row or column of a coordinate seen from the base, if inside 1..limit.
std::optional<std::uint32_t> resolve(const RelativeCoordinate& c, std::uint32_t base, std::uint32_t limit) {
    std::int64_t v = c.absolute;
    if (c.relative) {
        // Offsets beyond any sheet cannot come back into it.
        if (c.offset > std::int64_t{limit} || c.offset < -std::int64_t{limit}) return std::nullopt;
        v = std::int64_t{base} + c.offset;
    }
    if (v < 1 || v > limit) return std::nullopt;
    return static_cast<std::uint32_t>(v);
}

}  // namespace


Expr::Expr(const Expr& other) : node(Missing{}) { *this = copy_tree(other, keep); }

Expr& Expr::operator=(const Expr& other) {
    if (this != &other) *this = copy_tree(other, keep);
    return *this;
}

Expr& Expr::operator=(Expr&& other) noexcept {
    if (this != &other) {
        // `other` may live inside this tree: the old tree is kept until the
        // new node has been moved in.
        Node old = std::move(node);
        node = std::move(other.node);
    }
    return *this;
}

namespace {
// Nesting of destructors that free their children the ordinary way; deeper
// trees are taken apart with an explicit stack.
thread_local int t_destroy_nesting = 0;
constexpr int kRecursiveDestroyLimit = 256;

// Frees the children of an inner node: the ordinary way while shallow, with
// an explicit stack below that. Kept out of line so that freeing a leaf
// costs only the test in ~Expr.
[[gnu::noinline]] void drop_children(Expr& e) {
    if (t_destroy_nesting < kRecursiveDestroyLimit) {
        ++t_destroy_nesting;
        if (auto* u = std::get_if<Expr::Unary>(&e.node)) {
            u->operand.reset();
        } else if (auto* i = std::get_if<Expr::Infix>(&e.node)) {
            i->left.reset();
            i->right.reset();
        } else if (auto* c = std::get_if<Expr::Call>(&e.node)) {
            c->callee.reset();
            c->args.clear();
        } else if (auto* f = std::get_if<Expr::Function>(&e.node)) {
            f->args.clear();
        }
        --t_destroy_nesting;
        return;
    }
    std::vector<Expr> stack;
    take_children(e, stack);
    while (!stack.empty()) {
        Expr next = std::move(stack.back());
        stack.pop_back();
        take_children(next, stack);
    }
}
}  // namespace

Expr::~Expr() {
    if (has_children(*this)) drop_children(*this);
}

namespace {
// Sanitizer builds give every box to the allocator, which then sees misuse.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kRecycleBoxes = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kRecycleBoxes = false;
#else
constexpr bool kRecycleBoxes = true;
#endif
#else
constexpr bool kRecycleBoxes = true;
#endif
constexpr std::size_t kBoxesKept = 4096;

struct FreeBox {
    FreeBox* next;
};
struct FreeBoxes {
    FreeBox* head = nullptr;
    std::size_t count = 0;
    bool closed = false;  // the thread is ending: boxes go back to the allocator
};
thread_local FreeBoxes t_free_boxes;

// Hands the kept boxes back when the thread ends.
struct FreeBoxesOwner {
    ~FreeBoxesOwner() {
        t_free_boxes.closed = true;
        while (FreeBox* b = t_free_boxes.head) {
            t_free_boxes.head = b->next;
            ::operator delete(static_cast<void*>(b));
        }
        t_free_boxes.count = 0;
    }
};
thread_local FreeBoxesOwner t_free_boxes_owner;
}  // namespace

void* Expr::operator new(std::size_t size) {
    if (kRecycleBoxes && size == sizeof(Expr)) {
        if (FreeBox* b = t_free_boxes.head) {
            t_free_boxes.head = b->next;
            --t_free_boxes.count;
            return b;
        }
    }
    return ::operator new(size);
}

void Expr::operator delete(void* p, std::size_t size) noexcept {
    if (kRecycleBoxes && size == sizeof(Expr) && !t_free_boxes.closed && t_free_boxes.count < kBoxesKept) {
        (void)&t_free_boxes_owner;  // registers the hand-back at thread end
        t_free_boxes.head = ::new (p) FreeBox{t_free_boxes.head};
        ++t_free_boxes.count;
        return;
    }
    ::operator delete(p);
}

// The factories build the node in place, sparing the moves through `Node`.
Expr Expr::unary(char op, Expr operand) {
    Expr e;
    e.node.emplace<Unary>(Unary{op, std::make_unique<Expr>(std::move(operand))});
    return e;
}

Expr Expr::infix(InfixOp op, Expr left, Expr right) {
    Expr e;
    e.node.emplace<Infix>(Infix{op, std::make_unique<Expr>(std::move(left)), std::make_unique<Expr>(std::move(right))});
    return e;
}

Expr Expr::call(Expr callee, std::vector<Expr> args) {
    Expr e;
    e.node.emplace<Call>(Call{std::make_unique<Expr>(std::move(callee)), std::move(args)});
    return e;
}

Expr Expr::function(std::string name, std::vector<Expr> args) {
    Expr e;
    e.node.emplace<Function>(Function{std::move(name), std::move(args)});
    return e;
}

bool operator==(const Expr& a, const Expr& b) {
    std::vector<std::pair<const Expr*, const Expr*>> work;
    work.emplace_back(&a, &b);
    auto push = [&](const ExprBox& x, const ExprBox& y) {
        if (!x || !y) return !x && !y;
        work.emplace_back(x.get(), y.get());
        return true;
    };
    while (!work.empty()) {
        auto [x, y] = work.back();
        work.pop_back();
        if (x->node.index() != y->node.index()) return false;
        bool ok = std::visit(Overloaded{
                                 [&](const Expr::Unary& u) {
                                     const auto* v = y->as<Expr::Unary>();
                                     return u.op == v->op && push(u.operand, v->operand);
                                 },
                                 [&](const Expr::Infix& i) {
                                     const auto* j = y->as<Expr::Infix>();
                                     return i.op == j->op && push(i.left, j->left) && push(i.right, j->right);
                                 },
                                 [&](const Expr::Call& c) {
                                     const auto* d = y->as<Expr::Call>();
                                     if (c.args.size() != d->args.size() || !push(c.callee, d->callee)) return false;
                                     for (std::size_t k = 0; k < c.args.size(); ++k) work.emplace_back(&c.args[k], &d->args[k]);
                                     return true;
                                 },
                                 [&](const Expr::Function& f) {
                                     const auto* g = y->as<Expr::Function>();
                                     if (f.name != g->name || f.args.size() != g->args.size()) return false;
                                     for (std::size_t k = 0; k < f.args.size(); ++k) work.emplace_back(&f.args[k], &g->args[k]);
                                     return true;
                                 },
                                 [&](const auto&) { return same_leaf(*x, *y); },
                             },
                             x->node);
        if (!ok) return false;
    }
    return true;
}

std::size_t depth(const Expr& root) {
    std::size_t deepest = 0;
    std::vector<std::pair<const Expr*, std::size_t>> work;
    work.emplace_back(&root, 1);
    auto push = [&](const ExprBox& c, std::size_t d) {
        if (c) work.emplace_back(c.get(), d);
    };
    while (!work.empty()) {
        auto [e, d] = work.back();
        work.pop_back();
        deepest = std::max(deepest, d);
        if (const auto* u = e->as<Expr::Unary>()) {
            push(u->operand, d + 1);
        } else if (const auto* i = e->as<Expr::Infix>()) {
            push(i->left, d + 1);
            push(i->right, d + 1);
        } else if (const auto* c = e->as<Expr::Call>()) {
            push(c->callee, d + 1);
            for (const Expr& a : c->args) work.emplace_back(&a, d + 1);
        } else if (const auto* f = e->as<Expr::Function>()) {
            for (const Expr& a : f->args) work.emplace_back(&a, d + 1);
        }
    }
    return deepest;
}

Expr Expr::map_references(graph::CellId base, const SheetNames& sheet_name) const {
    return copy_tree(*this, [&](const Expr& leaf) -> std::optional<Expr> {
        const auto* r = leaf.as<Expr::RelativeReference>();
        if (!r) return std::nullopt;
        return Expr::reference(relative_reference_text(sheet_name, r->reference, base));
    });
}

Expr Expr::replace_reference_texts(const std::map<std::string, std::string>& texts) const {
    return copy_tree(*this, [&](const Expr& leaf) -> std::optional<Expr> {
        const auto* r = leaf.as<Expr::Reference>();
        if (!r) return std::nullopt;
        auto it = texts.find(r->text);
        if (it == texts.end()) return std::nullopt;
        return Expr::reference(it->second);
    });
}

Expr Expr::substitute_references(const std::map<std::string, std::optional<Expr>>& replacements) const {
    return copy_tree(*this, [&](const Expr& leaf) -> std::optional<Expr> {
        const auto* r = leaf.as<Expr::Reference>();
        if (!r) return std::nullopt;
        auto it = replacements.find(r->text);
        if (it == replacements.end() || !it->second) return std::nullopt;
        return *it->second;
    });
}

bool Expr::yields_scalar() const {
    return every_node(*this, [](const Expr& e, auto&& push) {
        if (is_literal(e)) return true;
        if (const auto* r = e.as<Reference>()) return single_cell_reference(r->text);
        if (const auto* r = e.as<RelativeReference>()) return r->reference.single_cell;
        if (const auto* u = e.as<Unary>()) return push(u->operand.get());
        if (const auto* i = e.as<Infix>()) {
            if (i->op == InfixOp::Union || i->op == InfixOp::Intersect || i->op == InfixOp::Range) return false;
            return push(i->left.get()) && push(i->right.get());
        }
        if (const auto* f = e.as<Function>()) {
            if (!listed(kScalarAggregates, f->name)) return false;
            for (const Expr& a : f->args) {
                if (a.is<RelativeReference>()) continue;
                if (const auto* r = a.as<Reference>()) {
                    if (area_reference(r->text) || single_cell_reference(r->text)) continue;
                    return false;
                }
                push(&a);
            }
            return true;
        }
        return false;
    });
}

bool Expr::is_plain_arithmetic() const {
    return every_node(*this, [](const Expr& e, auto&& push) {
        if (is_literal(e)) return true;
        if (const auto* r = e.as<RelativeReference>()) return r->reference.single_cell;
        if (const auto* u = e.as<Unary>()) return push(u->operand.get());
        if (const auto* i = e.as<Infix>()) return push(i->left.get()) && push(i->right.get());
        return false;
    });
}

bool Expr::calls_dynamic_array_function() const {
    std::vector<const Expr*> work{this};
    auto push_args = [&](const std::vector<Expr>& args) {
        for (auto it = args.rbegin(); it != args.rend(); ++it) work.push_back(&*it);
    };
    while (!work.empty()) {
        const Expr* e = work.back();
        work.pop_back();
        if (e == nullptr) continue;
        if (const auto* u = e->as<Unary>()) {
            work.push_back(u->operand.get());
        } else if (const auto* i = e->as<Infix>()) {
            work.push_back(i->right.get());
            work.push_back(i->left.get());
        } else if (const auto* c = e->as<Call>()) {
            push_args(c->args);
            work.push_back(c->callee.get());
        } else if (const auto* f = e->as<Function>()) {
            if (listed(kDynamicArrayFunctions, f->name)) return true;
            push_args(f->args);
        }
    }
    return false;
}

std::expected<DepthExpr, std::string> wrap_unary(DepthExpr operand, char op) {
    if (operand.depth >= MAX_FORMULA_AST_DEPTH) return std::unexpected(ast_depth_message());
    return DepthExpr{Expr::unary(op, std::move(operand.expr)), operand.depth + 1};
}

std::expected<DepthExpr, std::string> wrap_single(DepthExpr operand) {
    if (operand.depth >= MAX_FORMULA_AST_DEPTH) return std::unexpected(ast_depth_message());
    std::vector<Expr> args;
    args.push_back(std::move(operand.expr));
    return DepthExpr{Expr::function("SINGLE", std::move(args)), operand.depth + 1};
}

std::string relative_reference_text(const SheetNames& sheet_name, const RelativeReference& ref,
                                    graph::CellId base) {
    using pelkxl_formula::reference::col_letter;
    const auto r1 = resolve(ref.first_row, base.row(), graph::kMaxRow);
    const auto r2 = resolve(ref.last_row, base.row(), graph::kMaxRow);
    const auto c1 = resolve(ref.first_column, base.column(), graph::kMaxColumn);
    const auto c2 = resolve(ref.last_column, base.column(), graph::kMaxColumn);
    const std::optional<std::string_view> sheet = sheet_name ? sheet_name(ref.sheet.value_or(base.sheet())) : std::nullopt;
    if (!r1 || !r2 || !c1 || !c2 || !sheet) return "#REF!";
    std::string out;
    if (pelkxl_formula::reference::sheet_name_needs_quoting(*sheet)) {
        out.push_back('\'');
        for (char ch : *sheet) {
            out.push_back(ch);
            if (ch == '\'') out.push_back('\'');
        }
        out += "'!";
    } else {
        out += *sheet;
        out.push_back('!');
    }
    out += col_letter(*c1);
    out += std::to_string(*r1);
    if (!ref.single_cell) {
        out.push_back(':');
        out += col_letter(*c2);
        out += std::to_string(*r2);
    }
    return out;
}

bool is_position_only_function(std::string_view name) {
    return base::ascii::equals_ignore_case(name, "row") || base::ascii::equals_ignore_case(name, "rows") ||
           base::ascii::equals_ignore_case(name, "column") || base::ascii::equals_ignore_case(name, "columns");
}

}  // namespace pelkxl_calc::parser

namespace pelkxl_calc::functions {

bool is_known_unsupported_function(std::string_view name) {
    return std::find(parser::kKnownUnsupported.begin(), parser::kKnownUnsupported.end(), name) !=
           parser::kKnownUnsupported.end();
}

}  // namespace pelkxl_calc::functions
