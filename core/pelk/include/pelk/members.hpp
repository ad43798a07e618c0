#pragma once
// The member reader every request reader uses: it looks members up by name,
// records each name it was asked for, and at the end refuses the first member
// (in key-byte order) that nobody asked for.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "pelk/usage_error.hpp"

namespace pelk::request {

class Members {
public:
    // A reader of `value` with `path` as prefix; "{path} must be an object" otherwise.
    static std::expected<Members, UsageError> open(std::string path, const nlohmann::json& value);

    // Names are kept as views: pass texts that outlive the reader (literals).
    const nlohmann::json* member(std::string_view name);
    std::expected<std::optional<std::string>, UsageError> non_empty_string(std::string_view name);
    std::expected<std::optional<bool>, UsageError> boolean(std::string_view name);
    // Non-negative JSON integers within [lowest, highest]; "must be an integer in {}..={}".
    std::expected<std::optional<std::uint64_t>, UsageError> integer(std::string_view name, std::uint64_t lowest,
                                                                    std::uint64_t highest);

    std::string path_of(std::string_view name) const;
    UsageError error(std::string_view name, std::string_view reason) const;
    const std::string& prefix() const { return prefix_; }

    // "unknown field {path}" for the first member never asked for.
    std::expected<void, UsageError> deny_unknown() &&;

private:
    Members(std::string prefix, const nlohmann::json::object_t& object) : object_(&object), prefix_(std::move(prefix)) {}
    bool asked(std::string_view name) const;

    const nlohmann::json::object_t* object_;
    std::string prefix_;
    std::vector<std::string_view> asked_;
};

// The value as an unsigned 64-bit integer when it is a non-negative JSON integer.
std::optional<std::uint64_t> as_unsigned(const nlohmann::json& value);

}  // namespace pelk::request
