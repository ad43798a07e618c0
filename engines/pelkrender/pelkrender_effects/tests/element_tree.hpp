#pragma once
// A small in-memory element tree for tests.
#include <string>
#include <utility>
#include <vector>

#include "pelkrender_effects/model.hpp"

namespace effects_test {

struct Node final : pelkrender_effects::model::Element {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attrs;
    std::vector<Node> children;

    Node(std::string n, std::vector<std::pair<std::string, std::string>> a = {}, std::vector<Node> c = {})
        : name(std::move(n)), attrs(std::move(a)), children(std::move(c)) {}

    std::string_view local_name() const override { return name; }
    std::optional<std::string_view> attribute(std::string_view local) const override {
        for (const auto& [k, v] : attrs)
            if (k == local) return std::string_view(v);
        return std::nullopt;
    }
    std::size_t child_count() const override { return children.size(); }
    const Element& child(std::size_t i) const override { return children[i]; }
};

}  // namespace effects_test
