#pragma once
// Typed node values of the agent's document model. The JSON library stays
// behind its forward declaration; sources that build or read JSON values
// include <nlohmann/json.hpp> themselves.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json_fwd.hpp>

namespace pelkrender_agent {

// A request value of one member whose key is a value kind ("text", "empty",
// "number", "string", "boolean", "formula", "instruction").
bool is_typed_value(const nlohmann::json& value);

namespace model {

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
        Json(Json&&) noexcept;
        Json& operator=(const Json& o);
        Json& operator=(Json&&) noexcept;
        ~Json();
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

}  // namespace model
}  // namespace pelkrender_agent
