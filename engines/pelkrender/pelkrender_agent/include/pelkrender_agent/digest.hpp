#pragma once
// Digests of bytes and of JSON values in one canonical text form.
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "base/bytes.hpp"

namespace pelkrender_agent::digest {

// SHA-256 in 64 lower-case hexadecimal characters.
std::string sha256_hex(base::ByteView bytes);
inline std::string sha256_hex(std::string_view text) { return sha256_hex(base::as_bytes(text)); }

// Canonical text: no white space, object members sorted by key bytes, minimal
// string escapes, integers in decimal and floats in shortest round-trip form
// (100.0, 1e30, -0.0).
std::string canonical_json(const nlohmann::json& value);
// Appends the canonical text of `value` to `out`.
void write_canonical_json(std::string& out, const nlohmann::json& value);
// Appends `s` as a canonical JSON string (quotes included).
void write_json_string(std::string& out, std::string_view s);

// "sha256:" followed by the digest of the canonical text.
std::string identity(const nlohmann::json& value);

}  // namespace pelkrender_agent::digest
