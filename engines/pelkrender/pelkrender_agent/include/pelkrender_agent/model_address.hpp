#pragma once
// Addresses of model nodes: segments, resolution results and name escaping.
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/static_text.hpp"

namespace pelkrender_agent::model {

class Model;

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

// Address escaping of names: controls, "%" and "/" anywhere, and a leading
// "#", "@" or "~", as "%" and two uppercase hex digits.
std::string escape_name(std::string_view name);
// Undoes `escape_name`; invalid UTF-8 after decoding becomes U+FFFD.
std::string unescape_name(std::string_view escaped);
// Splits an address into segments; the first "/span:" takes the rest.
std::vector<Segment> segments(std::string_view address);

}  // namespace pelkrender_agent::model
