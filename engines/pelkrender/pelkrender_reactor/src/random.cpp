#include "pelkrender_reactor/random.hpp"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <system_error>
#include <unistd.h>

namespace pelkrender_reactor::random {

namespace {

Error os_error(int errnum) { return Error{errnum, std::system_category().message(errnum)}; }

}  // namespace

std::expected<base::Bytes, Error> random_bytes(std::size_t n) {
    base::Bytes out(n, 0);
    const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(os_error(errno));
    std::size_t filled = 0;
    std::optional<Error> failure;
    while (filled < n) {
        const ssize_t got = ::read(fd, out.data() + filled, n - filled);
        if (got < 0) {
            if (errno == EINTR) continue;
            failure = os_error(errno);
            break;
        }
        if (got == 0) {
            failure = Error{0, "failed to fill whole buffer"};
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    ::close(fd);
    if (failure) return std::unexpected(std::move(*failure));
    return out;
}

}  // namespace pelkrender_reactor::random
