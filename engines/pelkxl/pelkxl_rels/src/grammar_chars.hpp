#pragma once
// Hex digits of percent-encoding, shared by the grammars and the decoding.
namespace pelkxl_rels::detail {

// Value of a hex digit of either case, or -1.
constexpr int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace pelkxl_rels::detail
