#pragma once
// Equation conversion errors.
#include <string>
#include <string_view>

#include "base/static_text.hpp"
#include "pelkrender_agent/op_error.hpp"

namespace pelkrender_agent::omml {

struct MathError {
    std::string message;
    base::StaticText code;

    // A usage error about `member` that keeps this error's code; class 2.
    OpError into_op(std::string_view member) &&;
};

}  // namespace pelkrender_agent::omml
