#pragma once
// Small helpers for building models in tests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pelkrender_agent/model.hpp"

namespace model_test {

using pelkrender_agent::model::Model;
using pelkrender_agent::model::ModelBuilder;
using pelkrender_agent::model::Node;

inline std::size_t add(ModelBuilder& b, Node n) {
    auto r = b.push(std::move(n));
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message);
    return r.value_or(0);
}

inline std::vector<std::string> addrs(const Model& m) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < m.size(); ++i) out.push_back(m[i].addr());
    return out;
}

}  // namespace model_test
