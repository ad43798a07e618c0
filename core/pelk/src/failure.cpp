// Failures of an execution and the exit statuses they carry.
#include "pelk/exec.hpp"

namespace pelk::exec {

using pelkrender_contract::engine::EngineError;

Failure Failure::from_engine(const EngineError& error) {
    Failure f;
    f.message = error.to_string();
    f.code = error.code();
    f.status = static_cast<std::uint8_t>(error.exit_status());
    switch (error.kind()) {
        case EngineError::Kind::InvalidInput:
        case EngineError::Kind::Unsupported:
        case EngineError::Kind::Internal: f.engine_text = 1; break;
        default: f.engine_text = 0; break;
    }
    return f;
}

Failure Failure::usage(const request::UsageError& error) {
    Failure f = make(error.message, "usage", status::kUsage);
    if (!error.argument.empty()) f.argument = error.argument;
    return f;
}

Failure Failure::make(std::string message, std::string_view code, std::uint8_t exit_status) {
    Failure f;
    f.message = std::move(message);
    f.code = code;
    f.status = exit_status;
    return f;
}

std::string_view receipt_status(std::uint8_t exit_status) {
    switch (exit_status) {
        case status::kSuccess: return "succeeded";
        case status::kPartial: return "partial";
        default: return "failed";
    }
}

std::string_view receipt_category(std::uint8_t exit_status, bool agent_verb) {
    switch (exit_status) {
        case status::kSuccess: return "ok";
        case status::kPartial: return "partial";
        case status::kUsage: return "usage";
        case status::kInput: return "input";
        case status::kUnsupported: return "unsupported";
        case status::kOutput: return "output";
        case status::kTimeout: return "timeout";
        case status::kInvariant: return agent_verb ? "invariant" : "internal";
        default: return "internal";
    }
}

}  // namespace pelk::exec
