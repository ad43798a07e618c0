#pragma once
// Byte buffers: owned bytes, borrowed views and shared immutable bytes.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace base {

using Byte = std::uint8_t;
using Bytes = std::vector<Byte>;
using ByteView = std::span<const Byte>;
// Immutable bytes shared between owners (caches hand these out, never raw pointers).
using SharedBytes = std::shared_ptr<const Bytes>;

inline Bytes to_bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }
inline ByteView as_bytes(std::string_view s) {
    return ByteView(reinterpret_cast<const Byte*>(s.data()), s.size());
}
inline std::string_view as_text(ByteView b) {
    return std::string_view(reinterpret_cast<const char*>(b.data()), b.size());
}
inline std::string to_string(ByteView b) { return std::string(as_text(b)); }
inline SharedBytes share(Bytes b) { return std::make_shared<const Bytes>(std::move(b)); }

}  // namespace base
