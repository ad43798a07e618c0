#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "reactor_test_util.hpp"

namespace {

using namespace std::chrono_literals;
using namespace reactor_test;
using pelkrender_reactor::budget::Deadline;

std::size_t thread_count() {
    std::size_t n = 0;
    DIR* dir = ::opendir("/proc/self/task");
    if (!dir) return 0;
    while (dirent* e = ::readdir(dir)) {
        if (e->d_name[0] != '.') ++n;
    }
    ::closedir(dir);
    return n;
}

// Waits up to five seconds for the thread count to drop to `n`.
std::size_t settle_threads(std::size_t n) {
    for (int i = 0; i < 500 && thread_count() > n; ++i) std::this_thread::sleep_for(10ms);
    return thread_count();
}

bool wait_for(const std::atomic<int>& v, int want) {
    for (int i = 0; i < 500 && v.load() != want; ++i) std::this_thread::sleep_for(10ms);
    return v.load() == want;
}

TEST(Deadline, ZeroBudgetFiresAtOnce) {
    std::atomic<int> fired{0};
    auto d = Deadline::arm_from(Deadline::Clock::now(), 0, [&] { fired += 1; });
    ASSERT_TRUE(d.has_value());
    EXPECT_TRUE(wait_for(fired, 1));
}

TEST(Deadline, StartInThePastCountsAgainstTheBudget) {
    std::atomic<int> fired{0};
    auto d = Deadline::arm_from(Deadline::Clock::now() - 10s, 5000, [&] { fired += 1; });
    ASSERT_TRUE(d.has_value());
    EXPECT_TRUE(wait_for(fired, 1));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(fired.load(), 1);
}

TEST(Deadline, DroppedBeforeBudgetNeverFires) {
    const std::size_t before = thread_count();
    std::atomic<int> fired{0};
    {
        auto d = Deadline::arm_from(Deadline::Clock::now(), 200, [&] { fired += 1; });
        ASSERT_TRUE(d.has_value());
    }
    EXPECT_EQ(settle_threads(before), before);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(fired.load(), 0);
}

TEST(Deadline, HugeBudgetWaitsWithoutLimitAndStillDisarms) {
    const std::size_t before = thread_count();
    std::atomic<int> fired{0};
    {
        auto d = Deadline::arm_from(Deadline::Clock::now(), UINT64_MAX, [&] { fired += 1; });
        ASSERT_TRUE(d.has_value());
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(settle_threads(before), before);
    EXPECT_EQ(fired.load(), 0);
}

TEST(Deadline, WatchdogThreadIsNamed) {
    std::atomic<int> fired{0};
    auto d = Deadline::arm_from(Deadline::Clock::now(), 60'000, [&] { fired += 1; });
    ASSERT_TRUE(d.has_value());
    bool seen = false;
    for (int i = 0; i < 200 && !seen; ++i) {
        DIR* dir = ::opendir("/proc/self/task");
        ASSERT_NE(dir, nullptr);
        while (dirent* e = ::readdir(dir)) {
            if (e->d_name[0] == '.') continue;
            std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
            std::string name;
            std::getline(comm, name);
            if (name == "pelk-deadline") seen = true;
        }
        ::closedir(dir);
        if (!seen) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(seen);
}

TEST(Deadline, ManyArmedDeadlinesLeaveNoThreads) {
    const std::size_t before = thread_count();
    std::atomic<int> fired{0};
    for (int round = 0; round < 4; ++round) {
        std::vector<Deadline> armed;
        for (int i = 0; i < 100; ++i) {
            // Half expire, half are dropped first.
            auto d = Deadline::arm_from(Deadline::Clock::now(), i % 2 == 0 ? 0 : 60'000, [&] { fired += 1; });
            ASSERT_TRUE(d.has_value());
            armed.push_back(std::move(*d));
        }
        EXPECT_TRUE(wait_for(fired, 50 * (round + 1)));
    }
    EXPECT_EQ(settle_threads(before), before);
    EXPECT_EQ(fired.load(), 200);
}

TEST(Armed, WithoutBudgetStartsNoThread) {
    const std::size_t before = thread_count();
    auto armed = Armed::arm(std::nullopt, false);
    ASSERT_TRUE(armed.has_value());
    EXPECT_FALSE(armed->deadline.has_value());
    EXPECT_FALSE(armed->descriptors.has_value());
    EXPECT_EQ(thread_count(), before);
}

TEST(Armed, ClosesItsDescriptorsWhenDropped) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    {
        auto armed = Armed::arm(std::nullopt, true);
        ASSERT_TRUE(armed.has_value());
        ASSERT_TRUE(armed->descriptors.has_value());
        EXPECT_TRUE(armed->descriptors->empty());
        armed->descriptors->push_back(fds[0]);
        armed->descriptors->push_back(fds[1]);
    }
    EXPECT_EQ(::fcntl(fds[0], F_GETFD), -1);
    EXPECT_EQ(::fcntl(fds[1], F_GETFD), -1);

    int kept[2];
    ASSERT_EQ(::pipe(kept), 0);
    { auto armed = Armed::arm(std::nullopt, false); }
    EXPECT_NE(::fcntl(kept[0], F_GETFD), -1);
    ::close(kept[0]);
    ::close(kept[1]);
}

TEST(DocIdTest, DrawnIdsAreLowerHex) {
    auto a = DocId::draw();
    auto b = DocId::draw();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->text().size(), 32u);
    EXPECT_EQ(a->text().find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(*a, *b);
    EXPECT_EQ(fmt::format("{}", *a), a->text());
}

// A call whose deadline passes ends with the caller's timeout error and is rolled back.
TEST(Armed, CallPastItsDeadlineEndsWithTheDeadlineError) {
    Reactor r = roomy_reactor();
    auto id = r.open("a.docx", 1, small_package());
    ASSERT_TRUE(id.has_value());
    const auto before = r.status(*id);
    const std::size_t threads = thread_count();

    auto expired = std::make_shared<std::atomic<bool>>(false);
    int edits = 0;
    auto result = run_call(
        r, *id, "edit",
        [&](DocState& d) -> std::expected<void, OpError> {
            while (!expired->load()) {
                edit(d, overlay_with("word/document.xml", "<w:document>" + std::to_string(++edits) + "</w:document>"));
                std::this_thread::sleep_for(5ms);
            }
            return std::unexpected(OpError{"limits.timeout_ms of 50 exceeded", std::nullopt, "timeout", 6});
        },
        Armed::Budget{[expired] { expired->store(true); }, 50});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code.view(), "timeout");
    EXPECT_EQ(result.error().message, "limits.timeout_ms of 50 exceeded");
    EXPECT_GT(edits, 0);
    EXPECT_EQ(r.status(*id), before);
    EXPECT_EQ(r.documents.at(*id).recorded().size(), 1u);
    EXPECT_EQ(settle_threads(threads), threads);
}

}  // namespace
