#pragma once
// Metric profiles: Office advances of faces without an Office family record,
// kept as compact texts and parsed into maps on first use.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pelkrender_fonts::profiles {

// One entry per character, or per cluster for the context profiles; the
// entries tile the text. Advances are in ems.
struct OfficeAdvance {
    std::size_t start = 0;
    std::size_t end = 0;
    std::optional<double> advance;
    bool operator==(const OfficeAdvance&) const = default;
};
using OfficeAdvances = std::vector<OfficeAdvance>;

using AdvanceMap = std::unordered_map<char32_t, std::int32_t>;
// Key: left code * 256 + right code.
using KerningMap = std::unordered_map<std::uint32_t, std::int32_t>;
using ContextMap = std::unordered_map<std::u32string, std::int32_t>;

struct SimpleProfile {
    AdvanceMap advances;
    KerningMap kerning;
};

struct ContextProfile {
    AdvanceMap advances;
    ContextMap contexts;
    std::size_t longest_key = 1;
    char32_t virama = 0;
    char32_t consonants[2][2] = {{0, 0}, {0, 0}};  // inclusive ranges; an empty one is {0, 0}

    bool is_consonant(char32_t c) const;
};

// Parsers of the three text formats; the error is the failing token part
// ("profile advance entry", "profile code point", ...). They add to the map.
std::expected<void, std::string_view> parse_advances(std::string_view text, AdvanceMap& out);
std::expected<void, std::string_view> parse_kerning(std::string_view text, KerningMap& out);
std::expected<void, std::string_view> parse_contexts(std::string_view text, ContextMap& out, std::size_t& longest_key);

OfficeAdvances apply_simple(const SimpleProfile& profile, std::string_view text, bool kerning);
OfficeAdvances apply_context(const ContextProfile& profile, std::string_view text);

// The built-in profile of a face file with the requested family (absent when
// none is given), under the conditions each profile has; none otherwise.
std::optional<OfficeAdvances> builtin_profile_advances(std::string_view face_file,
                                                       std::optional<std::string_view> requested,
                                                       std::string_view text, bool kerning);

}  // namespace pelkrender_fonts::profiles
