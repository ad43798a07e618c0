#pragma once
// The id of one open document.
#include <compare>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "pelkrender_agent/op_error.hpp"

namespace pelkrender_reactor {

using pelkrender_agent::OpError;

// The id of one open document: 32 lower-case hexadecimal characters.
class DocId {
public:
    DocId() = default;
    explicit DocId(std::string text) : text_(std::move(text)) {}

    // A new id from 16 random bytes.
    static std::expected<DocId, OpError> draw();

    const std::string& text() const { return text_; }

    friend bool operator==(const DocId&, const DocId&) = default;
    friend std::strong_ordering operator<=>(const DocId& a, const DocId& b) { return a.text_ <=> b.text_; }

private:
    std::string text_;
};

}  // namespace pelkrender_reactor

template <>
struct fmt::formatter<pelkrender_reactor::DocId> : fmt::formatter<std::string_view> {
    auto format(const pelkrender_reactor::DocId& id, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(id.text(), ctx);
    }
};
