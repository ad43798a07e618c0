#pragma once
// The formula evaluator's state that reference reading works on, and the
// reading of references: canonical cell keys, rectangles cut to the used
// extent, stored cells of a rectangle and references written as text.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "pelkxl_calc/evaluator/cell_values.hpp"
#include "pelkxl_calc/evaluator/eval_value.hpp"
#include "pelkxl_calc/evaluator/evaluator_state.hpp"
#include "pelkxl_calc/evaluator/host.hpp"
#include "pelkxl_calc/evaluator/signatures.hpp"
#include "pelkxl_calc/graph.hpp"
#include "pelkxl_calc/graph/dependency_graph.hpp"
#include "pelkxl_calc/parser.hpp"
#include "pelkxl_formula/reference.hpp"
#include "pelkxl_calc/value.hpp"

namespace pelkxl_calc::evaluator {

using value::ErrorKind;
using value::ExcelValue;

// Sheet name to row numbers.
using RowSets = std::map<std::string, std::set<std::uint32_t>, std::less<>>;

// Deepest nesting of `eval`; a deeper entry gives #VALUE!.
inline constexpr std::uint32_t kMaxEvalDepth = 512;

// Largest rectangle ever read: 4 whole columns.
inline constexpr std::uint64_t kMaxRangeCells = 4ull * 1'048'576;

// A sheet-qualified rectangle, 1-based and inclusive.
struct ReferenceBounds {
    std::string sheet;
    std::optional<std::string> end_sheet;
    bool quoted = false;
    std::uint32_t first_row = 0;
    std::uint32_t last_row = 0;
    std::uint32_t first_col = 0;
    std::uint32_t last_col = 0;
};

// The stored cells of a rectangle as sorted (row-major offset, value) pairs,
// with the rectangle's cell count.
struct StoredCells {
    std::vector<std::pair<std::uint64_t, ExcelValue>> cells;
    std::uint64_t cell_count = 0;
};
using BoundsValues = std::variant<std::shared_ptr<const cell_values::SharedRange>, StoredCells>;

// Whether the expression calls SUBTOTAL or AGGREGATE anywhere.
bool expr_calls_subtotal_or_aggregate(const parser::Expr& e);

// The names from `first` to `last` of `sheets` in workbook order (ASCII case
// ignored; a span written backwards covers the same sheets), or none when
// either is missing.
std::optional<std::vector<std::string>> sheet_span(const std::vector<std::string>& sheets, std::string_view first,
                                                   std::string_view last);

// Implicit intersection of a range or array with the formula cell whose key
// is given: its element, #VALUE! when the cell misses it, #REF! when the cell
// lies beyond the stored elements, or none when there is no position to
// intersect at (no origin, no cell key) or a one-cell value holds nothing.
std::optional<ExcelValue> intersect_with_formula_cell(const ArrayValue& v, std::string_view formula_key);
// One value: scalars unchanged, areas #VALUE!, ranges and arrays intersected
// with the formula cell, else their first element, else #REF!.
ExcelValue intersect_to_scalar(const EvalValue& v, std::string_view formula_key);
// The value of a call result that must be one value; #CALC! otherwise.
std::expected<ExcelValue, ErrorKind> single_value(const EvalValue& v);
// Whether a position-independent reference occurs outside names and texts.
bool expr_contains_reference(const parser::Expr& e);
// Origin of a reference written as text: areas, whole rows and whole columns
// (none for cells and for temporary spill sheets).
std::optional<std::pair<std::uint32_t, std::uint32_t>> reference_text_origin(std::string_view text);

// The rectangles of a union (left's, then right's) or an intersection (the
// overlaps on the same sheet, left-major; #NULL! when there are none).
std::expected<std::vector<ReferenceBounds>, ErrorKind> combine_rectangles(parser::InfixOp op,
                                                                          std::vector<ReferenceBounds> left,
                                                                          std::vector<ReferenceBounds> right);

// The first and last rows and columns (0-based) holding a value that is
// not blank; none when every element is blank.
struct NonBlankExtent {
    std::size_t first_row, last_row, first_column, last_column;
};
std::optional<NonBlankExtent> non_blank_extent(const value::RangeValue& a);

// The sort keys of SORT: (line index from 0, descending) per key, from
// 1-based indexes into the rows' (or, by column, the columns') length and
// orders 1 or -1 (one order serves every index).
std::expected<std::vector<std::pair<std::size_t, bool>>, ErrorKind> sort_keys(const value::RangeValue& a,
                                                                              const std::vector<double>& indexes,
                                                                              const std::vector<double>& orders,
                                                                              bool by_column);

// A range argument's shared snapshot with its extent, and the extent of the
// reference as written (before whole rows and columns were cut).
struct RangeSnapshot {
    std::shared_ptr<const cell_values::SharedRange> range;
    std::uint64_t rows = 0;
    std::uint64_t columns = 0;
    std::uint64_t full_rows = 0;
    std::uint64_t full_columns = 0;
};

namespace array_lift {
// One argument evaluated for lifting, with its position in the call.
struct ValueArgument {
    EvalValue value;
    std::size_t position = 0;
};
}  // namespace array_lift

// A defined name found for a formula: upper-case name, the sheet key of a
// sheet-level name, and its formula text (beginning with "=").
struct NameRecord {
    std::string name;
    std::optional<std::string> scope;
    std::string formula;
};

// INDIRECT's reference texts in row-major order with the argument's shape.
struct IndirectTexts {
    std::vector<std::string> texts;
    std::size_t rows = 1;
    std::size_t columns = 1;
};

// Most cells one dynamic trace records.
inline constexpr std::uint64_t kMaxDynamicCells = 16'777'216;

// What an expression in function position denotes: a lambda, nothing, or an error.
using Callable = std::variant<std::monostate, LambdaValue, ErrorKind>;

// Deepest nesting of lambda calls; a deeper call gives #CALC!.
inline constexpr std::uint64_t kMaxLambdaDepth = 64;
// Most lambda calls under one outermost call (recursion that branches);
// further calls give #CALC!.
inline constexpr std::uint64_t kMaxLambdaCalls = 100'000;
// Most parsed defined-name formulas kept; the cache starts over beyond it.
inline constexpr std::size_t kMaxParsedNameFormulas = 4096;
// Most lambda calls in one formula's evaluation (lambda array functions
// call once per element); further calls give #CALC!.
inline constexpr std::uint64_t kMaxFormulaLambdaCalls = 2'097'152;

// Whether the expressions are usable lambda parameters: at most 253 names,
// each a letter, '_' or '\' then letters, digits, '_' or '\' (no full
// stop), at most 255 characters, not a reference, no two equal ignoring
// ASCII case.
bool valid_parameter_names(std::span<const parser::Expr> params);

// The parameter names of a function used as a value ("__PELKXL_ETA_0"
// onwards) and the call of the function on them.
std::vector<std::string> eta_parameter_names(std::size_t count);
std::vector<parser::Expr> eta_call_arguments(std::size_t count);

class FormulaEvaluator;
// An independent evaluator for a side evaluation: owned state copied, shared
// snapshots, hooks and guarded state shared, the transient flags cleared.
FormulaEvaluator clone_formula_evaluator(const FormulaEvaluator& source);

class FormulaEvaluator {
public:
    // An evaluator for `sheet` with every field at its default.
    explicit FormulaEvaluator(std::string sheet);
    FormulaEvaluator(FormulaEvaluator&&) = default;
    FormulaEvaluator& operator=(FormulaEvaluator&&) = default;

    using SharedRowSets = std::shared_ptr<const RowSets>;
    template <class T>
    using SharedGuarded = std::shared_ptr<Guarded<T>>;

    std::string default_sheet;
    std::optional<std::string> current_formula_key;
    std::optional<graph::CellId> current_cell;
    std::optional<IterationSettings> iteration;
    HostContext host;
    bool date1904 = false;
    bool option_b = false;
    bool option_c = false;
    std::set<std::string> unconditional_formulas;
    std::set<std::string> forced_recalculation;
    std::uint64_t random_seed = 0;
    std::uint64_t calculation_generation = 0;
    std::uint64_t random_draws = 0;
    std::uint64_t lambda_depth = 0;
    // Lambda calls begun since the outermost one in progress started.
    std::uint64_t lambda_calls = 0;
    // Lambda calls since the outermost `eval` in progress began.
    std::uint64_t formula_lambda_calls = 0;
    // Active `eval` entries.
    std::uint32_t eval_depth = 0;
    SharedRowSets hidden_rows = std::make_shared<const RowSets>();
    SharedRowSets filtered_rows = std::make_shared<const RowSets>();
    std::shared_ptr<const std::map<std::string, std::vector<SheetRectangle>, std::less<>>> sheet_rectangles =
        std::make_shared<const std::map<std::string, std::vector<SheetRectangle>, std::less<>>>();
    cell_values::CellValues values;
    std::map<std::string, std::pair<std::string, std::vector<std::vector<std::string>>>, std::less<>> named_values;
    // Key to (number format, locked).
    std::shared_ptr<const std::map<std::string, std::pair<std::string, bool>, std::less<>>> cell_formats =
        std::make_shared<const std::map<std::string, std::pair<std::string, bool>, std::less<>>>();
    std::string calc_mode = "auto";
    std::shared_ptr<const std::map<std::string, std::string, std::less<>>> sheet_origins =
        std::make_shared<const std::map<std::string, std::string, std::less<>>>();
    std::string workbook_path;
    std::map<std::string, ExcelValue, std::less<>> external_values;
    std::map<std::string, value::RangeValue, std::less<>> external_ranges;
    std::set<std::string, std::less<>> changed_external_keys;
    std::shared_ptr<OlapResolver> olap_resolver;
    SharedGuarded<std::map<std::string, std::shared_ptr<OlapConnection>>> olap_connections =
        std::make_shared<Guarded<std::map<std::string, std::shared_ptr<OlapConnection>>>>();
    SharedGuarded<std::optional<std::string>> olap_status = std::make_shared<Guarded<std::optional<std::string>>>();
    std::shared_ptr<WebServiceResolver> web_resolver;
    WebLimits web_limits;
    SharedGuarded<std::map<std::string, std::string, std::less<>>> web_cache =
        std::make_shared<Guarded<std::map<std::string, std::string, std::less<>>>>();
    SharedGuarded<std::optional<std::string>> web_status = std::make_shared<Guarded<std::optional<std::string>>>();
    // Present only while dynamic dependencies are discovered.
    SharedGuarded<DynamicTrace> dynamic_trace;
    std::optional<graph::budget::DependencyBudgetError> refusal;
    std::shared_ptr<graph::DependencyGraph> graph = std::make_shared<graph::DependencyGraph>();
    std::optional<std::pair<std::shared_ptr<graph::DependencyGraph>, std::shared_ptr<const graph::ScalarFormulaOrder>>>
        scalar_order_cache;
    // Upper-case name to (function, volatile).
    std::map<std::string, std::pair<std::shared_ptr<CustomFunction>, bool>, std::less<>> custom_functions;
    std::shared_ptr<FormulaBackend> formula_backend;
    std::set<std::string, std::less<>> backend_owned_cells;
    std::map<std::string, std::set<std::string>, std::less<>> input_key_sets;
    std::shared_ptr<graph::DependencyGraph> snapshot_graph;
    std::uint64_t snapshot_cells_used = 0;
    std::map<std::string, ResultCacheEntry, std::less<>> result_cache;
    bool result_cacheable = true;
    // Upper-case name to formula text: workbook level, and by sheet.
    std::map<std::string, std::string, std::less<>> defined_names;
    std::map<std::string, std::map<std::string, std::string, std::less<>>, std::less<>> sheet_defined_names;
    std::map<std::string, std::string, std::less<>> stored_defined_names;
    // Parsed defined-name formulas by text (null: does not parse).
    mutable std::map<std::string, std::shared_ptr<const parser::Expr>, std::less<>> parsed_name_formulas;
    std::shared_ptr<const std::map<std::string, RegisteredTable, std::less<>>> tables =
        std::make_shared<const std::map<std::string, RegisteredTable, std::less<>>>();
    // Defined names whose formulas are being evaluated, innermost last.
    std::vector<ScopedName> active_names;
    // Innermost last: the sheet of the defined name being evaluated.
    std::vector<std::string> sheet_context;
    SharedGuarded<std::optional<std::string>> failure_note = std::make_shared<Guarded<std::optional<std::string>>>();
    // Spilled cell key to its anchor's key.
    std::map<std::string, std::string, std::less<>> spills;
    std::set<std::string, std::less<>> spilled_values;
    std::set<std::string, std::less<>> spill_touched;
    std::map<std::string, LegacyArrayRange, std::less<>> legacy_array_ranges;
    std::vector<std::string> sheet_aliases;
    // Bindings of LET and lambda bodies, innermost last.
    std::vector<LexicalScope> lexical_scopes;
    std::vector<std::string> workbook_sheets;
    bool sheets_set = false;
    // Transient flags of aggregate arguments; a copy starts with them clear.
    bool skip_nested_aggregates = false;
    bool skip_error_values = false;
    bool implicit_intersection = false;
    std::uint8_t row_visibility_mode = 0;  // 0 off, 1 filtered rows, 2 filtered and hidden rows
    bool clamp_whole_ranges = false;
    // Anchors whose formulas are being evaluated to resolve a spill reference.
    std::vector<std::string> anchor_evaluation_stack;
    // Names with a stored scalar value and names with a stored range.
    std::map<std::string, ExcelValue, std::less<>> named_scalar_values;
    std::map<std::string, value::RangeValue, std::less<>> named_range_values;

    // The value of one expression node. Names, function calls, calls of
    // expressions and reference operators in value context give errors
    // until their evaluation exists. `eval_depth` and the transient flags
    // are as before on every return.
    EvalValue eval(const parser::Expr& e);
    // An operator of code 3 or above over its two operand expressions.
    EvalValue eval_binary_values(parser::InfixOp op, const parser::Expr& left, const parser::Expr& right);

    // The rectangles an expression stands for, without reading values:
    // references, their unions, intersections and ranges between them.
    std::expected<std::vector<ReferenceBounds>, ErrorKind> eval_reference_method(const parser::Expr& e);
    // The one rectangle of an expression; other counts #VALUE!.
    std::expected<ReferenceBounds, ErrorKind> single_area_reference(const parser::Expr& e);
    // The rectangle of a cell, area, whole rows or whole columns written as
    // text; an error literal gives its kind, other texts #VALUE!.
    std::expected<ReferenceBounds, ErrorKind> reference_text_bounds(std::string_view text) const;
    // INDEX(reference, row, [column]) and OFFSET(reference, rows, columns,
    // [height], [width]) as rectangles.
    std::expected<ReferenceBounds, ErrorKind> index_reference(const std::vector<parser::Expr>& args);
    std::expected<ReferenceBounds, ErrorKind> offset_reference(const std::vector<parser::Expr>& args);
    // Whether the expression evaluates to a reference (ISREF).
    bool expression_yields_reference(const parser::Expr& e);
    // The smallest rectangle covering both operands' rectangles, which must
    // lie on the same sheet as written.
    std::expected<ReferenceBounds, ErrorKind> range_operator_bounds(const parser::Expr& left,
                                                                    const parser::Expr& right);

    // One value of an expression: aggregation filters off, under implicit
    // intersection reduced through the reference; a one-cell range or array
    // gives its element (blank when it holds none), larger ones and areas #VALUE!.
    ExcelValue eval_scalar(const parser::Expr& e);
    // An aggregate's argument: implicit intersection kept only for "-" and
    // "%", value operators and ROW or COLUMN calls, off for the others.
    EvalValue eval_aggregate_argument(const parser::Expr& e);
    // An argument that must be an array: a non-error scalar becomes a 1 x 1
    // array, an error stays a scalar, areas give #VALUE!.
    EvalValue eval_as_array(const parser::Expr& e);

    // Argument readers of the function library.
    // The argument's value: a scalar as it is, an array's or range's first
    // stored element (blank when it has none), areas #VALUE!.
    ExcelValue eval_first_value(const parser::Expr& e);
    // An argument as an array of 1 to 1,048,576 rows and 1 to 16,384 columns
    // (else #VALUE!), passed on as it is; a scalar becomes one by one. An
    // error is its kind, unless it was read through a reference, a name or a
    // reference text (then it is the element); areas #VALUE!. The value
    // list holds rows x columns values.
    std::expected<ArrayValue, ErrorKind> eval_array_argument(const parser::Expr& e);
    // A count: the argument's first value as a number, truncated; below 1
    // #VALUE!, above `bound` (or not a number) #NUM!.
    std::expected<std::uint64_t, ErrorKind> eval_count_argument(const parser::Expr& e, std::uint64_t bound);
    // An absent or omitted argument is the number 1; else its value.
    EvalValue eval_optional_or_one(const parser::Expr* e);
    // The origin, unless the formula cell under evaluation holds a
    // registered formula whose implicit-intersection flag is clear.
    std::optional<graph::CellId> origin_if_implicit(std::optional<graph::CellId> origin) const;
    // Whether the cell key holds a one-by-one array formula.
    bool is_single_cell_array_formula(std::string_view key) const;
    // The sum of an argument's numbers: typed values coerced, values read
    // from references or arrays counted only when numbers; the first error.
    std::expected<double, ErrorKind> sum_argument_numbers(const parser::Expr& e);

    // A range argument as a shared snapshot; none while aggregation filters
    // are on, off the sheet, or when the store gives none.
    std::optional<RangeSnapshot> range_snapshot_argument(const parser::Expr& e);
    // The rows x columns values from the top-left cell of a reference text,
    // row-major; none for other expressions. Each read is traced.
    std::optional<std::vector<ExcelValue>> cell_block_at_reference(const parser::Expr& e, std::uint64_t rows,
                                                                   std::uint64_t columns);
    // Scalar readers of the financial functions: blank 0, numbers, numeric
    // text; logicals and other texts #VALUE!, errors themselves.
    std::expected<double, ErrorKind> number_argument(const parser::Expr& e);
    // Truncated toward zero, saturated to 32 bits.
    std::expected<std::int32_t, ErrorKind> integer_argument(const parser::Expr& e);
    // The day-count basis of the sixth argument (0 when absent), 0 to 4, else #NUM!.
    std::expected<std::int32_t, ErrorKind> basis_argument(const std::vector<parser::Expr>& args);
    // An evaluated scalar by the number class (logicals 1 or 0).
    std::expected<double, ErrorKind> number_argument(const ExcelValue& v) const;

    // Argument classes.
    // One argument as a number of a class: reduced to one value, its origin
    // from the expression; a skipped value gives #VALUE!.
    std::expected<double, ErrorKind> eval_classified_argument(ValueParameterClass c, const parser::Expr& e);
    // The rows and columns of a reference or array argument: a reference
    // text from its text alone, other arguments evaluated (their declared
    // size first); a scalar gives `fallback`, or #VALUE! without one.
    std::expected<std::pair<std::uint64_t, std::uint64_t>, ErrorKind> reference_argument(
        const parser::Expr& e, std::optional<std::pair<std::uint64_t, std::uint64_t>> fallback);
    // ROW (`row` set) and COLUMN: a number, or under implicit intersection
    // off a column (ROW) or row (COLUMN) of numbers.
    EvalValue eval_row_or_column(const std::vector<parser::Expr>& args, bool row);
    // COLUMNS.
    ExcelValue eval_columns(const std::vector<parser::Expr>& args);

    // Function calls.
    // A `Function` node: evaluator forms, custom functions, lifting over
    // arrays and the built-in dispatcher, in that order.
    EvalValue eval_function_call(std::string_view name, const std::vector<parser::Expr>& args);
    // The arguments with position-independent references written as
    // absolute reference texts (none when no argument holds one), the
    // range arguments of SUMIFS, MAXIFS, MINIFS, AVERAGEIFS and COUNTIFS and
    // every argument of VLOOKUP and HLOOKUP kept, unless the name is a custom
    // function or `lambda_callee` is set; #REF! without a formula cell.
    std::expected<std::optional<std::vector<parser::Expr>>, ErrorKind> rewrite_reference_arguments(
        std::string_view upper_name, const std::vector<parser::Expr>& args, bool lambda_callee = false) const;
    // The dispatcher's value with implicit intersection off; #NAME? for a
    // name no stage handles.
    EvalValue call_function_or_name_error(std::string_view name, const std::vector<parser::Expr>& args);
    // The call once per element of the broadcast shape of the value
    // arguments, each bound to the lift name of its position.
    EvalValue broadcast_lifted_call(std::string_view name, const std::vector<parser::Expr>& args,
                                    const std::vector<array_lift::ValueArgument>& values,
                                    const signatures::ParameterClasses& entry);
    // The call once, with the evaluated values in place of their arguments.
    EvalValue call_with_lifted_values(std::string_view name, const std::vector<parser::Expr>& args,
                                      const std::vector<array_lift::ValueArgument>& values);

    // Logical functions. IF, IFS, SWITCH, IFERROR (IFNA with `only_na`)
    // evaluate only the arguments they need, each at most once, and lift
    // over ranges and arrays themselves; AND, OR, XOR and NOT give one value.
    EvalValue eval_if(const std::vector<parser::Expr>& args);
    EvalValue eval_ifs(const std::vector<parser::Expr>& args);
    EvalValue eval_switch(const std::vector<parser::Expr>& args);
    EvalValue eval_iferror(const std::vector<parser::Expr>& args, bool only_na);
    EvalValue eval_and(const std::vector<parser::Expr>& args);
    EvalValue eval_or(const std::vector<parser::Expr>& args);
    EvalValue eval_xor(const std::vector<parser::Expr>& args);
    EvalValue eval_not(const std::vector<parser::Expr>& args);
    // Whether the formula cell under evaluation holds a registered formula
    // whose implicit-intersection flag is set.
    bool formula_keeps_implicit_intersection() const;

    // Argument shaping for functions.
    // The rectangles' values: one range value, else `Areas`; the first error.
    EvalValue values_of_areas(const std::vector<ReferenceBounds>& list);
    // One value of an argument: a range's top-left cell, or under implicit
    // intersection the cell in the formula cell's row or column (#VALUE!
    // when it has none); other values' first element. Filters are off.
    ExcelValue eval_single_value(const parser::Expr& e);
    // The values of an argument; a one-cell reference written as text is
    // widened to `rows` x `columns` cells from that cell.
    std::vector<ExcelValue> expand_single_cell_range(const parser::Expr& e, std::uint64_t rows,
                                                     std::uint64_t columns);

    // Defined names.
    // The sheet-level definition on `sheet`, else the workbook-level one.
    std::optional<NameRecord> find_defined_name(std::string_view name, std::string_view sheet) const;
    // A name as written: bare, sheet-qualified or "[0]!" local-book form.
    std::optional<NameRecord> lookup_defined_name(std::string_view text) const;
    // The value of a name's formula in the name's own sheet context;
    // #NAME? for no record, a formula that needs itself, or one that does
    // not parse.
    EvalValue eval_defined_name_formula(const std::optional<NameRecord>& record);
    // A name's formula text (one leading "=" dropped) parsed, from the parse
    // cache; null when it does not parse.
    std::shared_ptr<const parser::Expr> parse_name_formula(std::string_view formula) const;
    // The parsed formula of a name that is a plain sheet-qualified range.
    std::optional<parser::Expr> defined_name_value(std::string_view text) const;
    // #NAME? for a `Name` that is neither bound nor defined.
    std::optional<ExcelValue> unresolved_name_error(const parser::Expr& e) const;
    // Pushes the lambda's captured scopes and one scope of its parameters
    // bound to `bindings` (omitted beyond them); returns how many were pushed.
    std::size_t push_lambda_scopes(const LambdaValue& lambda, std::vector<LexicalBinding> bindings);

    // Lexical bindings and lambdas.
    std::optional<LexicalBinding> lookup_lexical_binding(std::string_view name) const;
    std::optional<LambdaValue> lambda_from_expr(const parser::Expr& e) const;
    // A lambda argument of the lambda array functions: a bare function
    // name becomes a lambda of `arity` parameters.
    std::optional<LambdaValue> lambda_argument(const parser::Expr& e, std::size_t arity) const;
    std::optional<LambdaValue> resolve_function_lambda(std::string_view upper_name) const;
    std::optional<LambdaValue> lambda_from_defined_name(std::string_view name) const;
    LexicalBinding bind_argument(const parser::Expr& e);
    EvalValue eval_with_depth_guard(const LambdaValue& lambda, std::vector<LexicalBinding> bindings);
    Callable call_lambda_callable(const LambdaValue& lambda, std::vector<LexicalBinding> bindings);
    Callable eval_callable(const parser::Expr& e);
    EvalValue eval_let(const std::vector<parser::Expr>& args);
    Callable eval_let_callable(const std::vector<parser::Expr>& args);

    // Lambda array functions: MAP; REDUCE and SCAN (`scan` set); BYROW
    // (`by_row` set) and BYCOL; MAKEARRAY.
    EvalValue eval_map(const std::vector<parser::Expr>& args);
    EvalValue eval_reduce_scan(const std::vector<parser::Expr>& args, bool scan);
    EvalValue eval_by_row_col(const std::vector<parser::Expr>& args, bool by_row);
    EvalValue eval_makearray(const std::vector<parser::Expr>& args);
    // MAP of a body made of value operators over literals and parameters:
    // one call with each parameter bound to its whole array (of one shape,
    // taken from `arrays`); none, with `arrays` untouched, when the body is
    // another or the call limits would refuse it.
    std::optional<EvalValue> map_whole_arrays(const LambdaValue& lambda, std::vector<ArrayValue>& arrays);

    // The innermost sheet context, else the sheet of the formula being
    // evaluated, else the default sheet.
    std::string current_sheet_name() const;

    // Cell keys and canonical sheet names.
    std::string canonical_sheet_name(std::string_view sheet) const;
    std::string canonical_cell_key(std::optional<std::string_view> sheet, std::uint32_t row, std::uint32_t column,
                                   std::string_view fallback_sheet) const;
    std::string canonical_ref(std::string_view text) const;
    ReferenceBounds resolve_bounds_sheet(const std::optional<pelkxl_formula::reference::SheetPrefix>& prefix) const;

    // Rectangles.
    std::pair<std::uint32_t, std::uint32_t> used_extent();
    std::pair<std::uint32_t, std::uint32_t> clamp_to_used_extent(std::uint32_t first_row, std::uint32_t first_col,
                                                                 std::uint32_t last_row, std::uint32_t last_col);
    std::expected<ArrayValue, ErrorKind> materialize_range(std::optional<std::string_view> sheet, std::uint32_t row1,
                                                           std::uint32_t col1, std::uint32_t row2, std::uint32_t col2,
                                                           std::string_view fallback_sheet);
    std::optional<ExcelValue> cell_value_at(const ReferenceBounds& bounds, std::uint64_t row_offset,
                                            std::uint64_t col_offset) const;
    std::optional<ExcelValue> cell_value_at_id(const ReferenceBounds& bounds, std::uint64_t row_offset,
                                               std::uint64_t col_offset, bool sheet_known, graph::SheetId sheet);
    BoundsValues lookup_values_in_bounds(const ReferenceBounds& bounds);
    // The stored value of one cell (blank when none); the read is traced.
    ExcelValue cell_value_by_id(graph::CellId id) const;
    bool cell_excluded_from_aggregation(std::string_view key) const;

    // Reference arguments.
    // The cell a position-independent reference is relative to.
    std::optional<graph::CellId> reference_anchor() const;
    std::optional<ReferenceBounds> range_argument(const parser::Expr& e) const;
    std::optional<ErrorKind> cell_argument(const parser::Expr& e);
    std::expected<std::string, ErrorKind> single_cell_argument_key(const parser::Expr& e) const;

    // The reference as absolute text seen from the formula cell; "#REF!" off the sheet.
    std::string reference_text(const parser::RelativeReference& r) const;
    // The value of a reference completed with the reference's origin and,
    // under implicit intersection, reduced to one value.
    EvalValue eval_reference(const parser::Expr& e, EvalValue v) const;

    // Sheets.
    std::expected<std::size_t, ErrorKind> sheet_number(std::optional<std::string_view> text) const;
    std::string sheet_origin_text() const;
    bool sheet_is_unknown(std::optional<std::string_view> sheet, std::uint32_t row, std::uint32_t column) const;

    // INDIRECT and OFFSET.
    // INDIRECT's argument as reference texts, row-major, with its shape.
    std::expected<IndirectTexts, ErrorKind> indirect_reference_texts(const std::vector<parser::Expr>& args);
    // One value as a reference text (A1, or R1C1 relative to the formula
    // cell), its sheet quoted when needed, a defined name's range in place
    // of the name; #REF! for what names no cell of a sheet of the workbook.
    std::expected<std::string, ErrorKind> indirect_reference_text(const ExcelValue& v, bool a1);
    // The value a reference text names, its cells recorded in the trace.
    EvalValue indirect_value(std::string_view text);
    // One range value per text (a scalar as 1 x 1), appended to `out`.
    void indirect_values(const std::vector<std::string>& texts, std::vector<value::RangeValue>& out);
    // OFFSET's rectangle read, its cells recorded in the trace.
    EvalValue offset_values(const std::vector<parser::Expr>& args);
    // Records the rectangle's cells (cut to the used extent when large) in
    // the dynamic trace, if any; over the cell budget the trace closes.
    void record_dynamic_dependency(std::optional<std::string_view> sheet, std::uint32_t row1, std::uint32_t col1,
                                   std::uint32_t row2, std::uint32_t col2);

    // References written as text.
    EvalValue resolve_reference_text(std::string_view text);
    EvalValue resolve_span_rectangle(std::string_view first, std::string_view last, std::uint32_t row1,
                                     std::uint32_t col1, std::uint32_t row2, std::uint32_t col2,
                                     std::string_view current_sheet);

private:
    FormulaEvaluator(const FormulaEvaluator&) = default;
    FormulaEvaluator& operator=(const FormulaEvaluator&) = default;
    friend FormulaEvaluator clone_formula_evaluator(const FormulaEvaluator& source);
};

}  // namespace pelkxl_calc::evaluator
