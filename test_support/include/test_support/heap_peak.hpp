#pragma once
// The peak of heap bytes allocated and not yet freed while a piece of code
// runs, counted through the address sanitizer's allocation hooks (present only
// when the tests run under it; elsewhere `available()` is false).
#include <atomic>
#include <cstddef>
#include <cstdint>

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, std::size_t),
                                                        void (*)(const volatile void*)) __attribute__((weak));
extern "C" std::size_t __sanitizer_get_allocated_size(const volatile void*) __attribute__((weak));

namespace test_support {

class HeapPeak {
public:
    static bool available() {
        static const bool installed = __sanitizer_install_malloc_and_free_hooks && __sanitizer_get_allocated_size &&
                                      __sanitizer_install_malloc_and_free_hooks(&on_malloc, &on_free) != 0;
        return installed;
    }

    // The most heap bytes `run` held at once beyond what was live before it
    // (memory it frees that was allocated before counts against it).
    template <class F>
    static std::int64_t measure(F&& run) {
        live_ = 0;
        peak_ = 0;
        armed_ = true;
        run();
        armed_ = false;
        return peak_.load();
    }

private:
    static void on_malloc(const volatile void*, std::size_t n) {
        if (!armed_.load()) return;
        const std::int64_t now = live_.fetch_add(static_cast<std::int64_t>(n)) + static_cast<std::int64_t>(n);
        std::int64_t p = peak_.load();
        while (now > p && !peak_.compare_exchange_weak(p, now)) {
        }
    }
    static void on_free(const volatile void* ptr) {
        if (armed_.load()) live_.fetch_sub(static_cast<std::int64_t>(__sanitizer_get_allocated_size(ptr)));
    }

    static inline std::atomic<bool> armed_{false};
    static inline std::atomic<std::int64_t> live_{0};
    static inline std::atomic<std::int64_t> peak_{0};
};

}  // namespace test_support
