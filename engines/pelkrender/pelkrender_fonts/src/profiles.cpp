#include "pelkrender_fonts/profiles.hpp"

#include <array>
#include <charconv>

#include "base/utf8.hpp"
#include "fatal.hpp"
#include "text_chars.hpp"
#include "office_tables.hpp"

namespace pelkrender_fonts::profiles {

namespace {

using detail::decode;
using detail::Decoded;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

template <typename Fn>
std::expected<void, std::string_view> each_token(std::string_view text, Fn&& fn) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && is_space(text[pos])) ++pos;
        const std::size_t start = pos;
        while (pos < text.size() && !is_space(text[pos])) ++pos;
        if (pos > start)
            if (auto r = fn(text.substr(start, pos - start)); !r) return r;
    }
    return {};
}

std::optional<std::uint32_t> hex(std::string_view s, std::size_t max_digits) {
    if (s.empty() || s.size() > max_digits) return std::nullopt;
    std::uint32_t v = 0;
    for (char c : s) {
        unsigned d;
        if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
        else return std::nullopt;
        v = v * 16 + d;
    }
    return v;
}

// Optional sign, then decimal digits only.
std::optional<std::int32_t> decimal(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    std::int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
        if (v > 0x80000000LL) return std::nullopt;
    }
    if (negative) v = -v;
    if (v > INT32_MAX || v < INT32_MIN) return std::nullopt;
    return static_cast<std::int32_t>(v);
}

}  // namespace

bool ContextProfile::is_consonant(char32_t c) const {
    for (const auto& r : consonants)
        if (r[1] != 0 && c >= r[0] && c <= r[1]) return true;
    return false;
}

std::expected<void, std::string_view> parse_advances(std::string_view text, AdvanceMap& out) {
    return each_token(text, [&](std::string_view token) -> std::expected<void, std::string_view> {
        const std::size_t eq = token.find('=');
        if (eq == std::string_view::npos) return std::unexpected("profile advance entry");
        const auto value = decimal(token.substr(eq + 1));
        if (!value) return std::unexpected("profile advance value");
        const std::string_view range = token.substr(0, eq);
        const std::size_t dash = range.find('-');
        const auto first = hex(range.substr(0, dash), 8);
        const auto last = dash == std::string_view::npos ? first : hex(range.substr(dash + 1), 8);
        if (!first || !last) return std::unexpected("profile code point");
        for (std::uint64_t c = *first; c <= *last; ++c) {
            if (c >= 0xD800 && c <= 0xDFFF) continue;
            out[static_cast<char32_t>(c)] = *value;
        }
        return {};
    });
}

std::expected<void, std::string_view> parse_kerning(std::string_view text, KerningMap& out) {
    return each_token(text, [&](std::string_view token) -> std::expected<void, std::string_view> {
        const std::size_t eq = token.find('=');
        if (eq == std::string_view::npos) return std::unexpected("profile kerning row");
        const auto left = hex(token.substr(0, eq), 2);
        if (!left) return std::unexpected("profile kerning code");
        std::string_view items = token.substr(eq + 1);
        for (;;) {
            const std::size_t comma = items.find(',');
            const std::string_view item = items.substr(0, comma);
            const auto right = hex(item.substr(0, std::min<std::size_t>(2, item.size())), 2);
            if (!right || item.size() < 2) return std::unexpected("profile kerning code");
            const auto value = decimal(item.substr(2));
            if (!value) return std::unexpected("profile kerning value");
            out[*left * 256 + *right] = *value;
            if (comma == std::string_view::npos) break;
            items.remove_prefix(comma + 1);
        }
        return {};
    });
}

std::expected<void, std::string_view> parse_contexts(std::string_view text, ContextMap& out, std::size_t& longest_key) {
    std::u32string previous;
    return each_token(text, [&](std::string_view token) -> std::expected<void, std::string_view> {
        const std::size_t sign = token.find_last_of("+-");
        if (sign == std::string_view::npos) return std::unexpected("profile context correction");
        const auto value = decimal(token.substr(sign));
        if (!value) return std::unexpected("profile context correction");
        if (token[0] < '0' || token[0] > '9') return std::unexpected("profile context prefix");
        const auto keep = static_cast<std::size_t>(token[0] - '0');
        if (keep > previous.size()) return std::unexpected("profile context prefix");
        std::u32string key = previous.substr(0, keep);
        const std::string_view added = token.substr(1, sign - 1);
        std::size_t pos = 0;
        while (pos < added.size()) {
            auto c = base::utf8::next(added, pos);
            if (!c) return std::unexpected("profile context prefix");
            key.push_back(*c);
        }
        longest_key = std::max(longest_key, key.size());
        out[key] = *value;
        previous = std::move(key);
        return {};
    });
}

OfficeAdvances apply_simple(const SimpleProfile& profile, std::string_view text, bool kerning) {
    const Decoded d = decode(text);
    OfficeAdvances out;
    out.reserve(d.chars.size());
    for (std::size_t i = 0; i < d.chars.size(); ++i) {
        const char32_t c = d.chars[i];
        std::int32_t k = 0;
        if (kerning && !profile.kerning.empty() && i + 1 < d.chars.size() && c < 256 && d.chars[i + 1] < 256) {
            auto it = profile.kerning.find(static_cast<std::uint32_t>(c) * 256 + d.chars[i + 1]);
            if (it != profile.kerning.end()) k = it->second;
        }
        std::optional<double> advance;
        if (auto it = profile.advances.find(c); it != profile.advances.end())
            advance = static_cast<double>(static_cast<std::int64_t>(it->second) + k) / 2048.0;
        out.push_back({d.offsets[i], d.offsets[i + 1], advance});
    }
    return out;
}

OfficeAdvances apply_context(const ContextProfile& profile, std::string_view text) {
    const Decoded d = decode(text);
    const std::size_t n = d.chars.size();
    OfficeAdvances out;
    std::size_t pos = 0;
    while (pos < n) {
        const std::size_t limit = std::min(n - pos, profile.longest_key);
        std::size_t g = 1;
        std::int64_t w = 0;
        if (!profile.contexts.empty()) {
            for (std::size_t len = limit; len >= 2; --len) {
                auto it = profile.contexts.find(std::u32string(d.chars.begin() + static_cast<std::ptrdiff_t>(pos),
                                                               d.chars.begin() + static_cast<std::ptrdiff_t>(pos + len)));
                if (it != profile.contexts.end()) {
                    g = len;
                    w = it->second;
                    break;
                }
            }
        }
        std::optional<std::int64_t> total;
        if (!profile.advances.empty()) {
            total = w;
            for (std::size_t i = pos; i < pos + g; ++i) {
                auto it = profile.advances.find(d.chars[i]);
                if (it == profile.advances.end()) {
                    total.reset();
                    break;
                }
                *total += it->second;
            }
        }
        std::size_t end = pos + g;
        if (g >= 2 && profile.is_consonant(d.chars[end - 1]) && end < n && d.chars[end] == profile.virama) {
            --end;
            if (total) *total -= profile.advances.at(d.chars[end]);
        }
        std::optional<double> advance;
        if (total) advance = static_cast<double>(*total) / 2048.0;
        out.push_back({d.offsets[pos], d.offsets[end], advance});
        pos = end;
    }
    return out;
}

namespace {

using office_families::tables::ContextProfileTexts;
using office_families::tables::SimpleProfileTexts;

SimpleProfile build_simple(const SimpleProfileTexts& texts) {
    SimpleProfile p;
    if (auto r = parse_advances(texts.advances, p.advances); !r) detail::fatal(r.error());
    if (auto r = parse_kerning(texts.kerning, p.kerning); !r) detail::fatal(r.error());
    return p;
}

ContextProfile build_context(const ContextProfileTexts& texts, char32_t virama,
                             std::array<std::array<char32_t, 2>, 2> consonants) {
    ContextProfile p;
    p.virama = virama;
    for (std::size_t i = 0; i < 2; ++i) {
        p.consonants[i][0] = consonants[i][0];
        p.consonants[i][1] = consonants[i][1];
    }
    if (auto r = parse_advances(texts.advances, p.advances); !r) detail::fatal(r.error());
    if (auto r = parse_contexts(texts.contexts, p.contexts, p.longest_key); !r) detail::fatal(r.error());
    if (auto r = parse_contexts(texts.extra_contexts, p.contexts, p.longest_key); !r) detail::fatal(r.error());
    return p;
}

enum class Family { Sarabun, Caladea, Libertinus, Cjk, Devanagari, Malayalam };

struct FileEntry {
    std::string_view file;
    Family family;
    std::size_t style;
};

constexpr std::array<FileEntry, 16> kFiles{{
    {"Sarabun-Regular.ttf", Family::Sarabun, 0},
    {"Sarabun-Bold.ttf", Family::Sarabun, 1},
    {"Sarabun-Italic.ttf", Family::Sarabun, 2},
    {"Sarabun-BoldItalic.ttf", Family::Sarabun, 3},
    {"Caladea-Regular.ttf", Family::Caladea, 0},
    {"Caladea-Bold.ttf", Family::Caladea, 1},
    {"Caladea-Italic.ttf", Family::Caladea, 2},
    {"Caladea-BoldItalic.ttf", Family::Caladea, 3},
    {"LibertinusSerif-Regular.ttf", Family::Libertinus, 0},
    {"LibertinusSerif-Bold.ttf", Family::Libertinus, 1},
    {"NotoSerifCJKjp-Subset-Regular.otf.br", Family::Cjk, 0},
    {"NotoSerifCJKjp-Subset-Bold.otf.br", Family::Cjk, 1},
    {"NotoSansDevanagari-Regular.ttf", Family::Devanagari, 0},
    {"NotoSansDevanagari-Bold.ttf", Family::Devanagari, 1},
    {"NotoSansMalayalam-Regular.ttf", Family::Malayalam, 0},
    {"NotoSansMalayalam-Bold.ttf", Family::Malayalam, 1},
}};

const SimpleProfile& simple(Family f, std::size_t style) {
    using office_families::tables::simple_profile_texts;
    static const std::array<SimpleProfile, 4> sarabun = [] {
        std::array<SimpleProfile, 4> s;
        for (std::size_t i = 0; i < 4; ++i) s[i] = build_simple(simple_profile_texts("sarabun", i));
        return s;
    }();
    static const std::array<SimpleProfile, 4> caladea = [] {
        std::array<SimpleProfile, 4> s;
        for (std::size_t i = 0; i < 4; ++i) s[i] = build_simple(simple_profile_texts("caladea", i));
        return s;
    }();
    static const std::array<SimpleProfile, 2> libertinus = [] {
        std::array<SimpleProfile, 2> s;
        for (std::size_t i = 0; i < 2; ++i) s[i] = build_simple(simple_profile_texts("libertinus", i));
        return s;
    }();
    static const std::array<SimpleProfile, 2> cjk = [] {
        std::array<SimpleProfile, 2> s;
        for (std::size_t i = 0; i < 2; ++i) s[i] = build_simple(simple_profile_texts("cjk", i));
        return s;
    }();
    switch (f) {
        case Family::Sarabun: return sarabun[style];
        case Family::Caladea: return caladea[style];
        case Family::Libertinus: return libertinus[style];
        default: return cjk[style];
    }
}

const ContextProfile& context(Family f, std::size_t style) {
    using office_families::tables::context_profile_texts;
    static const std::array<ContextProfile, 2> devanagari = [] {
        std::array<ContextProfile, 2> s;
        for (std::size_t i = 0; i < 2; ++i)
            s[i] = build_context(context_profile_texts("devanagari", i), 0x094D, {{{0x0915, 0x0939}, {0x0958, 0x095F}}});
        return s;
    }();
    static const std::array<ContextProfile, 2> malayalam = [] {
        std::array<ContextProfile, 2> s;
        for (std::size_t i = 0; i < 2; ++i)
            s[i] = build_context(context_profile_texts("malayalam", i), 0x0D4D, {{{0x0D15, 0x0D3A}, {0, 0}}});
        return s;
    }();
    return f == Family::Devanagari ? devanagari[style] : malayalam[style];
}

bool requested_is(std::optional<std::string_view> requested, std::string_view want) {
    return requested && detail::ascii_iequal(base::utf8::trim_white_space(*requested), want);
}

bool has_hangul(std::string_view text) {
    bool found = false;
    detail::each_char(text, [&](char32_t h, std::size_t, std::size_t) {
        found = found || (h >= 0x1100 && h <= 0x11FF) || (h >= 0x3130 && h <= 0x318F) ||
                (h >= 0xA960 && h <= 0xA97F) || (h >= 0xAC00 && h <= 0xD7A3) || (h >= 0xD7B0 && h <= 0xD7FF);
    });
    return found;
}

}  // namespace

std::optional<OfficeAdvances> builtin_profile_advances(std::string_view face_file,
                                                       std::optional<std::string_view> requested,
                                                       std::string_view text, bool kerning) {
    const FileEntry* entry = nullptr;
    for (const FileEntry& e : kFiles)
        if (e.file == face_file) entry = &e;
    if (!entry) return std::nullopt;
    switch (entry->family) {
        case Family::Sarabun: return apply_simple(simple(entry->family, entry->style), text, kerning);
        case Family::Caladea:
            if (!requested_is(requested, "cambria")) return std::nullopt;
            return apply_simple(simple(entry->family, entry->style), text, kerning);
        case Family::Libertinus:
            if (!requested_is(requested, "times new roman")) return std::nullopt;
            return apply_simple(simple(entry->family, entry->style), text, false);
        case Family::Cjk:
            if (!has_hangul(text)) return std::nullopt;
            return apply_simple(simple(entry->family, entry->style), text, false);
        case Family::Devanagari: return apply_context(context(entry->family, entry->style), text);
        case Family::Malayalam:
            if (!requested) return std::nullopt;
            return apply_context(context(entry->family, entry->style), text);
    }
    return std::nullopt;
}

}  // namespace pelkrender_fonts::profiles
