#pragma once
// Timing two passes side by side in one process, so that both see the same
// machine load: alternately, one after the other, round after round.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <ctime>
#include <vector>

namespace side_by_side {

// CPU time of this thread, so that other processes on a busy machine weigh less.
inline double thread_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

inline double seconds_of(std::size_t (*f)()) {
    const double t0 = thread_seconds();
    benchmark::DoNotOptimize(f());
    return thread_seconds() - t0;
}

// The best CPU time of each pass and the median of the pairwise ratios a / b.
struct Pair {
    double best_a, best_b, median_ratio;
};

inline Pair compare(std::size_t (*a)(), std::size_t (*b)(), int rounds) {
    std::vector<double> ratios;
    Pair p{1e30, 1e30, 0};
    for (int i = 0; i < rounds; ++i) {
        const double ta = seconds_of(a), tb = seconds_of(b);
        p.best_a = std::min(p.best_a, ta);
        p.best_b = std::min(p.best_b, tb);
        ratios.push_back(ta / tb);
    }
    std::sort(ratios.begin(), ratios.end());
    p.median_ratio = ratios[ratios.size() / 2];
    return p;
}

// Wall-clock seconds of each pass summed over a benchmark's iterations.
struct Sums {
    double first_s = 0, second_s = 0;
};

template <class F, class G>
Sums alternate(benchmark::State& state, F&& first, G&& second) {
    using clock = std::chrono::steady_clock;
    Sums s;
    for (auto _ : state) {
        const auto t0 = clock::now();
        first();
        const auto t1 = clock::now();
        second();
        const auto t2 = clock::now();
        s.first_s += std::chrono::duration<double>(t1 - t0).count();
        s.second_s += std::chrono::duration<double>(t2 - t1).count();
    }
    return s;
}

}  // namespace side_by_side
