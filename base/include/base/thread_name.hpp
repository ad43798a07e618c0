#pragma once
// Thread names. Linux keeps at most 15 bytes of a thread's name; the full name
// is kept per thread for reporting.
#include <string>
#include <string_view>

namespace base {

inline constexpr std::size_t kOsThreadNameMax = 15;

// The first 15 bytes of `name`, cut back to a whole UTF-8 character.
std::string os_thread_name(std::string_view name);

// Names the calling thread: the OS name is the truncated form, the full name
// is what current_thread_name() reports.
void set_current_thread_name(std::string_view name);

// Full name given to the calling thread, or "" when it was never named.
const std::string& current_thread_name();

}  // namespace base
