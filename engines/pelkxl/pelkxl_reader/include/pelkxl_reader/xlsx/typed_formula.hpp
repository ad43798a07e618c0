#pragma once
// The private namespace of the typed-formula annotations (`zzv:typed`,
// `zzv:stored`) on `f` elements; the xlsx writer declares the same URI.
#include <string_view>

namespace pelkxl_reader::xlsx::typed_formula {

inline constexpr std::string_view kNamespacePrefix = "zzv";
inline constexpr std::string_view kNamespaceUri = "http://zerizoved.org/ns/typed-form";
static_assert(kNamespaceUri.size() == 34);

}  // namespace pelkxl_reader::xlsx::typed_formula
