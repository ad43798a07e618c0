#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace pelkxl_writer::model::format::number_formats {

inline constexpr std::uint32_t kFirstCustomId = 164;

// The built-in id of a format code: an exact, case-sensitive match of the whole
// code ("m/d/yy" and "m/d/yyyy" are id 14 too; id 44 only without semicolons).
std::optional<std::uint32_t> builtin_num_fmt_id(std::string_view code);

}  // namespace pelkxl_writer::model::format::number_formats
