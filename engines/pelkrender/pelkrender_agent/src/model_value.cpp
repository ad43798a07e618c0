// Node values: typed member forms, accessors and equality.
#include <cmath>
#include <utility>

#include "base/numtext.hpp"
#include "model_internal.hpp"
#include "pelkrender_agent/digest.hpp"
#include "pelkrender_agent/model_value.hpp"

namespace pelkrender_agent {

bool is_typed_value(const nlohmann::json& value) {
    if (!value.is_object() || value.size() != 1) return false;
    const std::string& key = value.begin().key();
    static constexpr std::string_view kKinds[] = {"text",    "empty",   "number",     "string",
                                                  "boolean", "formula", "instruction"};
    for (auto k : kKinds)
        if (key == k) return true;
    return false;
}

namespace model {

namespace {

using json = nlohmann::json;

enum class NumClass { NonNegative, Negative, Float, NotNumber };

NumClass num_class(const json& v) {
    switch (v.type()) {
        case json::value_t::number_unsigned: return NumClass::NonNegative;
        case json::value_t::number_integer:
            return v.get<std::int64_t>() < 0 ? NumClass::Negative : NumClass::NonNegative;
        case json::value_t::number_float: return NumClass::Float;
        default: return NumClass::NotNumber;
    }
}

bool scalar_equal(const json& a, const json& b, detail::FloatEq feq) {
    NumClass ca = num_class(a), cb = num_class(b);
    if (ca != NumClass::NotNumber || cb != NumClass::NotNumber) {
        if (ca != cb) return false;
        switch (ca) {
            case NumClass::NonNegative: {
                auto ua = a.is_number_unsigned() ? a.get<std::uint64_t>() : std::uint64_t(a.get<std::int64_t>());
                auto ub = b.is_number_unsigned() ? b.get<std::uint64_t>() : std::uint64_t(b.get<std::int64_t>());
                return ua == ub;
            }
            case NumClass::Negative: return a.get<std::int64_t>() == b.get<std::int64_t>();
            default: return detail::float_equal(a.get<double>(), b.get<double>(), feq);
        }
    }
    if (a.type() != b.type()) return false;
    switch (a.type()) {
        case json::value_t::null: return true;
        case json::value_t::boolean: return a.get<bool>() == b.get<bool>();
        case json::value_t::string: return a.get_ref<const std::string&>() == b.get_ref<const std::string&>();
        case json::value_t::binary: return a.get_binary() == b.get_binary();
        default: return true;
    }
}

}  // namespace

namespace detail {

bool float_equal(double a, double b, FloatEq feq) {
    if (feq == FloatEq::Ieee) return a == b;
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return a == b && std::signbit(a) == std::signbit(b);
}

bool json_equal_with(const json& a, const json& b, FloatEq feq) {
    // Explicit stack of pairs still to compare; containers push their children.
    std::vector<std::pair<const json*, const json*>> stack;
    stack.emplace_back(&a, &b);
    while (!stack.empty()) {
        auto [x, y] = stack.back();
        stack.pop_back();
        if (x->is_object() || y->is_object()) {
            if (!x->is_object() || !y->is_object() || x->size() != y->size()) return false;
            auto i = x->begin();
            auto j = y->begin();
            for (; i != x->end(); ++i, ++j) {
                if (i.key() != j.key()) return false;
                stack.emplace_back(&*i, &*j);
            }
        } else if (x->is_array() || y->is_array()) {
            if (!x->is_array() || !y->is_array() || x->size() != y->size()) return false;
            for (std::size_t k = 0; k < x->size(); ++k) stack.emplace_back(&(*x)[k], &(*y)[k]);
        } else if (!scalar_equal(*x, *y, feq)) {
            return false;
        }
    }
    return true;
}

std::uint64_t json_heap_bytes(const json& v) {
    std::uint64_t total = 0;
    std::vector<const json*> stack{&v};
    while (!stack.empty()) {
        const json* x = stack.back();
        stack.pop_back();
        if (x->is_object()) {
            for (auto it = x->begin(); it != x->end(); ++it) {
                // map node: key string, value record and tree links
                total += sizeof(std::pair<const std::string, json>) + 32 + it.key().capacity();
                stack.push_back(&*it);
            }
            total += sizeof(json::object_t);
        } else if (x->is_array()) {
            const auto& arr = x->get_ref<const json::array_t&>();
            total += sizeof(json::array_t) + arr.capacity() * sizeof(json);
            for (const auto& e : arr) stack.push_back(&e);
        } else if (x->is_string()) {
            total += sizeof(std::string) + x->get_ref<const std::string&>().capacity();
        } else if (x->is_binary()) {
            total += sizeof(json::binary_t) + x->get_binary().capacity();
        }
    }
    return total;
}

}  // namespace detail

bool json_equal(const json& a, const json& b) { return detail::json_equal_with(a, b, detail::FloatEq::Ieee); }

NodeValue::Json::Json(json v) : value(std::make_unique<json>(std::move(v))) {}
NodeValue::Json::Json(const Json& o) : value(std::make_unique<json>(o.value ? *o.value : json())) {}
NodeValue::Json::Json(Json&&) noexcept = default;
NodeValue::Json& NodeValue::Json::operator=(Json&&) noexcept = default;
NodeValue::Json::~Json() = default;
NodeValue::Json& NodeValue::Json::operator=(const Json& o) {
    if (this != &o) value = std::make_unique<json>(o.value ? *o.value : json());
    return *this;
}

NodeValue NodeValue::string(std::string text) {
    return NodeValue(String{std::make_shared<const json>(std::move(text))});
}

namespace {
template <typename J>
NodeValue from_impl(J&& v) {
    if (v.is_object() && v.size() == 1) {
        auto it = v.begin();
        const std::string& key = it.key();
        const json& m = *it;
        if (key == "number") {
            if (m.is_number_unsigned()) return NodeValue(NodeValue::UInt{m.template get<std::uint64_t>()});
            if (m.is_number_integer()) {
                auto n = m.template get<std::int64_t>();
                if (n >= 0) return NodeValue(NodeValue::UInt{static_cast<std::uint64_t>(n)});
                return NodeValue(NodeValue::Int{n});
            }
            if (m.is_number_float()) return NodeValue(NodeValue::Float{m.template get<double>()});
        } else if (key == "string" && m.is_string()) {
            return NodeValue::string(m.template get<std::string>());
        } else if (key == "boolean" && m.is_boolean()) {
            return NodeValue(NodeValue::Bool{m.template get<bool>()});
        }
    }
    return NodeValue(NodeValue::Json(json(std::forward<J>(v))));
}
}  // namespace

NodeValue NodeValue::from(const json& value) { return from_impl(value); }
NodeValue NodeValue::from(json&& value) { return from_impl(std::move(value)); }

json NodeValue::to_json() const {
    return std::visit(
        [](const auto& v) -> json {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Int> || std::is_same_v<T, UInt>) {
                return json::object({{"number", v.value}});
            } else if constexpr (std::is_same_v<T, Float>) {
                if (!std::isfinite(v.value)) return json::object({{"number", nullptr}});
                return json::object({{"number", v.value}});
            } else if constexpr (std::is_same_v<T, String>) {
                return json::object({{"string", *v.value}});
            } else if constexpr (std::is_same_v<T, Bool>) {
                return json::object({{"boolean", v.value}});
            } else {
                return v.value ? *v.value : json();
            }
        },
        data);
}

std::string NodeValue::json_string() const {
    std::string out;
    if (auto* i = std::get_if<Int>(&data)) {
        out = "{\"number\":" + base::numtext::integer(i->value) + "}";
    } else if (auto* u = std::get_if<UInt>(&data)) {
        out = "{\"number\":" + base::numtext::integer(u->value) + "}";
    } else if (auto* b = std::get_if<Bool>(&data)) {
        out = b->value ? "{\"boolean\":true}" : "{\"boolean\":false}";
    } else if (auto* s = std::get_if<String>(&data)) {
        out = "{\"string\":";
        digest::write_json_string(out, s->value->get_ref<const std::string&>());
        out.push_back('}');
    } else {
        digest::write_canonical_json(out, to_json());
    }
    return out;
}

std::optional<double> NodeValue::as_f64() const {
    if (auto* i = std::get_if<Int>(&data)) return static_cast<double>(i->value);
    if (auto* u = std::get_if<UInt>(&data)) return static_cast<double>(u->value);
    if (auto* f = std::get_if<Float>(&data)) return f->value;
    if (auto* j = std::get_if<Json>(&data)) {
        if (j->value && j->value->is_object()) {
            auto it = j->value->find("number");
            if (it != j->value->end() && it->is_number()) return it->get<double>();
        }
    }
    return std::nullopt;
}

std::optional<std::string_view> NodeValue::as_str() const {
    if (auto* s = std::get_if<String>(&data)) return std::string_view(s->value->get_ref<const std::string&>());
    if (auto* j = std::get_if<Json>(&data)) {
        if (j->value && j->value->is_object()) {
            auto it = j->value->find("string");
            if (it != j->value->end() && it->is_string()) return std::string_view(it->get_ref<const std::string&>());
        }
    }
    return std::nullopt;
}

const json* NodeValue::get(std::string_view key) const {
    if (auto* s = std::get_if<String>(&data)) return key == "string" ? s->value.get() : nullptr;
    if (auto* j = std::get_if<Json>(&data)) {
        if (j->value && j->value->is_object()) {
            const auto& obj = j->value->get_ref<const json::object_t&>();
            auto it = obj.find(std::string(key));
            if (it != obj.end()) return &it->second;
        }
    }
    return nullptr;
}

bool operator==(const NodeValue& a, const NodeValue& b) {
    using NV = NodeValue;
    const auto& x = a.data;
    const auto& y = b.data;
    if (std::holds_alternative<NV::Json>(x) || std::holds_alternative<NV::Json>(y)) {
        if (std::holds_alternative<NV::Json>(x) && std::holds_alternative<NV::Json>(y)) {
            const auto& jx = std::get<NV::Json>(x).value;
            const auto& jy = std::get<NV::Json>(y).value;
            return json_equal(jx ? *jx : json(), jy ? *jy : json());
        }
        return json_equal(a.to_json(), b.to_json());
    }
    if (auto* i = std::get_if<NV::Int>(&x)) {
        if (auto* j = std::get_if<NV::Int>(&y)) return i->value == j->value;
        if (auto* u = std::get_if<NV::UInt>(&y)) return i->value >= 0 && std::uint64_t(i->value) == u->value;
        return false;
    }
    if (auto* u = std::get_if<NV::UInt>(&x)) {
        if (auto* v = std::get_if<NV::UInt>(&y)) return u->value == v->value;
        if (auto* i = std::get_if<NV::Int>(&y)) return i->value >= 0 && std::uint64_t(i->value) == u->value;
        return false;
    }
    if (auto* f = std::get_if<NV::Float>(&x)) {
        auto* g = std::get_if<NV::Float>(&y);
        return g && f->value == g->value;
    }
    if (auto* s = std::get_if<NV::String>(&x)) {
        auto* t = std::get_if<NV::String>(&y);
        if (!t) return false;
        return s->value == t->value ||
               s->value->get_ref<const std::string&>() == t->value->get_ref<const std::string&>();
    }
    if (auto* p = std::get_if<NV::Bool>(&x)) {
        auto* q = std::get_if<NV::Bool>(&y);
        return q && p->value == q->value;
    }
    return false;
}

}  // namespace model
}  // namespace pelkrender_agent
