#pragma once
// The view document of a model (`Model::view_json`).
#include <cstddef>

#include <nlohmann/json.hpp>

#include "pelkrender_agent/model.hpp"

namespace pelkrender_agent::model {

struct ViewJson {
    nlohmann::json doc;
    std::size_t emitted = 0;
    bool truncated = false;
};

}  // namespace pelkrender_agent::model
