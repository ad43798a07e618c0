#include "pelkrender_agent/xml.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <unordered_map>

#ifdef __linux__
#include <sys/mman.h>
#endif

#include "base/xml_pull.hpp"
#include "base/utf8.hpp"
#include "xml_scan.hpp"

namespace pelkrender_agent::xml {

namespace detail {

std::string malformed(std::string_view part, std::string_view detail) {
    return fmt::format("{}: malformed XML ({})", part, detail);
}

namespace {

bool starts_at(std::string_view s, std::size_t pos, std::string_view what) {
    return s.size() - pos >= what.size() && std::memcmp(s.data() + pos, what.data(), what.size()) == 0;
}

// First '>' at or after `from` outside a quoted stretch.
std::size_t tag_close(std::string_view s, std::size_t from) {
    const char* p = s.data();
    const std::size_t n = s.size();
    std::size_t i = from;
    while (i < n) {
        const char c = p[i];
        if (c == '>') return i;
        if (c == '"' || c == '\'') {
            const std::size_t q = find_byte(s, i + 1, c);
            if (q == std::string_view::npos) return std::string_view::npos;
            i = q + 1;
            continue;
        }
        ++i;
    }
    return std::string_view::npos;
}

RawToken start_tag(std::string_view s, std::size_t pos) {
    const std::size_t e = tag_close(s, pos + 1);
    if (e == std::string_view::npos) return {Skipped{}, 0, "unterminated start tag"};
    const bool self_closing = s[e - 1] == '/' && e - 1 > pos;
    std::string_view body = s.substr(pos + 1, e - pos - 1 - (self_closing ? 1 : 0));
    std::size_t name_end = 0;
    while (name_end < body.size()) {
        const char c = body[name_end];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r') break;
        ++name_end;
    }
    return {StartTag{body.substr(0, name_end), body.substr(name_end), self_closing}, e + 1};
}

}  // namespace

RawToken scan(std::string_view s, std::size_t pos) {
    if (s[pos] != '<') {
        std::size_t e = find_byte(s, pos, '<');
        if (e == std::string_view::npos) e = s.size();
        return {TextRun{s.substr(pos, e - pos)}, e};
    }
    auto skip_to = [&](std::size_t from, std::string_view closer, const char* error) -> RawToken {
        const std::size_t e = s.find(closer, from);
        if (e == std::string_view::npos) return {Skipped{}, 0, error};
        return {Skipped{}, e + closer.size()};
    };
    const char next = pos + 1 < s.size() ? s[pos + 1] : '\0';
    if (next == '?') return skip_to(pos + 2, "?>", "unterminated PI");
    if (next != '!' && next != '/') return start_tag(s, pos);
    if (starts_at(s, pos, "<!--")) return skip_to(pos + 4, "-->", "unterminated comment");
    if (starts_at(s, pos, "<![CDATA[")) {
        const std::size_t from = pos + 9;
        const std::size_t e = s.find("]]>", from);
        if (e == std::string_view::npos) return {Skipped{}, 0, "unterminated CDATA"};
        return {CData{s.substr(from, e - from)}, e + 3};
    }
    if (starts_at(s, pos, "<!")) return skip_to(pos + 2, ">", "unterminated declaration");
    if (starts_at(s, pos, "</")) {
        const std::size_t e = find_byte(s, pos + 2, '>');
        if (e == std::string_view::npos) return {Skipped{}, 0, "unterminated end tag"};
        return {EndTag{trim(s.substr(pos + 2, e - pos - 2))}, e + 1};
    }
    return start_tag(s, pos);
}

}  // namespace detail

using namespace detail;

std::expected<Scanned, EngineError> next_token(std::string_view text, std::size_t pos, std::string_view part) {
    if (pos >= text.size()) {
        return std::unexpected(
            EngineError::internal(fmt::format("{}: no token at offset {} of {} bytes", part, pos, text.size())));
    }
    RawToken t = scan(text, pos);
    if (t.error) return std::unexpected(EngineError::invalid_input(malformed(part, t.error)));
    return Scanned{t.token, t.end};
}

// ---- decoding and escaping ----

namespace {

// Rust-style unsigned parse: optional single '+', then one or more digits; must fit u32.
std::optional<std::uint32_t> parse_u32(std::string_view s, int radix) {
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (radix == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (radix == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return std::nullopt;
        v = v * static_cast<unsigned>(radix) + static_cast<unsigned>(d);
        if (v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    return static_cast<std::uint32_t>(v);
}

// Appends the decoding of one reference body (between '&' and ';'); false when it is not one.
bool decode_ref(std::string_view ref, std::string& out) {
    if (ref == "lt") out += '<';
    else if (ref == "gt") out += '>';
    else if (ref == "amp") out += '&';
    else if (ref == "quot") out += '"';
    else if (ref == "apos") out += '\'';
    else if (!ref.empty() && ref[0] == '#') {
        std::optional<std::uint32_t> cp;
        if (ref.size() > 1 && ref[1] == 'x') cp = parse_u32(ref.substr(2), 16);
        else cp = parse_u32(ref.substr(1), 10);
        if (!cp || *cp > 0x10FFFF || (*cp >= 0xD800 && *cp <= 0xDFFF)) return false;
        base::utf8::append(out, static_cast<char32_t>(*cp));
    } else {
        return false;
    }
    return true;
}

void decode_into(std::string_view s, std::string& out) {
    std::size_t i = 0;
    for (;;) {
        const std::size_t amp = find_byte(s, i, '&');
        if (amp == std::string_view::npos) {
            out.append(s.substr(i));
            return;
        }
        out.append(s.substr(i, amp - i));
        const std::size_t semi = find_byte(s, amp + 1, ';');
        if (semi == std::string_view::npos) {
            out.append(s.substr(amp));
            return;
        }
        if (!decode_ref(s.substr(amp + 1, semi - amp - 1), out)) out.append(s.substr(amp, semi + 1 - amp));
        i = semi + 1;
    }
}

// Line ends normalised, then decoded, appended to `out`.
void append_text(std::string_view run, std::string& out, bool decode_refs) {
    const bool has_cr = find_byte(run, 0, '\r') != std::string_view::npos;
    if (!has_cr) {
        if (!decode_refs || find_byte(run, 0, '&') == std::string_view::npos) out.append(run);
        else decode_into(run, out);
        return;
    }
    std::string norm;
    norm.reserve(run.size());
    for (std::size_t i = 0; i < run.size(); ++i) {
        if (run[i] == '\r') {
            norm += '\n';
            if (i + 1 < run.size() && run[i + 1] == '\n') ++i;
        } else {
            norm += run[i];
        }
    }
    if (decode_refs) decode_into(norm, out);
    else out.append(norm);
}

}  // namespace

std::string decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    decode_into(text, out);
    return out;
}

std::string escape(std::string_view text) { return base::xml_pull::escape(text, false); }

// ---- elements and documents ----

std::optional<std::string_view> Element::attr(std::string_view n) const {
    for (const auto& [k, v] : attrs) {
        if (k == n) return std::string_view(v);
    }
    return std::nullopt;
}

std::string_view Element::local() const {
    const std::size_t c = name.rfind(':');
    return c == std::string::npos ? std::string_view(name) : std::string_view(name).substr(c + 1);
}

std::vector<std::size_t> Doc::descendants(std::size_t element, std::string_view name) const {
    std::vector<std::size_t> out;
    const std::size_t stop = elements[element].end;
    for (std::size_t i = element + 1; i < elements.size() && elements[i].start < stop; ++i) {
        if (elements[i].name == name) out.push_back(i);
    }
    return out;
}

std::vector<std::size_t> Doc::children_named(std::size_t element, std::string_view name) const {
    std::vector<std::size_t> out;
    for (std::size_t c : elements[element].children) {
        if (elements[c].name == name) out.push_back(c);
    }
    return out;
}

std::optional<std::size_t> Doc::child(std::size_t element, std::string_view name) const {
    for (std::size_t c : elements[element].children) {
        if (elements[c].name == name) return c;
    }
    return std::nullopt;
}

std::optional<std::size_t> Doc::first(std::string_view name) const {
    if (elements.empty()) return std::nullopt;
    if (elements[0].name == name) return 0;
    const std::size_t stop = elements[0].end;
    for (std::size_t i = 1; i < elements.size() && elements[i].start < stop; ++i) {
        if (elements[i].name == name) return i;
    }
    return std::nullopt;
}

std::string Doc::text_of(std::size_t element, std::string_view name) const {
    std::string out;
    const std::size_t stop = elements[element].end;
    for (std::size_t i = element + 1; i < elements.size() && elements[i].start < stop; ++i) {
        if (elements[i].name == name) out += elements[i].text;
    }
    return out;
}

namespace {

// A large element array is filled front to back right away: huge pages spare
// most of its page faults.
void advise_huge_pages(const void* data, std::size_t bytes) {
#ifdef __linux__
    constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
    if (bytes < 16 * kHuge) return;
    const auto from = (reinterpret_cast<std::uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
    const auto to = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kHuge - 1);
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

}  // namespace

std::expected<Doc, EngineError> parse(std::string_view s, std::string_view part) {
    auto fail = [&](std::string_view detail) {
        return std::unexpected(EngineError::invalid_input(malformed(part, detail)));
    };
    if (!base::utf8::valid(s)) return fail("not UTF-8");
    Doc doc;
    // Every start tag is a '<' not followed by '/': reserving for them up front
    // spares reallocating a large element array. An element takes at least
    // four bytes ("<a/>"), which bounds the count when markup hides in
    // comments or CDATA.
    std::size_t opens = 0;
    for (std::size_t i = find_byte(s, 0, '<'); i != std::string_view::npos; i = find_byte(s, i + 1, '<')) {
        if (i + 1 == s.size() || s[i + 1] != '/') ++opens;
    }
    doc.elements.reserve(std::min(opens, s.size() / 4 + 1));
    advise_huge_pages(doc.elements.data(), doc.elements.capacity() * sizeof(Element));
    // Open elements, each with where its children begin in `pending`; a
    // closing element takes its children from there in one allocation.
    struct Open {
        std::size_t index;
        std::size_t mark;
    };
    std::vector<Open> stack;
    std::vector<std::size_t> pending;
    std::size_t pos = 0;
    while (pos < s.size()) {
        RawToken t = scan(s, pos);
        if (t.error) return fail(t.error);
        if (auto* run = std::get_if<TextRun>(&t.token)) {
            if (!stack.empty()) append_text(run->text, doc.elements[stack.back().index].text, true);
        } else if (auto* cd = std::get_if<CData>(&t.token)) {
            if (!stack.empty()) append_text(cd->content, doc.elements[stack.back().index].text, false);
        } else if (auto* st = std::get_if<StartTag>(&t.token)) {
            const std::size_t index = doc.elements.size();
            Element& el = doc.elements.emplace_back();
            el.name = st->name;
            if (const auto eqs = std::count(st->attrs.begin(), st->attrs.end(), '='); eqs > 0) {
                el.attrs.reserve(static_cast<std::size_t>(eqs));
            }
            const char* err = scan_attributes(st->attrs, [&](std::string_view n, std::string_view v) {
                auto& [name, value] = el.attrs.emplace_back(std::string(n), std::string());
                (void)name;
                if (find_byte(v, 0, '&') == std::string_view::npos) value.assign(v);
                else decode_into(v, value);
            });
            if (err) return fail(err);
            if (!stack.empty()) {
                el.parent = stack.back().index;
                pending.push_back(index);
            }
            el.start = pos;
            el.open_end = el.close_start = el.end = t.end;
            if (!st->self_closing) stack.push_back(Open{index, pending.size()});
        } else if (auto* et = std::get_if<EndTag>(&t.token)) {
            if (stack.empty()) return fail("stray end tag");
            const Open open = stack.back();
            stack.pop_back();
            Element& el = doc.elements[open.index];
            if (el.name != et->name) return fail("mismatched end tag");
            el.close_start = pos;
            el.end = t.end;
            el.children.assign(pending.begin() + static_cast<std::ptrdiff_t>(open.mark), pending.end());
            pending.resize(open.mark);
        }
        pos = t.end;
    }
    if (!stack.empty() || doc.elements.empty()) return fail("unclosed element");
    return doc;
}

// ---- per-thread cache ----

namespace {

constexpr std::size_t kMaxCachedName = 1024;
constexpr std::size_t kMaxCachedPart = 65536;
constexpr std::size_t kMaxCacheEntries = 128;
constexpr std::size_t kMaxCacheBytes = 262144;

struct CacheEntry {
    std::string bytes;
    SharedDoc doc;
};

struct ParseCache {
    std::unordered_map<std::string, CacheEntry> entries;
    std::size_t total = 0;
};

thread_local ParseCache tl_cache;

}  // namespace

std::expected<SharedDoc, EngineError> parse_shared(std::string_view text, std::string_view part) {
    if (part.size() > kMaxCachedName || text.size() > kMaxCachedPart) {
        auto doc = parse(text, part);
        if (!doc) return std::unexpected(std::move(doc.error()));
        return std::make_shared<const Doc>(std::move(*doc));
    }
    ParseCache& cache = tl_cache;
    const std::string key(part);
    if (auto it = cache.entries.find(key); it != cache.entries.end() && it->second.bytes == text) {
        return it->second.doc;
    }
    auto doc = parse(text, part);
    if (!doc) return std::unexpected(std::move(doc.error()));
    SharedDoc shared = std::make_shared<const Doc>(std::move(*doc));
    if (auto it = cache.entries.find(key); it != cache.entries.end()) {
        cache.total -= it->second.bytes.size();
        cache.entries.erase(it);
    }
    if (cache.entries.size() >= kMaxCacheEntries ||
        (!cache.entries.empty() && cache.total + text.size() > kMaxCacheBytes) || cache.entries.empty()) {
        cache.entries.clear();
        cache.total = 0;
    }
    cache.entries.emplace(key, CacheEntry{std::string(text), shared});
    cache.total += text.size();
    return shared;
}

// ---- splicing ----

namespace {

EngineError outside(const Edit& e, std::size_t len) {
    return EngineError::internal(
        fmt::format("splice edit [{}, {}) does not lie within the {}-byte text", e.start, e.end, len));
}

EngineError too_long() { return EngineError::internal("spliced XML exceeds addressable memory"); }

bool add_overflows(std::size_t a, std::size_t b, std::size_t& out) { return __builtin_add_overflow(a, b, &out); }

// Applies the edits one at a time, largest start first, each against the current buffer.
std::expected<base::Bytes, EngineError> splice_each(base::ByteView text, std::vector<Edit>& edits) {
    std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.start > b.start; });
    base::Bytes buf(text.begin(), text.end());
    for (const Edit& e : edits) {
        if (e.start > e.end || e.end > buf.size()) return std::unexpected(outside(e, buf.size()));
        std::size_t grown;
        if (add_overflows(buf.size() - (e.end - e.start), e.replacement.size(), grown) ||
            grown > buf.max_size()) {
            return std::unexpected(too_long());
        }
        const std::size_t removed = e.end - e.start;
        const std::size_t common = std::min(removed, e.replacement.size());
        std::copy_n(e.replacement.begin(), common, buf.begin() + static_cast<std::ptrdiff_t>(e.start));
        const auto at = buf.begin() + static_cast<std::ptrdiff_t>(e.start + common);
        if (removed > common) {
            buf.erase(at, at + static_cast<std::ptrdiff_t>(removed - common));
        } else {
            buf.insert(at, e.replacement.begin() + static_cast<std::ptrdiff_t>(common), e.replacement.end());
        }
    }
    return buf;
}

}  // namespace

std::expected<base::Bytes, EngineError> splice(base::ByteView text, std::vector<Edit> edits) {
    if (edits.empty()) return base::Bytes(text.begin(), text.end());
    const std::size_t len = text.size();
    // Order by start, keeping list order within a start, and check the single-pass form.
    std::vector<std::size_t> order(edits.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return edits[a].start < edits[b].start; });
    bool well_formed = true;
    std::size_t prev_end = 0;
    std::size_t removed = 0;
    std::size_t added = 0;
    for (std::size_t k = 0; k < order.size() && well_formed;) {
        const Edit& head = edits[order[k]];
        if (head.start > head.end || head.end > len || head.start < prev_end) {
            well_formed = false;
            break;
        }
        removed += head.end - head.start;
        if (add_overflows(added, head.replacement.size(), added)) return std::unexpected(too_long());
        std::size_t j = k + 1;
        for (; j < order.size() && edits[order[j]].start == head.start; ++j) {
            const Edit& e = edits[order[j]];
            if (e.end != e.start) {
                well_formed = false;
                break;
            }
            if (add_overflows(added, e.replacement.size(), added)) return std::unexpected(too_long());
        }
        prev_end = head.end;
        k = j;
    }
    if (!well_formed) return splice_each(text, edits);

    std::size_t out_len;
    if (add_overflows(len - removed, added, out_len)) return std::unexpected(too_long());
    base::Bytes out;
    out.reserve(out_len);
    std::size_t copied = 0;
    for (std::size_t k = 0; k < order.size();) {
        const std::size_t start = edits[order[k]].start;
        std::size_t j = k;
        while (j < order.size() && edits[order[j]].start == start) ++j;
        out.insert(out.end(), text.begin() + static_cast<std::ptrdiff_t>(copied),
                   text.begin() + static_cast<std::ptrdiff_t>(start));
        for (std::size_t g = j; g > k; --g) {
            const base::Bytes& r = edits[order[g - 1]].replacement;
            out.insert(out.end(), r.begin(), r.end());
        }
        copied = edits[order[k]].end;
        k = j;
    }
    out.insert(out.end(), text.begin() + static_cast<std::ptrdiff_t>(copied), text.end());
    return out;
}

}  // namespace pelkrender_agent::xml
