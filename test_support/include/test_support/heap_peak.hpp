#pragma once
// The peak of heap bytes allocated and not yet freed while a piece of code
// runs, counted through the address sanitizer's allocation hooks (only the
// sanitizer build has them; elsewhere `available()` is false).
#include <atomic>
#include <cstddef>
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
#define PELK_HEAP_PEAK_HOOKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PELK_HEAP_PEAK_HOOKS 1
#endif
#endif

#if defined(PELK_HEAP_PEAK_HOOKS)
// From the sanitizer's allocator interface (g++ ships no header for it).
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                              void (*free_hook)(const volatile void*));
std::size_t __sanitizer_get_allocated_size(const volatile void* p);
}
#endif

namespace test_support {

class HeapPeak {
public:
    static bool available() {
#if defined(PELK_HEAP_PEAK_HOOKS)
        static const bool installed = __sanitizer_install_malloc_and_free_hooks(&on_malloc, &on_free) != 0;
        return installed;
#else
        return false;
#endif
    }

    // The most heap bytes `run` held at once beyond what was live before it
    // (memory freed that was allocated before counts against it).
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
#if defined(PELK_HEAP_PEAK_HOOKS)
        if (armed_.load()) live_.fetch_sub(static_cast<std::int64_t>(__sanitizer_get_allocated_size(ptr)));
#else
        (void)ptr;
#endif
    }

    static inline std::atomic<bool> armed_{false};
    static inline std::atomic<std::int64_t> live_{0};
    static inline std::atomic<std::int64_t> peak_{0};
};

}  // namespace test_support
