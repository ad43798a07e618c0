#pragma once
// Formula syntax trees and the parser from formula text into them.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/wire.hpp"
#include "pelkxl_calc/graph.hpp"
#include "pelkxl_calc/value.hpp"

namespace pelkxl_calc::parser {

// Deepest tree the parser builds, and deepest nesting of expressions it reads.
inline constexpr std::size_t MAX_FORMULA_AST_DEPTH = 512;
inline constexpr std::size_t MAX_FORMULA_PARSE_DEPTH = 128;

// One byte each; the first three are the reference operators.
enum class InfixOp : std::uint8_t {
    Union,
    Intersect,
    Range,
    Add,
    Sub,
    Mul,
    Div,
    Pow,
    Concat,
    Eq,
    Ne,
    Lt,
    Le,
    Gt,
    Ge,
};

}  // namespace pelkxl_calc::parser

namespace base::wire {
// "," for Union, " " for Intersect, ":" for Range, "+", ... ">=".
template <>
struct Names<pelkxl_calc::parser::InfixOp> {
    static constexpr std::array<std::string_view, 15> list{
        ",", " ", ":", "+", "-", "*", "/", "^", "&", "=", "<>", "<", "<=", ">", ">=",
    };
};
}  // namespace base::wire

namespace pelkxl_calc::parser {

constexpr std::string_view infix_text(InfixOp op) { return base::wire::name(op); }

struct RelativeCoordinate {
    bool relative = false;
    std::uint32_t absolute = 0;  // used when not relative
    std::int64_t offset = 0;     // added to the formula cell's row or column when relative

    bool operator==(const RelativeCoordinate&) const = default;
};

// A reference held relative to the formula's own cell.
struct RelativeReference {
    RelativeCoordinate first_row;
    RelativeCoordinate last_row;
    RelativeCoordinate first_column;
    RelativeCoordinate last_column;
    std::optional<graph::SheetId> sheet;  // absent: the formula cell's sheet
    bool single_cell = false;

    bool operator==(const RelativeReference&) const = default;
};

struct Expr;
using ExprBox = std::unique_ptr<Expr>;

// The name of a sheet id in the registry the evaluator and the graph share;
// absent for an id it does not know.
using SheetNames = std::function<std::optional<std::string_view>(graph::SheetId)>;

// The syntax tree of one formula. Every node owns its children; copies are
// deep. Copying, comparing and destroying walk the tree with explicit stacks,
// so trees of any depth are safe to hold.
struct Expr {
    struct Number {
        double value = 0;
    };
    struct Text {
        std::string value;
    };
    struct Bool {
        bool value = false;
    };
    // Reference text as written.
    struct Reference {
        std::string text;
    };
    struct RelativeReference {
        parser::RelativeReference reference;
    };
    struct Name {
        std::string text;
    };
    struct Missing {};
    struct Array {
        std::vector<value::ExcelValue> values;  // row-major
        std::uint32_t rows = 0;
        std::uint32_t columns = 0;
    };
    // '-' or '+' for a sign, '%' for the postfix percent.
    struct Unary {
        char op = '-';
        ExprBox operand;
    };
    struct Infix {
        InfixOp op = InfixOp::Add;
        ExprBox left;
        ExprBox right;
    };
    // A call applied to the result of an expression.
    struct Call {
        ExprBox callee;
        std::vector<Expr> args;
    };
    // A call of a named function; the name is stored normalised (upper case,
    // without storage prefixes).
    struct Function {
        std::string name;
        std::vector<Expr> args;
    };

    using Node = std::variant<Number, Text, Bool, Reference, RelativeReference, Name, Missing, Array, Unary, Infix,
                              Call, Function>;
    Node node;

    Expr() : node(Missing{}) {}
    Expr(Node n) : node(std::move(n)) {}
    Expr(const Expr& other);
    Expr(Expr&&) noexcept = default;
    Expr& operator=(const Expr& other);
    Expr& operator=(Expr&& other) noexcept;
    ~Expr();
    // Boxed nodes are recycled through a small per-thread free list.
    static void* operator new(std::size_t size);
    static void operator delete(void* p, std::size_t size) noexcept;

    static Expr number(double v) { return leaf(Number{v}); }
    static Expr text(std::string v) { return leaf(Text{std::move(v)}); }
    static Expr boolean(bool v) { return Expr(Bool{v}); }
    static Expr reference(std::string v) { return leaf(Reference{std::move(v)}); }
    static Expr name(std::string v) { return leaf(Name{std::move(v)}); }
    static Expr missing() { return Expr(Missing{}); }
    static Expr unary(char op, Expr operand);
    static Expr infix(InfixOp op, Expr left, Expr right);
    static Expr call(Expr callee, std::vector<Expr> args);
    static Expr function(std::string name, std::vector<Expr> args);

    template <class T>
    const T* as() const {
        return std::get_if<T>(&node);
    }
    template <class T>
    bool is() const {
        return std::holds_alternative<T>(node);
    }

    // A copy in which every relative reference becomes reference text as
    // seen from `base` (relative_reference_text).
    Expr map_references(graph::CellId base, const SheetNames& sheet_name) const;
    // A copy in which references whose text equals a key (byte for byte) hold the mapped text.
    Expr replace_reference_texts(const std::map<std::string, std::string>& texts) const;
    // A copy in which references whose text equals a key are replaced by a
    // copy of the mapped expression; an entry without expression leaves the reference.
    Expr substitute_references(const std::map<std::string, std::optional<Expr>>& replacements) const;

    // Evaluates to one value, never an array or range.
    bool yields_scalar() const;
    // Only literals and single relative cells joined by operators.
    bool is_plain_arithmetic() const;
    // Some call anywhere may return a dynamic array.
    bool calls_dynamic_array_function() const;

private:
    // A node built in place.
    template <class T>
    static Expr leaf(T value) {
        Expr e;
        e.node.emplace<T>(std::move(value));
        return e;
    }
};

// Structural equality; numbers compare as floats.
bool operator==(const Expr& a, const Expr& b);
// An independent deep copy.
inline Expr clone_expr(const Expr& e) { return Expr(e); }

// Deepest path of the tree, a leaf counting 1 and a function without
// arguments counting 1.
std::size_t depth(const Expr& e);

// The caller's view of custom functions. The parser asks it whether a name
// is a registered custom function, and tells it every function name it meets.
class CustomFunctionNames {
public:
    virtual ~CustomFunctionNames() = default;
    virtual bool is_custom_function(std::string_view name) const = 0;
    // Every function name met (normalised), in text order, with whether
    // is_custom_function holds for it; given also when the parse then fails.
    virtual void function_met(std::string_view name, bool custom) {
        (void)name;
        (void)custom;
    }
};

// Knows no custom function and ignores the notices.
class NoCustomFunctions final : public CustomFunctionNames {
public:
    bool is_custom_function(std::string_view) const override { return false; }
};

// The tree of a formula, or an English message.
std::expected<Expr, std::string> parse(std::string_view text, CustomFunctionNames& custom);
std::expected<Expr, std::string> parse(std::string_view text);

// A node with its AST depth, as the parser builds them.
struct DepthExpr {
    Expr expr;
    std::size_t depth = 1;
};

// Unary node over the operand, one deeper; fails with the AST depth message
// when the operand is already at the limit.
std::expected<DepthExpr, std::string> wrap_unary(DepthExpr operand, char op);
// The function "SINGLE" with the expression as its one argument (implicit intersection).
std::expected<DepthExpr, std::string> wrap_single(DepthExpr operand);

// Text of a relative reference seen from `base`: coordinates resolved, the
// sheet (the reference's own or the base cell's) named by `sheet_name`,
// quoted when needed, no "$" anchors; "#REF!" when a coordinate leaves the
// sheet or the sheet id is unknown.
std::string relative_reference_text(const SheetNames& sheet_name, const RelativeReference& reference,
                                    graph::CellId base);

// ROW, ROWS, COLUMN, COLUMNS in any ASCII case.
bool is_position_only_function(std::string_view name);

// The argument-count bounds of a name in the arity table.
struct Arity {
    std::uint16_t minimum = 0;
    std::optional<std::uint16_t> maximum;
};
std::optional<Arity> function_arity(std::string_view name);
// Every name of the arity table, in byte order.
std::vector<std::string_view> arity_table_names();

// Operand routines of the parser, exposed for their own checks.
// An Operand/Range text: a reference, a name, or a chain of Range operators.
std::expected<DepthExpr, std::string> parse_reference_operand(std::string_view text);
// A name or a reference (error literals, the text after "@", chain parts).
std::expected<DepthExpr, std::string> parse_name_or_reference(std::string_view text);
// The rest after a storage prefix (ASCII case-insensitive) when the text has
// none of "!", ":", "[" and "]".
std::optional<std::string_view> strip_name_prefix(std::string_view text, std::string_view prefix);
// Sheet1!A1:sheet1!B2 as Sheet1!A1:B2; two different sheets are an error.
std::optional<std::expected<std::string, std::string>> collapse_sheet_range(std::string_view text);

}  // namespace pelkxl_calc::parser
