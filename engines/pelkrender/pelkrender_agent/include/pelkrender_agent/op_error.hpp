#pragma once
// The error value of every agent operation.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/static_text.hpp"
#include "pelkrender_contract/engine.hpp"

namespace pelkrender_agent {

struct OpError {
    // English sentence, or an engine's message unchanged.
    std::string message;
    // Request member the error is about, e.g. "options.ops[].formula".
    std::optional<std::string> member;
    // Stable kebab-case code.
    base::StaticText code;
    // Status class: 2 usage, 3 invalid input or exhausted budget, 4 unsupported, 70 internal.
    std::uint8_t class_ = 70;

    // An op whose request does not fit its target: "op-kind-mismatch", class 2.
    static OpError kind(std::string_view message);
    // A wrong member of an op: the given code, class 2, the given member path.
    static OpError usage(base::StaticText code, std::string message, std::string_view member);
    // A broken invariant of the program: "internal-error", class 70.
    static OpError internal(std::string_view message);
    // The bridge from kernel services' engine errors.
    static OpError engine(pelkrender_contract::engine::EngineError e);

    friend bool operator==(const OpError&, const OpError&) = default;
};

}  // namespace pelkrender_agent
