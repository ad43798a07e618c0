#include "pelkrender_agent/xml.hpp"

#include <fmt/format.h>

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <unordered_map>

#ifdef __linux__
#include <sys/mman.h>
#endif

#include "base/numtext.hpp"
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

// Appends the decoding of one reference body (between '&' and ';'); false when it is not one.
bool decode_ref(std::string_view ref, std::string& out) {
    if (ref == "lt") out += '<';
    else if (ref == "gt") out += '>';
    else if (ref == "amp") out += '&';
    else if (ref == "quot") out += '"';
    else if (ref == "apos") out += '\'';
    else if (!ref.empty() && ref[0] == '#') {
        // An optional single '+', then one or more digits; must fit 32 bits.
        const bool hex = ref.size() > 1 && ref[1] == 'x';
        const auto cp = base::numtext::parse_u32(ref.substr(hex ? 2 : 1), {.radix = hex ? 16u : 10u});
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

namespace {

constexpr bool ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Whether the bytes hold '<', '&' or a carriage return: a text run without
// them reads as written.
bool has_markup(std::string_view s) {
    for (char c : s) {
        if (c == '<' || c == '&' || c == '\r') return true;
    }
    return false;
}

}  // namespace

const Doc::Decoded* Doc::find_owner(const std::vector<Decoded>& v, std::size_t owner) {
    auto it = std::lower_bound(v.begin(), v.end(), owner, [](const Decoded& d, std::size_t o) { return d.owner < o; });
    return it != v.end() && it->owner == owner ? &*it : nullptr;
}

std::string_view Doc::name_of(std::size_t i) const {
    const Node& nd = nodes_[i];
    const std::string_view s = source();
    // The body runs from past '<' to before '>', less the '/' of an empty tag.
    const std::size_t b = nd.start + 1;
    const std::size_t body_end = nd.open_end - (nd.end == nd.open_end ? 2 : 1);
    std::size_t e = b;
    while (e < body_end && !ascii_space(s[e])) ++e;
    return s.substr(b, e - b);
}

std::string_view Doc::attr_name(std::size_t a) const {
    const std::string_view s = source();
    const std::size_t b = attrs_[a].name;
    const std::size_t eq = find_byte(s, b, '=');
    return trim(s.substr(b, eq - b));
}

std::string_view Doc::attr_value(std::size_t a) const {
    const std::string_view s = source();
    const std::size_t v = attrs_[a].value;
    const std::size_t close = find_byte(s, v, s[v - 1]);
    const std::string_view raw = s.substr(v, close - v);
    if (find_byte(raw, 0, '&') == std::string_view::npos) return raw;
    const Decoded* d = find_owner(values_, a);
    return d ? std::string_view(decoded_).substr(d->offset, d->size) : raw;
}

std::size_t Doc::subtree_end(std::size_t i) const {
    const std::size_t n = nodes_.size();
    const std::uint32_t stop = nodes_[i].end;
    std::size_t lo = i + 1;
    if (lo >= n || nodes_[lo].start >= stop) return lo;
    // Gallop past the descendants, then bisect.
    std::size_t step = 1;
    while (lo + step < n && nodes_[lo + step].start < stop) {
        lo += step;
        step *= 2;
    }
    std::size_t hi = std::min(n, lo + step);
    ++lo;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (nodes_[mid].start < stop) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

std::string_view Element::name() const { return d_->name_of(i_); }

Element::Attrs Element::attrs() const { return Attrs(d_, d_->nodes_[i_].attrs, d_->attr_end(i_)); }

Element::Attrs::value_type Element::Attrs::operator[](std::size_t k) const {
    return {d_->attr_name(begin_ + k), d_->attr_value(begin_ + k)};
}

std::optional<std::size_t> Element::parent() const {
    const std::uint32_t p = d_->nodes_[i_].parent;
    if (p == Doc::kNone) return std::nullopt;
    return p;
}

Element::Children Element::children() const {
    const std::size_t stop = d_->subtree_end(i_);
    return Children(d_, std::min(i_ + 1, stop), stop);
}

Element::Children::iterator& Element::Children::iterator::operator++() {
    i_ = std::min(d_->subtree_end(i_), stop_);
    return *this;
}

std::size_t Element::Children::size() const {
    std::size_t k = 0;
    for (auto it = begin(); it != end(); ++it) ++k;
    return k;
}

std::string_view Element::text() const {
    const Doc::Node& nd = d_->nodes_[i_];
    const std::string_view content = d_->source().substr(nd.open_end, nd.close_start - nd.open_end);
    if (!has_markup(content)) return content;
    const Doc::Decoded* d = Doc::find_owner(d_->texts_, i_);
    return d ? std::string_view(d_->decoded_).substr(d->offset, d->size) : std::string_view();
}

std::size_t Element::start() const { return d_->nodes_[i_].start; }
std::size_t Element::open_end() const { return d_->nodes_[i_].open_end; }
std::size_t Element::close_start() const { return d_->nodes_[i_].close_start; }
std::size_t Element::end() const { return d_->nodes_[i_].end; }

std::optional<std::string_view> Element::attr(std::string_view n) const {
    const std::size_t stop = d_->attr_end(i_);
    for (std::size_t a = d_->nodes_[i_].attrs; a < stop; ++a) {
        if (d_->attr_name(a) == n) return d_->attr_value(a);
    }
    return std::nullopt;
}

std::string_view Element::local() const {
    const std::string_view name = this->name();
    const std::size_t c = name.rfind(':');
    return c == std::string_view::npos ? name : name.substr(c + 1);
}

std::vector<std::size_t> Doc::descendants(std::size_t element, std::string_view name) const {
    std::vector<std::size_t> out;
    const std::uint32_t stop = nodes_[element].end;
    for (std::size_t i = element + 1; i < nodes_.size() && nodes_[i].start < stop; ++i) {
        if (name_of(i) == name) out.push_back(i);
    }
    return out;
}

std::vector<std::size_t> Doc::children_named(std::size_t element, std::string_view name) const {
    std::vector<std::size_t> out;
    for (std::size_t c : this->element(element).children()) {
        if (name_of(c) == name) out.push_back(c);
    }
    return out;
}

std::optional<std::size_t> Doc::child(std::size_t element, std::string_view name) const {
    for (std::size_t c : this->element(element).children()) {
        if (name_of(c) == name) return c;
    }
    return std::nullopt;
}

std::optional<std::size_t> Doc::first(std::string_view name) const {
    if (nodes_.empty()) return std::nullopt;
    if (name_of(0) == name) return 0;
    const std::uint32_t stop = nodes_[0].end;
    for (std::size_t i = 1; i < nodes_.size() && nodes_[i].start < stop; ++i) {
        if (name_of(i) == name) return i;
    }
    return std::nullopt;
}

std::string Doc::text_of(std::size_t element, std::string_view name) const {
    std::string out;
    const std::uint32_t stop = nodes_[element].end;
    for (std::size_t i = element + 1; i < nodes_.size() && nodes_[i].start < stop; ++i) {
        if (name_of(i) == name) out += this->element(i).text();
    }
    return out;
}

// ---- parsing ----

namespace {

// A large table is filled front to back right away: huge pages spare most of
// its page faults.
void advise_huge_pages(const void* data, std::size_t bytes) {
#ifdef __linux__
    constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
    if (bytes < 2 * kHuge) return;
    const auto from = (reinterpret_cast<std::uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
    const auto to = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kHuge - 1);
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

// Valid UTF-8: ASCII is skipped sixteen bytes at a time and each stretch of
// other bytes, which ASCII bytes bound, is checked on its own.
bool valid_utf8(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n) {
        while (i + 16 <= n) {
            const int m = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
            if (m != 0) {
                i += static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(m)));
                break;
            }
            i += 16;
        }
        while (i < n && p[i] < 0x80) ++i;
        if (i >= n) break;
        std::size_t j = i;
        while (j < n && p[j] >= 0x80) ++j;
        if (!base::utf8::valid(s.substr(i, j - i))) return false;
        i = j;
    }
    return true;
}

}  // namespace

struct DocBuilder {
    struct Frame {
        std::uint32_t index;
        std::uint32_t start;  // the start tag's '<'
        std::uint32_t name_size;
        std::uint32_t run = 0;       // the one text run so far
        std::uint32_t run_size = 0;
        std::uint32_t acc = 0;       // where its text begins in `acc`
        std::uint8_t runs = 0;       // 0, 1, or 2 for "gathered in acc"
        bool mixed = false;          // content holds more than text
        bool plain = true;           // name without '>' or white space to trim
    };

    std::string_view s;
    std::string_view part;
    std::uint64_t budget;
    Doc& doc;
    std::vector<Frame> stack{};
    std::string acc{};
    std::string error{};

    static const std::shared_ptr<const std::string>& source_of(const Doc& d) { return d.source_; }
    void adopt(std::shared_ptr<const std::string> source) { doc.source_ = std::move(source); }

    std::size_t table_bytes() const {
        return doc.nodes_.bytes() + doc.attrs_.bytes() +
               (doc.texts_.capacity() + doc.values_.capacity()) * sizeof(Doc::Decoded) + doc.decoded_.capacity();
    }

    // Room for more entries: extrapolated from the share of the text read so
    // far, within the budget.
    template <class V>
    bool grow(V& v, std::size_t pos, std::size_t need = 1) {
        using T = typename V::value_type;
        const std::size_t size = v.size();
        std::size_t want;
        if (pos < 65536) {
            want = std::max<std::size_t>(64, size * 2);
        } else {
            const double est = static_cast<double>(size) * static_cast<double>(s.size()) / static_cast<double>(pos);
            want = static_cast<std::size_t>(est * 1.0625) + 64;
            want = std::max(want, size + size / 4 + 64);
        }
        want = std::max(want, size + need);
        const std::size_t others = table_bytes() - v.capacity() * sizeof(T);
        const std::size_t room = budget > others ? static_cast<std::size_t>((budget - others) / sizeof(T)) : 0;
        if (room < size + need) return too_large();
        v.reserve(std::min(want, room));
        advise_huge_pages(v.data(), v.capacity() * sizeof(T));
        return true;
    }

    template <class V>
    bool room_for(V& v, std::size_t pos, std::size_t need = 1) {
        return v.capacity() - v.size() >= need || grow(v, pos, need);
    }

    template <class T>
    bool room_for(detail::Table<T>& t, std::size_t) {
        if (t.spare() > 0) return true;
        if (table_bytes() + t.growth_bytes() > budget) return too_large();
        const auto [data, bytes] = t.grow();
        advise_huge_pages(data, bytes);
        return true;
    }

    bool too_large() {
        error = fmt::format("{}: XML document too large (its tables need more than {} bytes)", part, budget);
        return false;
    }

    bool fail(const char* detail) {
        error = malformed(part, detail);
        return false;
    }

    // Keeps what `write` appends to `decoded_`, at most `most` bytes, as the
    // decoded text of element or attribute `owner`.
    template <class Write>
    bool keep(std::vector<Doc::Decoded>& list, std::size_t owner, std::size_t most, std::size_t pos, Write&& write) {
        if (!room_for(list, pos) || !room_for(doc.decoded_, pos, most)) return false;
        const std::size_t from = doc.decoded_.size();
        write(doc.decoded_);
        list.push_back(Doc::Decoded{static_cast<std::uint32_t>(owner), static_cast<std::uint32_t>(from),
                                    static_cast<std::uint32_t>(doc.decoded_.size() - from)});
        return true;
    }

    void gather(Frame& f) {
        if (f.runs == 2) return;
        f.acc = static_cast<std::uint32_t>(acc.size());
        if (f.runs == 1) append_text(s.substr(f.run, f.run_size), acc, true);
        f.runs = 2;
    }

    void on_text(std::size_t from, std::size_t to) {
        Frame& f = stack.back();
        if (f.runs == 0) {
            f.run = static_cast<std::uint32_t>(from);
            f.run_size = static_cast<std::uint32_t>(to - from);
            f.runs = 1;
            return;
        }
        gather(f);
        append_text(s.substr(from, to - from), acc, true);
    }

    bool close(const Frame& f, std::size_t pos) {
        if (f.runs == 1) {
            const std::string_view run = s.substr(f.run, f.run_size);
            const bool clean = !has_markup(run);
            if (clean && !f.mixed) return true;  // the content is the text
            return keep(doc.texts_, f.index, run.size(), pos, [&](std::string& out) { append_text(run, out, true); });
        }
        if (f.runs == 2) {
            const std::string_view text = std::string_view(acc).substr(f.acc);
            const bool ok =
                text.empty() || keep(doc.texts_, f.index, text.size(), pos, [&](std::string& out) { out.append(text); });
            acc.resize(f.acc);
            return ok;
        }
        return true;
    }

    bool add_attr(std::size_t name, std::size_t value, std::string_view raw, std::size_t pos) {
        if (!room_for(doc.attrs_, pos)) return false;
        const std::size_t a = doc.attrs_.size();
        doc.attrs_.push_back(Doc::Attr{static_cast<std::uint32_t>(name), static_cast<std::uint32_t>(value)});
        if (find_byte(raw, 0, '&') == std::string_view::npos) return true;
        return keep(doc.values_, a, raw.size(), pos, [&](std::string& out) { decode_into(raw, out); });
    }

    // The start tag at `lt` by the tokenizer's own rules; kept out of line, as
    // the quick path rarely needs it.
    [[gnu::noinline]] bool exact_start(std::size_t lt, std::size_t& open_end, std::size_t& name_size, bool& self_closing) {
        RawToken t = scan(s, lt);
        if (t.error) return fail(t.error);
        const auto& st = std::get<StartTag>(t.token);
        const char* err = nullptr;
        bool ok = true;
        err = scan_attributes(st.attrs, [&](std::string_view n, std::string_view v) {
            if (ok) {
                ok = add_attr(static_cast<std::size_t>(n.data() - s.data()), static_cast<std::size_t>(v.data() - s.data()),
                              v, lt);
            }
        });
        if (!ok) return false;
        if (err) return fail(err);
        open_end = t.end;
        name_size = st.name.size();
        self_closing = st.self_closing;
        return true;
    }

    bool start_tag(std::size_t lt) {
        const std::size_t attrs = doc.attrs_.size();
        const std::size_t values = doc.values_.size();
        const std::size_t decoded = doc.decoded_.size();
        QuickTag tag;
        const Quick quick = quick_start_tag(s, lt, tag, [&](std::size_t name, std::size_t value, std::size_t close) {
            return add_attr(name, value, s.substr(value, close - value), lt);
        });
        if (quick == Quick::stopped) return false;
        std::size_t open_end = tag.open_end, name_size = tag.name_size;
        bool self_closing = tag.self_closing;
        if (quick == Quick::exact) {
            doc.attrs_.truncate(attrs);
            doc.values_.resize(values);
            doc.decoded_.resize(decoded);
            if (!exact_start(lt, open_end, name_size, self_closing)) return false;
        }
        // An end tag's name is trimmed: one that matches byte for byte matches
        // only when the start tag's name has nothing to trim.
        const bool plain = plain_name(s.substr(lt + 1, name_size));
        if (!room_for(doc.nodes_, lt)) return false;
        const std::size_t index = doc.nodes_.size();
        std::uint32_t parent = Doc::kNone;
        if (!stack.empty()) {
            stack.back().mixed = true;
            parent = stack.back().index;
        }
        const auto oe = static_cast<std::uint32_t>(open_end);
        doc.nodes_.push_back(Doc::Node{static_cast<std::uint32_t>(lt), oe, oe, oe, parent, static_cast<std::uint32_t>(attrs)});
        if (!self_closing) {
            Frame f{static_cast<std::uint32_t>(index), static_cast<std::uint32_t>(lt),
                    static_cast<std::uint32_t>(name_size)};
            f.plain = plain;
            stack.push_back(f);
        }
        return true;
    }

    // The end tag at `lt`; `pos` becomes the offset past it.
    bool end_tag(std::size_t lt, std::size_t& pos) {
        if (stack.empty()) {
            if (find_byte(s, lt + 2, '>') == std::string_view::npos) return fail("unterminated end tag");
            return fail("stray end tag");
        }
        const Frame f = stack.back();
        const char* name = s.data() + f.start + 1;
        std::size_t close_end = quick_end_tag(s, lt, std::string_view(name, f.name_size), f.plain);
        if (close_end == 0) {
            const std::size_t gt = find_byte(s, lt + 2, '>');
            if (gt == std::string_view::npos) return fail("unterminated end tag");
            if (trim(s.substr(lt + 2, gt - lt - 2)) != std::string_view(name, f.name_size)) {
                return fail("mismatched end tag");
            }
            close_end = gt + 1;
        }
        stack.pop_back();
        Doc::Node& nd = doc.nodes_[f.index];
        nd.close_start = static_cast<std::uint32_t>(lt);
        nd.end = static_cast<std::uint32_t>(close_end);
        pos = close_end;
        return close(f, lt);
    }

    // Comments, processing instructions, declarations and CDATA.
    bool other(std::size_t lt, std::size_t& pos) {
        RawToken t = scan(s, lt);
        if (t.error) return fail(t.error);
        if (!stack.empty()) {
            Frame& f = stack.back();
            f.mixed = true;
            if (auto* cd = std::get_if<CData>(&t.token)) {
                gather(f);
                append_text(cd->content, acc, false);
            }
        }
        pos = t.end;
        return true;
    }

    bool run() {
        const std::size_t n = s.size();
        std::size_t pos = 0;
        while (pos < n) {
            const std::size_t lt = next_lt(s, pos);
            if (lt > pos && !stack.empty()) on_text(pos, lt);
            if (lt == n) break;
            const char c = lt + 1 < n ? s[lt + 1] : '\0';
            if (c == '/') {
                if (!end_tag(lt, pos)) return false;
            } else if (c == '!' || c == '?') {
                if (!other(lt, pos)) return false;
            } else {
                if (!start_tag(lt)) return false;
                pos = doc.nodes_.back().open_end;
            }
        }
        if (!stack.empty() || doc.nodes_.empty()) return fail("unclosed element");
        finish();
        return true;
    }

    template <class V>
    static void fit(V& v) {
        if (v.capacity() > v.size() + v.size() / 8 + 64) v.shrink_to_fit();
    }

    void finish() {
        // Texts are kept as elements close; an element closes after its descendants.
        auto by_owner = [](const Doc::Decoded& a, const Doc::Decoded& b) { return a.owner < b.owner; };
        if (!std::is_sorted(doc.texts_.begin(), doc.texts_.end(), by_owner)) {
            std::sort(doc.texts_.begin(), doc.texts_.end(), by_owner);
        }
        doc.nodes_.fit();
        doc.attrs_.fit();
        fit(doc.texts_);
        fit(doc.values_);
        fit(doc.decoded_);
    }
};

std::expected<Doc, EngineError> parse(std::string_view text, std::string_view part, std::uint64_t table_budget) {
    if (text.size() > std::numeric_limits<std::uint32_t>::max() - 1) {
        return std::unexpected(EngineError::invalid_input(fmt::format(
            "{}: XML document too large ({} bytes; offsets allow {})", part, text.size(),
            std::numeric_limits<std::uint32_t>::max() - 1)));
    }
    if (!valid_utf8(text)) return std::unexpected(EngineError::invalid_input(malformed(part, "not UTF-8")));
    Doc doc;
    try {
        auto source = std::make_shared<std::string>();
        source->reserve(text.size());
        advise_huge_pages(source->data(), text.size());
        source->append(text);
        DocBuilder b{*source, part, table_budget, doc};
        b.adopt(std::move(source));
        if (!b.run()) return std::unexpected(EngineError::invalid_input(std::move(b.error)));
    } catch (const std::bad_alloc&) {
        return std::unexpected(
            EngineError::invalid_input(fmt::format("{}: XML document too large (out of memory)", part)));
    }
    return doc;
}

// ---- per-thread cache ----

namespace {

constexpr std::size_t kMaxCachedName = 1024;
constexpr std::size_t kMaxCachedPart = 65536;
constexpr std::size_t kMaxCacheEntries = 128;
constexpr std::size_t kMaxCacheBytes = 262144;

// The cached bytes are the document's own copy of the source.
struct CacheEntry {
    std::shared_ptr<const std::string> bytes;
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
    if (auto it = cache.entries.find(key); it != cache.entries.end() && *it->second.bytes == text) {
        return it->second.doc;
    }
    auto doc = parse(text, part);
    if (!doc) return std::unexpected(std::move(doc.error()));
    SharedDoc shared = std::make_shared<const Doc>(std::move(*doc));
    if (auto it = cache.entries.find(key); it != cache.entries.end()) {
        cache.total -= it->second.bytes->size();
        cache.entries.erase(it);
    }
    if (cache.entries.size() >= kMaxCacheEntries ||
        (!cache.entries.empty() && cache.total + text.size() > kMaxCacheBytes) || cache.entries.empty()) {
        cache.entries.clear();
        cache.total = 0;
    }
    cache.entries.emplace(key, CacheEntry{DocBuilder::source_of(*shared), shared});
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
