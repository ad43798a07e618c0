// Address grammar: unescaping, segments, selector matching and resolution.
#include "base/ascii.hpp"
#include "base/numtext.hpp"
#include "base/utf8.hpp"
#include "model_data.hpp"

namespace pelkrender_agent::model {

using detail::kNone;

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool name_equal(std::string_view name, std::string_view key, bool ci) { return ci ? base::ascii::equals_ignore_case(name, key) : name == key; }

// No-break spaces (U+00A0) replaced by ordinary spaces.
std::string nbsp_to_space(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\xC2' && i + 1 < s.size() && s[i + 1] == '\xA0') {
            out.push_back(' ');
            ++i;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

}  // namespace

std::string unescape_name(std::string_view escaped) {
    std::string bytes;
    bytes.reserve(escaped.size());
    for (std::size_t i = 0; i < escaped.size();) {
        if (escaped[i] == '%' && i + 2 < escaped.size() && hex_digit(escaped[i + 1]) >= 0 &&
            hex_digit(escaped[i + 2]) >= 0) {
            bytes.push_back(static_cast<char>(hex_digit(escaped[i + 1]) * 16 + hex_digit(escaped[i + 2])));
            i += 3;
        } else {
            bytes.push_back(escaped[i]);
            ++i;
        }
    }
    if (base::utf8::valid(bytes)) return bytes;
    return base::utf8::lossy(bytes);
}

std::vector<Segment> segments(std::string_view address) {
    std::vector<Segment> out;
    constexpr std::string_view kSpan = "/span:";
    std::size_t at = address.find(kSpan);
    std::string_view head = at == std::string_view::npos ? address : address.substr(0, at);
    std::size_t start = 0;
    for (;;) {
        std::size_t slash = head.find('/', start);
        std::string_view piece = head.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        std::size_t colon = piece.find(':');
        if (colon == std::string_view::npos)
            out.push_back({std::string(piece), {}});
        else
            out.push_back({std::string(piece.substr(0, colon)), std::string(piece.substr(colon + 1))});
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    if (at != std::string_view::npos) out.push_back({"span", std::string(address.substr(at + kSpan.size()))});
    return out;
}

bool NodeRef::matches(std::string_view s) const {
    if (!s.empty() && s[0] == '~') {
        std::string_view rest = s.substr(1);
        return rest.substr(0, rest.find('.')) == fp();
    }
    if (!s.empty() && s[0] == '@') {
        auto n = base::numtext::parse_u64(s.substr(1), {.allow_plus = true});
        return n && *n == pos();
    }
    if (!s.empty() && s[0] == '#') {
        auto id = id_key();
        return id && *id == s.substr(1);
    }
    auto name = name_key();
    if (!name) return false;
    return name_equal(unescape_name(s), *name, name_ci());
}

std::vector<std::size_t> Model::named(std::span<const std::size_t> candidates, std::string_view s) const {
    if (s.empty()) return {candidates.begin(), candidates.end()};
    std::vector<std::size_t> out;
    if (s[0] == '#' || s[0] == '@' || s[0] == '~') {
        for (auto c : candidates)
            if (node(c).matches(s)) out.push_back(c);
        return out;
    }
    const std::string name = unescape_name(s);
    for (auto c : candidates) {
        auto key = d_->opt(c, detail::kNameKey);
        if (key && name_equal(name, *key, d_->recs[c].mask & detail::kNameCi)) out.push_back(c);
    }
    if (!out.empty()) return out;
    const std::string spaced = nbsp_to_space(name);
    for (auto c : candidates) {
        auto key = d_->opt(c, detail::kNameKey);
        if (key && name_equal(spaced, nbsp_to_space(*key), d_->recs[c].mask & detail::kNameCi)) out.push_back(c);
    }
    return out;
}

std::expected<Target, AddressError> Model::resolve(std::string_view address, const ResolveFallback& fallback) const {
    auto fail = [&](base::StaticText code) { return std::unexpected(AddressError{std::string(address), code}); };
    const std::vector<Segment> segs = segments(address);
    if (segs.empty()) return fail("address-unresolved");
    const auto& recs = d_->recs;
    std::optional<std::size_t> cur;
    std::vector<std::size_t> candidates;
    for (std::size_t k = 0; k < segs.size(); ++k) {
        const Segment& seg = segs[k];
        candidates.clear();
        const std::uint32_t want_parent = cur ? static_cast<std::uint32_t>(*cur) : kNone;
        const int word = d_->word_index(seg.kind);
        if (word >= 0) {
            for (std::size_t i = cur ? *cur + 1 : 0; i < recs.size(); ++i)
                if (recs[i].parent == want_parent && recs[i].seg == word) candidates.push_back(i);
        }
        std::vector<std::size_t> matches = named(candidates, seg.selector);
        std::optional<std::size_t> chosen;
        bool ambiguous = false;
        if (!seg.selector.empty() && seg.selector[0] == '~') {
            std::uint64_t n = 1;
            std::string_view sel = seg.selector;
            std::size_t dot = sel.find('.');
            if (dot != std::string_view::npos) {
                auto v = base::numtext::parse_u64(sel.substr(dot + 1), {.allow_plus = true});
                if (v)
                    n = *v;
                else if (v.error() == base::numtext::NumError::PosOverflow)
                    n = 0;  // too large for any match: none is chosen
            }
            if (n >= 1 && n - 1 < matches.size()) chosen = matches[n - 1];
        } else if (matches.size() == 1) {
            chosen = matches[0];
        } else if (matches.size() > 1) {
            ambiguous = true;
        }
        if (ambiguous) return fail("address-ambiguous");
        if (!chosen) {
            std::optional<std::string> derived;
            if (fallback) derived = fallback(*this, cur, seg, std::span<const Segment>(segs).subspan(k + 1));
            if (derived) return Target{Derived{std::move(*derived)}};
            return fail("address-unresolved");
        }
        cur = chosen;
    }
    return Target{AtNode{*cur}};
}

}  // namespace pelkrender_agent::model
