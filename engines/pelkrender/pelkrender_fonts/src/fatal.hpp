#pragma once
// Failures of compiled-in data: the message goes to standard error and the
// process ends. They only come from a broken build.
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace pelkrender_fonts::detail {

[[noreturn]] inline void fatal(std::string_view message) {
    std::fwrite(message.data(), 1, message.size(), stderr);
    std::fputc('\n', stderr);
    std::abort();
}

}  // namespace pelkrender_fonts::detail
