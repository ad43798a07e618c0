#pragma once
// Read-only access to the parts of a package, whatever holds it.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.hpp"
#include "pelkrender_agent/content_id.hpp"
#include "pelkrender_contract/engine.hpp"

namespace pelkrender_agent {

class PartSource {
public:
    using EngineError = pelkrender_contract::engine::EngineError;

    virtual ~PartSource() = default;

    // Names of all parts.
    virtual std::expected<std::vector<std::string>, EngineError> names() const = 0;
    // The part's bytes, borrowed from the source; nothing when it does not exist.
    virtual std::expected<std::optional<base::ByteView>, EngineError> part(std::string_view name) const = 0;
    // The part's content identity; by default the SHA-256 of part(name).
    virtual std::expected<std::optional<ContentId>, EngineError> content_id(std::string_view name) const;
};

}  // namespace pelkrender_agent
