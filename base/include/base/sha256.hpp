#pragma once
// SHA-256 (FIPS 180-4), streaming, over OpenSSL's libcrypto.
#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "base/bytes.hpp"

namespace base {

using Sha256Digest = std::array<Byte, 32>;

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(ByteView data);
    void update(std::string_view data) { update(as_bytes(data)); }
    // Returns the digest; the object is reset for a new computation.
    Sha256Digest finish();

private:
    struct Ctx;
    std::unique_ptr<Ctx> ctx_;
};

Sha256Digest sha256(ByteView data);
inline Sha256Digest sha256(std::string_view data) { return sha256(as_bytes(data)); }

// Lower-case hexadecimal, high nibble first.
std::string to_hex(ByteView data);
inline std::string to_hex(const Sha256Digest& d) { return to_hex(ByteView(d.data(), d.size())); }

}  // namespace base
