#pragma once
// The agent's document model: nodes with addresses, typed values, address
// resolution, the view document and the diff of two models.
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
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/static_text.hpp"
#include "pelkrender_agent/memo.hpp"
#include "pelkrender_agent/op_error.hpp"

namespace pelkrender_agent {

// A request value of one member whose key is a value kind ("text", "empty",
// "number", "string", "boolean", "formula", "instruction").
bool is_typed_value(const nlohmann::json& value);

namespace model {

namespace detail {
struct ModelData;
class Builder;
}  // namespace detail

// Strict JSON equality: integers and floats never compare equal (5 vs 5.0),
// non-negative and negative integers by value, floats by IEEE comparison.
bool json_equal(const nlohmann::json& a, const nlohmann::json& b);

// The typed value of a node.
class NodeValue {
public:
    struct Int {
        std::int64_t value;
    };
    struct UInt {
        std::uint64_t value;
    };
    struct Float {
        double value;
    };
    // Always a JSON string, shared: copying the node value shares the text.
    struct String {
        std::shared_ptr<const nlohmann::json> value;
    };
    struct Bool {
        bool value;
    };
    // Any JSON value in its own box (deep copies).
    struct Json {
        std::unique_ptr<nlohmann::json> value;
        explicit Json(nlohmann::json v);
        Json(const Json& o);
        Json(Json&&) noexcept = default;
        Json& operator=(const Json& o);
        Json& operator=(Json&&) noexcept = default;
    };
    using Variant = std::variant<Int, UInt, Float, String, Bool, Json>;

    NodeValue(Int v) : data(v) {}
    NodeValue(UInt v) : data(v) {}
    NodeValue(Float v) : data(v) {}
    NodeValue(Bool v) : data(v) {}
    NodeValue(Json v) : data(std::move(v)) {}

    // A `String` value holding `text` (moved in).
    static NodeValue string(std::string text);
    // The node value of a JSON value: the typed member forms {"number": n},
    // {"string": s}, {"boolean": b} map to their variants, anything else is `Json`.
    static NodeValue from(const nlohmann::json& value);
    static NodeValue from(nlohmann::json&& value);

    // Typed member form; a `Json` value is returned as a copy of itself.
    nlohmann::json to_json() const;
    // Compact JSON text of the typed member form.
    std::string json_string() const;
    std::optional<double> as_f64() const;
    std::optional<std::string_view> as_str() const;
    // Member `key` of a held JSON object; for a `String` the key "string" gives the held string.
    const nlohmann::json* get(std::string_view key) const;

    // Node value equality (Int 5 equals UInt 5, Float 1.0 differs from Int 1,
    // a `Json` side compares typed member forms strictly).
    friend bool operator==(const NodeValue& a, const NodeValue& b);

    const Variant& variant() const { return data; }

private:
    explicit NodeValue(String v) : data(std::move(v)) {}
    Variant data;
};

// A node as a builder pushes it. `addr` and `pos` are set by `push`. The
// static words come from literals; optional ones are written
// `base::StaticText("hidden-row")`. The model keeps its own compact copy; read
// nodes back through `Model::node`.
struct Node {
    std::string addr{};
    base::StaticText kind{};
    base::StaticText seg{};
    std::optional<std::string> id_key{};
    std::optional<std::string> name_key{};
    bool name_ci = false;
    // Fingerprint; written into the address unescaped (no "." and no "/").
    std::string fp{};
    std::uint64_t pos = 0;
    std::optional<std::size_t> parent{};
    std::optional<std::string> label{};
    std::optional<std::string> text{};
    std::optional<NodeValue> value{};
    std::optional<std::string> formula{};
    std::optional<std::string> array{};
    std::optional<std::string> a1{};
    std::optional<base::StaticText> hidden{};
    std::optional<base::StaticText> channel{};
    std::vector<std::string> parts{};
    std::shared_ptr<const std::vector<std::string>> part_set{};
    std::optional<std::string> error{};
};

class Model;

// Read access to one node of a finished model. Valid while the model's data lives.
class NodeRef {
public:
    std::size_t index() const { return i_; }
    // The full address; composed from the node's segment and its ancestors'.
    std::string addr() const;
    // The node's own address segment (the text after the parent's address and "/").
    std::string_view segment() const;
    base::StaticText kind() const;
    base::StaticText seg() const;
    std::optional<std::string_view> id_key() const;
    std::optional<std::string_view> name_key() const;
    bool name_ci() const;
    std::string_view fp() const;
    std::uint64_t pos() const;
    std::optional<std::size_t> parent() const;
    std::optional<std::string_view> label() const;
    std::optional<std::string_view> text() const;
    const NodeValue* value() const;
    std::optional<std::string_view> formula() const;
    std::optional<std::string_view> array() const;
    std::optional<std::string_view> a1() const;
    std::optional<base::StaticText> hidden() const;
    std::optional<base::StaticText> channel() const;
    std::span<const std::string> parts() const;
    const std::shared_ptr<const std::vector<std::string>>& part_set() const;
    std::optional<std::string_view> error() const;

    // Whether the node answers one address selector ("~fp", "@pos", "#id" or an escaped name).
    bool matches(std::string_view selector) const;

private:
    friend class Model;
    friend class ModelBuilder;
    NodeRef(const detail::ModelData* d, std::size_t i) : d_(d), i_(i) {}
    const detail::ModelData* d_;
    std::size_t i_;
};

// One address segment: the text before the first ":" and the text after it.
struct Segment {
    std::string kind;
    std::string selector;
    friend bool operator==(const Segment&, const Segment&) = default;
};

struct AtNode {
    std::size_t index;
    friend bool operator==(const AtNode&, const AtNode&) = default;
};
struct Derived {
    std::string address;
    friend bool operator==(const Derived&, const Derived&) = default;
};
using Target = std::variant<AtNode, Derived>;

struct AddressError {
    std::string address;
    base::StaticText code;  // "address-unresolved" or "address-ambiguous"
    friend bool operator==(const AddressError&, const AddressError&) = default;
};

// Called for a segment that found no node: (model, node so far, segment, the
// segments after it) -> a derived address, or nothing.
using ResolveFallback = std::function<std::optional<std::string>(
    const Model&, std::optional<std::size_t>, const Segment&, std::span<const Segment>)>;

// Whether the node of an index belongs in a view.
using NodeFilter = std::function<bool(std::size_t)>;

struct ViewJson {
    nlohmann::json doc;
    std::size_t emitted = 0;
    bool truncated = false;
};

// A sibling group: (parent, seg). Ordered with parentless groups first, then by
// parent index, then by the bytes of seg.
struct GroupKey {
    std::optional<std::size_t> parent;
    base::StaticText seg;
    friend bool operator==(const GroupKey& a, const GroupKey& b) {
        return a.parent == b.parent && a.seg.view() == b.seg.view();
    }
    friend bool operator<(const GroupKey& a, const GroupKey& b);
};

// A finished, immutable model. Copies share the node data.
class Model final : public memo::MemoValue {
public:
    Model();
    ~Model() override;
    Model(const Model&);
    Model(Model&&) noexcept;
    Model& operator=(const Model&);
    Model& operator=(Model&&) noexcept;

    std::size_t size() const;
    bool empty() const { return size() == 0; }
    // Node `i`; `i` must be below `size()`.
    NodeRef node(std::size_t i) const;
    NodeRef operator[](std::size_t i) const { return node(i); }

    // First node whose address equals `address` byte for byte.
    std::optional<std::size_t> find(std::string_view address) const;
    // The candidates that answer `selector`, in the order given.
    std::vector<std::size_t> named(std::span<const std::size_t> candidates, std::string_view selector) const;
    std::expected<Target, AddressError> resolve(std::string_view address, const ResolveFallback& fallback) const;

    // The "agent-api.v1.view" document of the nodes the filter accepts.
    ViewJson view_json(std::string_view format, std::string_view source_sha256, std::optional<std::size_t> limit,
                       const NodeFilter& filter) const;

    std::uint64_t heap_bytes() const override;
    bool same(const memo::MemoValue& other) const override;
    bool same(const Model& other) const;

    const detail::ModelData& data() const { return *d_; }

private:
    friend class ModelBuilder;
    explicit Model(std::shared_ptr<const detail::ModelData> d);
    std::shared_ptr<const detail::ModelData> d_;
};

// Builds a model node by node, numbering each node in its sibling group and
// composing its address.
class ModelBuilder {
public:
    ModelBuilder();
    ~ModelBuilder();
    ModelBuilder(ModelBuilder&&) noexcept;
    ModelBuilder& operator=(ModelBuilder&&) noexcept;

    // Appends the node and returns its index. A parent index that names no
    // pushed node, and limits of the compact store (2^31 - 1 nodes, 65,535
    // distinct kind/seg/hidden/channel words, 4 GiB per address) are internal
    // errors; a refused node leaves the builder as it was.
    std::expected<std::size_t, OpError> push(const Node& node);
    std::expected<std::size_t, OpError> push(Node&& node);
    // Forgets the bookkeeping of the group (parent, seg); later pushes restart at position 1.
    void seal_group(std::optional<std::size_t> parent, std::string_view seg);
    void reserve_exact(std::size_t n);
    std::size_t size() const;
    // Node `i` pushed so far (address and position as composed); `i` must be
    // below `size()`. Stays valid across later pushes and into the finished model.
    NodeRef node(std::size_t i) const;
    Model finish() &&;

private:
    std::unique_ptr<detail::Builder> b_;
};

// Address escaping of names: controls, "%" and "/" anywhere, and a leading
// "#", "@" or "~", as "%" and two uppercase hex digits.
std::string escape_name(std::string_view name);
// Undoes `escape_name`; invalid UTF-8 after decoding becomes U+FFFD.
std::string unescape_name(std::string_view escaped);
// Splits an address into segments; the first "/span:" takes the rest.
std::vector<Segment> segments(std::string_view address);

// Each sibling group of the model with its members in model order.
std::map<GroupKey, std::vector<std::size_t>> sibling_groups(const Model& model);

// ---- Change records and diffs ----

struct Change {
    std::string address{};
    base::StaticText change{};  // "added", "removed", "modified", "moved"
    base::StaticText kind{};
    std::optional<base::StaticText> property{};
    std::optional<nlohmann::json> before{};
    std::optional<nlohmann::json> after{};
    std::optional<std::string> from{};
    std::optional<std::uint64_t> cause{};
    std::vector<std::string> parts{};

    nlohmann::json to_json() const;
    nlohmann::json into_json() &&;
};

struct ChangeCounts {
    std::uint64_t added = 0;
    std::uint64_t removed = 0;
    std::uint64_t modified = 0;
    std::uint64_t moved = 0;
    friend bool operator==(const ChangeCounts&, const ChangeCounts&) = default;
};

using PartNames = std::set<std::string, std::less<>>;

// The differences between two models, result nodes first, then removed base nodes.
std::vector<Change> diff(const Model& base, const Model& result, const PartNames& written);

ChangeCounts count_changes(std::span<const Change> changes);
// {"changes": ..., "counts": ..., "identity": "sha256:..."}.
nlohmann::json diff_envelope(nlohmann::json changes, const ChangeCounts& counts);
nlohmann::json diff_json(std::span<const Change> changes);
// Attaches "causes" to every record whose entry lists at least two op indices.
nlohmann::json into_diff_json_with_causes(std::vector<Change>&& changes,
                                          std::span<const std::vector<std::uint64_t>> causes);

// Locations of ranked rows: the row's a1, the span of its children's a1, or its rank.
std::map<std::size_t, nlohmann::json> locations(const Model& model, const std::map<std::size_t, std::uint64_t>& ranks);

// The part list of a change record for a node.
std::vector<std::string> node_parts(const NodeRef& node, const PartNames& written);
// The value, or {"empty": true} when absent.
nlohmann::json value_or_empty(std::optional<nlohmann::json> value);

// Words of a node's text: maximal runs of Unicode alphanumerics, sorted by bytes.
std::vector<std::string> text_words(const NodeRef& node);

}  // namespace model
}  // namespace pelkrender_agent
