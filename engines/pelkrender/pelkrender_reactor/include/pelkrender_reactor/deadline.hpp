#pragma once
// Per-call deadline holder and document ids.
#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "pelkrender_agent/op_error.hpp"
#include "pelkrender_reactor/budget.hpp"

namespace pelkrender_reactor {

using pelkrender_agent::OpError;

// The budget of one engine call and the file descriptors it owns.
class Armed {
public:
    struct Budget {
        budget::Deadline::Action on_expire;
        std::uint64_t budget_ms = 0;
    };

    // Arms a deadline counted from now when `budget` is given; `with_descriptors`
    // asks for an (empty) descriptor list.
    static std::expected<Armed, OpError> arm(std::optional<Budget> budget, bool with_descriptors);

    Armed(Armed&& other) noexcept
        : deadline(std::move(other.deadline)), descriptors(std::exchange(other.descriptors, std::nullopt)) {
        other.deadline.reset();
    }
    Armed& operator=(Armed&&) = delete;
    Armed(const Armed&) = delete;
    Armed& operator=(const Armed&) = delete;
    // Closes every listed descriptor in list order, then disarms.
    ~Armed();

    std::optional<budget::Deadline> deadline;
    std::optional<std::vector<int>> descriptors;

private:
    Armed() = default;
};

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
