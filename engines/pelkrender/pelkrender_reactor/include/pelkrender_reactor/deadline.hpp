#pragma once
// The deadline that bounds one engine call, and the per-call holder of it.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "pelkrender_agent/op_error.hpp"

namespace pelkrender_reactor {

namespace budget {

// The deadline of one call: a watchdog thread runs `on_expire` once when the
// budget runs out before the deadline is dropped.
class Deadline {
public:
    using Clock = std::chrono::steady_clock;
    using Action = std::move_only_function<void()>;

    // Starts the watchdog ("pelk-deadline"); the budget counts from `start`.
    static std::expected<Deadline, std::error_code> arm_from(Clock::time_point start, std::uint64_t budget_ms,
                                                             Action on_expire);

    Deadline(Deadline&&) noexcept = default;
    Deadline& operator=(Deadline&& other) noexcept;
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;
    // Disarms: once this returns the action can no longer start; waits for a
    // running action to return.
    ~Deadline();

    struct Shared;

private:
    explicit Deadline(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    void disarm();
    std::shared_ptr<Shared> shared_;
};

}  // namespace budget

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

}  // namespace pelkrender_reactor
