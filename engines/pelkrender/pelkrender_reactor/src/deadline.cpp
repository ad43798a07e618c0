#include "pelkrender_reactor/deadline.hpp"

#include <unistd.h>

#include <condition_variable>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "base/thread_name.hpp"

namespace pelkrender_reactor {

namespace budget {

// What the deadline and its watchdog share. `stopped` stands for the closed
// stop channel; `live` is cleared by the drop under the same mutex.
struct Deadline::Shared {
    std::mutex mutex;
    std::condition_variable wake;
    bool stopped = false;
    bool live = true;
};

namespace {

struct Watchdog {
    std::shared_ptr<Deadline::Shared> shared;
    Deadline::Clock::time_point start;
    Deadline::Action on_expire;
    std::uint64_t budget_ms = 0;

    void run() {
        base::set_current_thread_name("pelk-deadline");
        using namespace std::chrono;
        const auto now = Deadline::Clock::now();
        const auto elapsed = now > start ? duration_cast<milliseconds>(now - start) : milliseconds(0);
        const std::uint64_t spent = static_cast<std::uint64_t>(elapsed.count());
        const std::uint64_t remaining = budget_ms > spent ? budget_ms - spent : 0;

        std::unique_lock lock(shared->mutex);
        const auto again = Deadline::Clock::now();
        // Milliseconds until the clock's representable end.
        const auto room = duration_cast<milliseconds>(Deadline::Clock::time_point::max() - again).count();
        if (remaining >= static_cast<std::uint64_t>(room)) {
            shared->wake.wait(lock, [&] { return shared->stopped; });
        } else {
            const auto until = again + milliseconds(static_cast<std::int64_t>(remaining));
            shared->wake.wait_until(lock, until, [&] { return shared->stopped; });
        }
        if (!shared->stopped && shared->live) on_expire();
    }
};

}  // namespace

std::expected<Deadline, std::error_code> Deadline::arm_from(Clock::time_point start, std::uint64_t budget_ms,
                                                            Action on_expire) {
    auto shared = std::make_shared<Shared>();
    try {
        std::thread watchdog([w = Watchdog{shared, start, std::move(on_expire), budget_ms}]() mutable { w.run(); });
        watchdog.detach();
    } catch (const std::system_error& e) {
        return std::unexpected(e.code());
    }
    return Deadline(std::move(shared));
}

void Deadline::disarm() {
    if (!shared_) return;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->live = false;
        shared_->stopped = true;
    }
    shared_->wake.notify_all();
    shared_.reset();
}

Deadline& Deadline::operator=(Deadline&& other) noexcept {
    if (this != &other) {
        disarm();
        shared_ = std::move(other.shared_);
    }
    return *this;
}

Deadline::~Deadline() { disarm(); }

}  // namespace budget

std::expected<Armed, OpError> Armed::arm(std::optional<Budget> budget, bool with_descriptors) {
    Armed armed;
    if (with_descriptors) armed.descriptors.emplace();
    if (budget) {
        auto deadline =
            budget::Deadline::arm_from(budget::Deadline::Clock::now(), budget->budget_ms, std::move(budget->on_expire));
        if (!deadline) return std::unexpected(OpError::internal(fmt::format("cannot start deadline: {}", deadline.error().message())));
        armed.deadline.emplace(std::move(*deadline));
    }
    return armed;
}

Armed::~Armed() {
    if (descriptors) {
        for (int fd : *descriptors) ::close(fd);
        descriptors.reset();
    }
    deadline.reset();
}
}  // namespace pelkrender_reactor
