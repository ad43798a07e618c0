#include "base/zip_xml.hpp"

namespace base::zip {

std::expected<std::size_t, std::string> EntryByteSource::read(std::span<Byte> out) {
    auto n = reader_.read(out);
    if (n) return *n;
    error_ = n.error();
    return std::unexpected(n.error().message);
}

}  // namespace base::zip
