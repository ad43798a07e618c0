#include "pelk/members.hpp"

#include <algorithm>

#include "base/debug_text.hpp"
#include "base/numtext.hpp"

namespace pelk::request {

UsageError UsageError::member(std::string_view path, std::string_view reason) {
    std::string message;
    message.reserve(path.size() + 1 + reason.size());
    message.append(path).push_back(' ');
    message.append(reason);
    return UsageError{std::move(message), std::string(path)};
}

UsageError UsageError::sentence(std::string message, std::string argument) {
    return UsageError{std::move(message), std::move(argument)};
}

std::string UsageError::debug_text() const {
    return "UsageError { message: " + base::debug_quoted(message) + ", argument: " + base::debug_quoted(argument) +
           " }";
}

std::optional<std::uint64_t> as_unsigned(const nlohmann::json& value) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    // Signed integers: "-0" from text, or values built in code.
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(value.get<std::int64_t>());
    return std::nullopt;
}

std::expected<Members, UsageError> Members::open(std::string path, const nlohmann::json& value) {
    if (!value.is_object()) {
        std::string message = path + " must be an object";
        return std::unexpected(UsageError{std::move(message), std::move(path)});
    }
    return Members(std::move(path), value.get_ref<const nlohmann::json::object_t&>());
}

bool Members::asked(std::string_view name) const {
    return std::find(asked_.begin(), asked_.end(), name) != asked_.end();
}

const nlohmann::json* Members::member(std::string_view name) {
    if (!asked(name)) asked_.push_back(name);
    auto it = object_->find(name);
    return it == object_->end() ? nullptr : &it->second;
}

std::string Members::path_of(std::string_view name) const {
    if (prefix_.empty()) return std::string(name);
    std::string path;
    path.reserve(prefix_.size() + 1 + name.size());
    path.append(prefix_).push_back('.');
    path.append(name);
    return path;
}

UsageError Members::error(std::string_view name, std::string_view reason) const {
    return UsageError::member(path_of(name), reason);
}

std::expected<std::optional<std::string>, UsageError> Members::non_empty_string(std::string_view name) {
    const nlohmann::json* v = member(name);
    if (!v) return std::optional<std::string>();
    if (v->is_string()) {
        const auto& s = v->get_ref<const std::string&>();
        if (!s.empty()) return std::optional<std::string>(s);
    }
    return std::unexpected(error(name, "must be a non-empty string"));
}

std::expected<std::optional<bool>, UsageError> Members::boolean(std::string_view name) {
    const nlohmann::json* v = member(name);
    if (!v) return std::optional<bool>();
    if (v->is_boolean()) return std::optional<bool>(v->get<bool>());
    return std::unexpected(error(name, "must be a boolean"));
}

std::expected<std::optional<std::uint64_t>, UsageError> Members::integer(std::string_view name, std::uint64_t lowest,
                                                                         std::uint64_t highest) {
    const nlohmann::json* v = member(name);
    if (!v) return std::optional<std::uint64_t>();
    if (auto n = as_unsigned(*v); n && *n >= lowest && *n <= highest) return std::optional<std::uint64_t>(*n);
    return std::unexpected(error(name, "must be an integer in " + base::numtext::integer(lowest) +
                                           "..=" + base::numtext::integer(highest)));
}

std::expected<void, UsageError> Members::deny_unknown() && {
    for (const auto& [key, value] : *object_) {
        if (!asked(key)) {
            std::string path = path_of(key);
            return std::unexpected(UsageError{"unknown field " + path, path});
        }
    }
    return {};
}

}  // namespace pelk::request
