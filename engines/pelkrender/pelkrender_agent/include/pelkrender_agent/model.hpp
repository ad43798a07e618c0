#pragma once
// The agent's document model: nodes, the finished model and its builder.
// Node values, addresses, the view document and diffs have headers of their
// own (model_value.hpp, model_address.hpp, model_view.hpp, model_diff.hpp).
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/static_text.hpp"
#include "pelkrender_agent/memo.hpp"
#include "pelkrender_agent/model_address.hpp"
#include "pelkrender_agent/model_value.hpp"
#include "pelkrender_agent/op_error.hpp"

namespace pelkrender_agent::model {

namespace detail {
struct ModelData;
class Builder;
}  // namespace detail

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

// Whether the node of an index belongs in a view.
using NodeFilter = std::function<bool(std::size_t)>;

// Defined in model_view.hpp.
struct ViewJson;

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

// Each sibling group of the model with its members in model order.
std::map<GroupKey, std::vector<std::size_t>> sibling_groups(const Model& model);

}  // namespace pelkrender_agent::model
