#include "base/thread_name.hpp"

#include <pthread.h>

namespace base {

namespace {
thread_local std::string g_thread_name;
}

std::string os_thread_name(std::string_view name) {
    if (name.size() <= kOsThreadNameMax) return std::string(name);
    std::size_t n = kOsThreadNameMax;
    // Do not split a multi-byte character: back up over continuation bytes.
    while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
    return std::string(name.substr(0, n));
}

void set_current_thread_name(std::string_view name) {
    g_thread_name.assign(name);
    std::string os = os_thread_name(name);
    pthread_setname_np(pthread_self(), os.c_str());
}

const std::string& current_thread_name() { return g_thread_name; }

}  // namespace base
