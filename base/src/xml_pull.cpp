// XML pull reader: tokenizer over a window of bytes that is either the whole
// input or the refilling buffer of a byte source.
#include "base/xml_pull.hpp"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "base/utf8.hpp"
#include "xml_scan_simd.hpp"

namespace base::xml_pull {

namespace {

// Byte classes for names: ordinary name byte, a byte that ends a name, or a
// byte that may not appear in a name.
enum : std::uint8_t { kNameByte = 0, kNameStop = 1, kNameBad = 2 };

constexpr std::array<std::uint8_t, 256> make_name_class() {
    std::array<std::uint8_t, 256> t{};
    for (int c = 0; c <= 0x20; ++c) t[c] = kNameBad;
    for (unsigned char c : {' ', '\t', '\n', '\r', '/', '>'}) t[c] = kNameStop;
    for (unsigned char c : {'<', '&', '"', '\'', '='}) t[c] = kNameBad;
    t[0x7F] = kNameBad;
    return t;
}
constexpr auto kNameClass = make_name_class();

// Bytes that need attention while looking for the '>' of a start tag.
constexpr std::array<std::uint8_t, 256> make_tag_special() {
    std::array<std::uint8_t, 256> t{};
    for (unsigned char c : {'>', '"', '\'', '<'}) t[c] = 1;
    return t;
}
constexpr auto kTagSpecial = make_tag_special();

inline bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

inline std::uint8_t name_class(char c) { return kNameClass[static_cast<unsigned char>(c)]; }

inline bool bad_name_start(char c) { return c == '-' || c == '.' || (c >= '0' && c <= '9'); }

// First occurrence of c in [s + i, s + lim), or lim; short runs without a call.
inline std::size_t find_byte(const char* s, std::size_t i, std::size_t lim, char c) {
    const std::size_t quick = std::min(lim, i + 16);
    for (; i < quick; ++i) {
        if (s[i] == c) return i;
    }
    if (i >= lim) return lim;
    const void* q = std::memchr(s + i, c, lim - i);
    return q ? static_cast<std::size_t>(static_cast<const char*>(q) - s) : lim;
}

// First occurrence of c in [s + i, s + n), or n; sixteen bytes at a time
// while they lie inside the range.
inline std::size_t find_byte_in(const char* s, std::size_t i, std::size_t n, char c) {
    const __m128i cc = _mm_set1_epi8(c);
    for (; i + 16 <= n; i += 16) {
        const auto m = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)), cc)));
        if (m) return i + std::size_t(__builtin_ctz(m));
    }
    for (; i < n; ++i) {
        if (s[i] == c) return i;
    }
    return n;
}

// Attribute-list byte classes: a plain name byte, white space, or anything else.
enum : std::uint8_t { kAttrName = 0, kAttrSpace = 1, kAttrOther = 2 };

constexpr std::array<std::uint8_t, 256> make_attr_class() {
    std::array<std::uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c) t[c] = kNameClass[c] == kNameByte ? kAttrName : kAttrOther;
    for (unsigned char c : {' ', '\t', '\n', '\r'}) t[c] = kAttrSpace;
    return t;
}
constexpr auto kAttrClass = make_attr_class();

inline std::uint8_t attr_class(char c) { return kAttrClass[static_cast<unsigned char>(c)]; }

inline bool same_bytes(std::string_view a, std::string_view b) {
    return a.size() == b.size() && (a.empty() || (a[0] == b[0] && std::memcmp(a.data(), b.data(), a.size()) == 0));
}

// Short, printable form of input bytes for messages.
std::string shown(std::string_view s) {
    constexpr std::size_t kMax = 64;
    std::string out = utf8::lossy(s.substr(0, kMax));
    if (s.size() > kMax) out += "...";
    return out;
}

std::string describe_byte(char c) {
    auto u = static_cast<unsigned char>(c);
    if (u >= 0x21 && u < 0x7F) return std::string("'") + c + "'";
    static const char* hex = "0123456789ABCDEF";
    return std::string("byte 0x") + hex[u >> 4] + hex[u & 15];
}

std::string at(std::size_t pos) { return " at byte " + std::to_string(pos); }

}  // namespace

std::string_view code_name(ErrorCode code) { return wire::name(code); }

std::string_view kind_name(EventKind kind) { return wire::name(kind); }

QName split_qname(std::string_view qname) {
    auto c = qname.find(':');
    if (c == std::string_view::npos) return QName{{}, qname, false};
    return QName{qname.substr(0, c), qname.substr(c + 1), true};
}

// ---- Attributes

bool Attributes::seen(std::string_view name) {
    if (many_) return !many_->insert(name).second;
    for (std::size_t k = 0; k < count_; ++k) {
        const Name& o = small_[k];
        if (o.n == name.size() && o.p[0] == name[0] && std::memcmp(o.p, name.data(), o.n) == 0) return true;
    }
    if (count_ < std::size(small_)) {
        small_[count_++] = Name{name.data(), name.size()};
        return false;
    }
    many_ = std::make_unique<std::unordered_set<std::string_view>>();
    for (const Name& o : small_) many_->insert(std::string_view(o.p, o.n));
    many_->insert(name);
    return false;
}

std::optional<std::expected<Attribute, Error>> Attributes::next() {
    std::expected<Attribute, Error> out;
    if (!next(out)) return std::nullopt;
    return out;
}

bool Attributes::next_item(std::expected<Attribute, Error>& out) {
    // The usual form here: white space, plain name bytes, '=' and a quoted
    // value, the name not seen before among the first 16. Anything else, and
    // every fault, in next_slow from the same place.
    const char* s = text_.data();
    const std::size_t n = text_.size();
    std::size_t i = i_;
    while (i < n && attr_class(s[i]) == kAttrSpace) ++i;
    if (i >= n) {
        i_ = n;
        return false;
    }
    std::size_t k = i;
    while (k < n && attr_class(s[k]) == kAttrName) ++k;
    // count_ < 16 also means no set of names yet.
    if (k > i && k + 1 < n && s[k] == '=' && (s[k + 1] == '"' || s[k + 1] == '\'') && !bad_name_start(s[i]) &&
        count_ < std::size(small_)) {
        const char quote = s[k + 1];
        const std::size_t close = find_byte_in(s, k + 2, n, quote);
        if (close < n) {
            const std::size_t len = k - i;
            if (check_) {
                for (std::size_t m = 0; m < count_; ++m) {
                    const Name& o = small_[m];
                    if (o.n == len && o.p[0] == s[i] && std::memcmp(o.p, s + i, len) == 0) return next_slow(out);
                }
                small_[count_++] = Name{s + i, len};
            }
            i_ = close + 1;
            out = Attribute{std::string_view(s + i, len), std::string_view(s + k + 2, close - k - 2), base_ + i,
                            base_ + k + 2, quote};
            return true;
        }
    }
    return next_slow(out);
}

bool Attributes::next_slow(std::expected<Attribute, Error>& out) {
    const char* s = text_.data();
    const std::size_t n = text_.size();
    std::size_t i = i_;
    while (i < n && is_ws(s[i])) ++i;
    if (i >= n) {
        i_ = n;
        return false;
    }
    const std::size_t name_at = i;
    auto err = [&](ErrorCode code, std::string what) {
        out = std::unexpected(Error{code, base_ + name_at, what + at(base_ + name_at)});
        return true;
    };
    if (s[i] == '"' || s[i] == '\'') {
        // A value without name: skip it.
        const void* q = std::memchr(s + i + 1, s[i], n - i - 1);
        i_ = q ? static_cast<std::size_t>(static_cast<const char*>(q) - s) + 1 : n;
        return err(ErrorCode::MalformedAttribute, "attribute value without a name");
    }
    bool plain = true;  // only ordinary name bytes
    while (i < n) {
        const char c = s[i];
        if (is_ws(c) || c == '=' || c == '"' || c == '\'') break;
        plain &= name_class(c) == kNameByte;
        ++i;
    }
    std::string_view name(s + name_at, i - name_at);
    std::size_t j = i;
    while (j < n && is_ws(s[j])) ++j;
    if (j >= n || s[j] != '=') {
        i_ = i;
        if (name.empty()) return err(ErrorCode::MalformedAttribute, "attribute without a name");
        return err(ErrorCode::MalformedAttribute, "attribute \"" + shown(name) + "\" has no value");
    }
    ++j;
    while (j < n && is_ws(s[j])) ++j;
    if (j >= n) {
        i_ = n;
        return err(ErrorCode::MalformedAttribute, "attribute \"" + shown(name) + "\" has no value after '='");
    }
    if (s[j] != '"' && s[j] != '\'') {
        while (j < n && !is_ws(s[j])) ++j;
        i_ = j;
        return err(ErrorCode::MalformedAttribute, "value of attribute \"" + shown(name) + "\" is not quoted");
    }
    const char quote = s[j];
    const std::size_t close = find_byte(s, j + 1, n, quote);
    if (close >= n) {
        i_ = n;
        return err(ErrorCode::MalformedAttribute, "value of attribute \"" + shown(name) + "\" is not closed");
    }
    i_ = close + 1;
    if (name.empty()) return err(ErrorCode::MalformedAttribute, "attribute without a name");
    if (!plain || bad_name_start(name[0])) {
        for (char c : name) {
            if (name_class(c) != kNameByte) {
                return err(ErrorCode::InvalidName,
                           "invalid " + describe_byte(c) + " in attribute name \"" + shown(name) + "\"");
            }
        }
        return err(ErrorCode::InvalidName, "invalid attribute name \"" + shown(name) + "\"");
    }
    if (check_ && seen(name)) {
        return err(ErrorCode::DuplicateAttribute, "duplicate attribute \"" + shown(name) + "\"");
    }
    out = Attribute{name, std::string_view(s + j + 1, close - j - 1), base_ + name_at, base_ + j + 1, quote};
    return true;
}

// ---- Reader

namespace {
std::size_t clamp_limit(std::size_t v) { return std::min<std::size_t>(v, std::size_t(-1) / 4); }
}  // namespace

Reader::Reader(std::string_view input, Options options) : opts_(options) {
    opts_.max_token_bytes = clamp_limit(opts_.max_token_bytes);
    if (!opts_.check_utf8) valid_end_ = npos;
    data_ = input.data();
    len_ = input.size();
    eof_ = true;
}

Reader::Reader(ByteSource& source, Options options) : opts_(options), source_(&source) {
    opts_.max_token_bytes = clamp_limit(opts_.max_token_bytes);
    if (!opts_.check_utf8) valid_end_ = npos;
    cap_ = std::max<std::size_t>(opts_.buffer_bytes, 1);
    cap_ = std::min(cap_, opts_.max_token_bytes + 2);
    cap_ = std::max<std::size_t>(cap_, 1);
    buf_ = std::make_unique<char[]>(cap_);
    data_ = buf_.get();
    eof_ = false;
}

Reader::~Reader() = default;

Reader::Step Reader::fail(ErrorCode code, std::size_t abs_pos, std::string what) {
    error_ = Error{code, abs_pos, what + at(abs_pos)};
    common_end_ = 0;
    return Step::Fail;
}

// End of the bytes that a token starting at p may use: a token is at most
// max_token_bytes long; `extra` lets text see the byte that ends it.
static inline std::size_t region_end(std::size_t len, std::size_t p, std::size_t limit) {
    return len - p > limit ? p + limit : len;
}

// UTF-8 check of the token [from, end) of the window.
inline bool Reader::utf8_ok(std::size_t from, std::size_t end) {
    return end <= valid_end_ || check_utf8(from, end);
}

inline bool Reader::finish_token(Event& ev) {
    const std::size_t from = static_cast<std::size_t>(ev.raw.data() - data_);
    const std::size_t end = from + ev.raw.size();
    if (!utf8_ok(from, end)) return false;
    pos_ = end;
    return true;
}

bool Reader::check_utf8(std::size_t token_from, std::size_t end) {
    // Validate the window block by block well ahead of the token, so that most
    // tokens lie inside input already known valid. Tokens start and end at
    // character boundaries, so a token inside a valid stretch is valid itself.
    const std::size_t from = std::max(valid_until_ - std::min(valid_until_, base_), token_from);
    const std::size_t ahead = std::min(len_, std::max(end, from + (std::size_t(1) << 16)));
    valid_until_ = base_ + from + scan::valid_utf8_prefix(data_ + from, ahead - from);
    valid_end_ = valid_until_ - base_;
    if (valid_until_ < base_ + end) {
        auto bad = utf8::first_invalid(std::string_view(data_ + token_from, end - token_from));
        if (bad != std::string_view::npos) {
            fail(ErrorCode::InvalidUtf8, base_ + token_from + bad, "invalid UTF-8");
            return false;
        }
        valid_until_ = base_ + end;
    }
    valid_end_ = valid_until_ - base_;
    return true;
}

Reader::Step Reader::at_eof_error(std::size_t p, std::string what) {
    return fail(ErrorCode::UnexpectedEof, base_ + p, "unexpected end of input: " + what);
}

// A token starting at p that did not end before `lim`.
#define PELK_OUT_OF_BYTES(p, lim, what)                                                                 \
    do {                                                                                                 \
        if ((lim) < len_) {                                                                              \
            return fail(ErrorCode::TokenTooLong, base_ + (p),                                            \
                        "token longer than " + std::to_string(opts_.max_token_bytes) + " bytes starting"); \
        }                                                                                                \
        if (!eof_) return Step::NeedMore;                                                                \
        return at_eof_error((p), (what));                                                                \
    } while (0)

std::expected<std::size_t, Error> Reader::next_batch(std::span<Event> out) {
    const std::size_t cap = opts_.namespaces ? std::min<std::size_t>(out.size(), 1) : out.size();
    std::size_t n = 0;
    while (n < cap) {
        if (error_) [[unlikely]] break;
        if (pending_pop_) {
            pending_pop_ = false;
            if (!scopes_.empty()) pop_scope();
        }
        Event& ev = out[n];
        Step s = opts_.namespaces ? scan_common<true>(ev) : scan_common<false>(ev);
        if (s == Step::Slow) s = scan(ev);
        if (s == Step::Done) [[likely]] {
            ++n;
            if (ev.kind == EventKind::Eof) {
                done_ = true;
                break;
            }
            continue;
        }
        if (s == Step::NeedMore) {
            if (n > 0) break;  // the events so far point into the window
            if (eof_ || !source_) {  // cannot happen: every request for more bytes checks eof_
                fail(ErrorCode::Syntax, base_ + pos_, "reader stalled");
            } else if (refill()) {
                continue;
            }
        }
        break;
    }
    if (n == 0 && error_ && cap > 0) return std::unexpected(*error_);
    return n;
}

// Bitmaps of block b of the window (b * 64 < len_), classifying a chunk of
// blocks from b when b is not at hand.
inline const scan::BlockMasks& Reader::block(std::size_t b) {
    const std::size_t k = b - mask_first_;
    if (k < mask_count_) [[likely]] return masks_[k];
    return classify_from(b);
}

const scan::BlockMasks& Reader::classify_from(std::size_t b) {
    const std::size_t at = b * scan::kBlock;
    const std::size_t whole = std::min((len_ - at) / scan::kBlock, kChunkBlocks);
    scan::classify(data_ + at, whole, masks_);
    mask_count_ = whole;
    const std::size_t rest_at = at + whole * scan::kBlock;
    if (whole < kChunkBlocks && rest_at < len_) {
        masks_[whole] = scan::classify_tail(data_ + rest_at, len_ - rest_at);
        ++mask_count_;
    }
    mask_first_ = b;
    return masks_[0];
}

// First '<' or '&' in [p, lim), or lim. The usual case, a stop in the same
// block with its bitmaps at hand, without a call.
inline std::size_t Reader::find_text_stop(std::size_t p, std::size_t lim) {
    const std::size_t b = p / scan::kBlock;
    const std::size_t k = b - mask_first_;
    if (k < mask_count_) [[likely]] {
        const std::uint64_t m = masks_[k].text_stop & (~std::uint64_t(0) << (p % scan::kBlock));
        if (m) {
            const std::size_t at = b * scan::kBlock + std::size_t(__builtin_ctzll(m));
            return at < lim ? at : lim;
        }
    }
    return find_text_stop_far(p, lim);
}

std::size_t Reader::find_text_stop_far(std::size_t p, std::size_t lim) {
    std::size_t b = p / scan::kBlock;
    std::uint64_t m = block(b).text_stop & (~std::uint64_t(0) << (p % scan::kBlock));
    for (;;) {
        if (m) {
            const std::size_t at = b * scan::kBlock + std::size_t(__builtin_ctzll(m));
            return at < lim ? at : lim;
        }
        if (++b * scan::kBlock >= lim) return lim;
        m = block(b).text_stop;
    }
}

// The '>' that ends a tag whose attributes start at i, when the bitmaps settle
// it at once: the first '>' in [i, lim) with no '\'' or '<' before it and an
// even number of '"' (so it lies outside every value). npos otherwise. The
// usual case, a '>' in the same block with its bitmaps at hand, without a call.
inline std::size_t Reader::find_tag_end(std::size_t i, std::size_t lim) {
    const std::size_t b = i / scan::kBlock;
    const std::size_t k = b - mask_first_;
    if (k < mask_count_) [[likely]] {
        const scan::BlockMasks& m = masks_[k];
        const std::uint64_t from = ~std::uint64_t(0) << (i % scan::kBlock);
        const std::uint64_t g = m.gt & from;
        if (g) {
            const std::uint64_t before = from & ((g & (0 - g)) - 1);
            if (m.odd & before) return npos;
            const std::size_t at = b * scan::kBlock + std::size_t(__builtin_ctzll(g));
            return at < lim && !__builtin_parityll(m.quot & before) ? at : npos;
        }
    }
    return find_tag_end_far(i, lim);
}

std::size_t Reader::find_tag_end_far(std::size_t i, std::size_t lim) {
    std::size_t b = i / scan::kBlock;
    std::uint64_t from = ~std::uint64_t(0) << (i % scan::kBlock);
    std::uint64_t quotes = 0;  // the parity of all quote bits seen
    for (;;) {
        const scan::BlockMasks& m = block(b);
        const std::uint64_t g = m.gt & from;
        const std::uint64_t before = from & ((g & (0 - g)) - 1);  // all bits when g is 0
        if (m.odd & before) return npos;
        quotes ^= m.quot & before;
        if (g) {
            const std::size_t at = b * scan::kBlock + std::size_t(__builtin_ctzll(g));
            return at < lim && !__builtin_parityll(quotes) ? at : npos;
        }
        if (++b * scan::kBlock >= lim) return npos;
        from = ~std::uint64_t(0);
    }
}

bool Reader::refill() {
    if (pos_ > 0) {
        std::memmove(buf_.get(), buf_.get() + pos_, len_ - pos_);
        base_ += pos_;
        len_ -= pos_;
        pos_ = 0;
        if (opts_.check_utf8) valid_end_ = valid_until_ > base_ ? valid_until_ - base_ : 0;
    }
    if (len_ == cap_) {
        std::size_t max_cap = opts_.max_token_bytes + 2;
        std::size_t want = std::min(std::max<std::size_t>(cap_ * 2, 16), std::max(max_cap, cap_ + 1));
        auto grown = std::make_unique<char[]>(want);
        std::memcpy(grown.get(), buf_.get(), len_);
        buf_ = std::move(grown);
        cap_ = want;
    }
    data_ = buf_.get();
    mask_count_ = 0;
    auto r = source_->read(std::span<Byte>(reinterpret_cast<Byte*>(buf_.get() + len_), cap_ - len_));
    if (!r) {
        error_ = Error{ErrorCode::Io, base_ + len_, "reading the input failed: " + r.error() + at(base_ + len_)};
        common_end_ = 0;
        return false;
    }
    if (*r == 0) {
        eof_ = true;
    } else {
        len_ += std::min(*r, cap_ - len_);
    }
    common_end_ = bom_checked_ ? len_ : 0;
    return true;
}

// Opens the element of a start or empty tag whose name is at window offset
// `name_at`; the namespace scope is opened by open_scope once the event is out.
[[gnu::always_inline]] inline bool Reader::open_element(bool start, std::size_t name_at, std::size_t name_len, std::size_t tag_start) {
    if (depth_ >= opts_.max_depth) [[unlikely]] return too_deep(tag_start);
    if (start) {
        if (opts_.check_end_names) {
            // open_names_[d] is the name of the element at depth d + 1.
            if (depth_ == open_names_.size()) [[unlikely]] grow_open_names();
            if (source_) {
                open_names_[depth_] = {names_.size(), name_len};
                names_.append(data_ + name_at, name_len);
            } else {
                open_names_[depth_] = {name_at, name_len};
            }
        }
        ++depth_;
    }
    return true;
}

[[gnu::noinline, gnu::cold]] bool Reader::too_deep(std::size_t tag_start) {
    fail(ErrorCode::TooDeep, tag_start, "elements nested deeper than " + std::to_string(opts_.max_depth) + " levels");
    return false;
}

[[gnu::noinline]] void Reader::grow_open_names() { open_names_.resize(std::max<std::size_t>(16, depth_ * 2)); }

inline bool Reader::open_element(Event& ev) {
    const std::string_view name = ev.name();
    if (!open_element(ev.kind == EventKind::Start, static_cast<std::size_t>(name.data() - data_), name.size(), ev.start)) {
        return false;
    }
    return !opts_.namespaces || open_scope(ev);
}

bool Reader::open_scope(const Event& ev) {
    scopes_.push_back(bindings_.size());
    if (ev.kind == EventKind::Empty) pending_pop_ = true;
    return declare_namespaces(ev);
}

// The common events (text, start and empty tags with plain attributes, end
// tags naming the open element) cut straight from the bitmaps. Anything
// else, and every fault, goes to the full scan, which sees the same bytes
// from the same state: this path changes nothing before it commits.
template <bool Namespaces>
[[gnu::always_inline]] inline Reader::Step Reader::scan_common(Event& ev) {
    // Every member is read before the event is written: stores into the
    // event could otherwise alias them and force reloads.
    const std::size_t p = pos_;
    const std::size_t len = len_;
    const char* d = data_;
    if (p + 1 >= common_end_) [[unlikely]] return Step::Slow;
    const std::size_t at = base_ + p;
    const char c = d[p];
    if (c == '<') {
        const char c1 = d[p + 1];
        const std::size_t lim = region_end(len, p, opts_.max_token_bytes);
        if (c1 == '/') {
            if (!opts_.check_end_names || depth_ == 0) return Step::Slow;
            const NameRef top = open_names_[depth_ - 1];
            const std::size_t i = p + 2, gt = i + top.len;
            if (gt >= lim || d[gt] != '>') return Step::Slow;
            if (!source_ && top.len <= 8 && i + 8 <= len) {
                // The open name lies before i in the same buffer, so both
                // eight-byte loads stay inside it.
                std::uint64_t a, b;
                std::memcpy(&a, d + top.at, 8);
                std::memcpy(&b, d + i, 8);
                if ((a ^ b) << (64 - 8 * top.len)) return Step::Slow;
            } else {
                const char* open = (source_ ? names_.data() : d) + top.at;
                for (std::size_t k = 0; k < top.len; ++k) {
                    if (open[k] != d[i + k]) return Step::Slow;
                }
            }
            if (!utf8_ok(p, gt + 1)) return Step::Fail;
            pos_ = gt + 1;
            if (source_) names_.resize(top.at);
            --depth_;
            if (Namespaces) pending_pop_ = true;
            ev.kind = EventKind::End;
            ev.start = at;
            ev.end = at + (gt + 1 - p);
            ev.raw = std::string_view(d + p, gt + 1 - p);
            ev.content = std::string_view(d + i, top.len);
            ev.content_pos = at + 2;
            ev.name_len = top.len;
            return Step::Done;
        }
        if (name_class(c1) != kNameByte || bad_name_start(c1) || c1 == '!' || c1 == '?') return Step::Slow;
        std::size_t i = p + 2;
        while (i < lim && name_class(d[i]) == kNameByte) ++i;
        if (i >= lim || name_class(d[i]) == kNameBad) return Step::Slow;
        const std::size_t name_len = i - p - 1;
        const std::size_t gt = d[i] == '>' ? i : find_tag_end(i, lim);  // "<v>" needs no bitmap
        if (gt == npos) return Step::Slow;
        // Without branches: whether the tag is empty varies from tag to tag.
        const std::size_t empty = std::size_t(gt > i) & std::size_t(d[gt - 1] == '/');
        if (!utf8_ok(p, gt + 1)) return Step::Fail;
        pos_ = gt + 1;
        if (!open_element(!empty, p + 1, name_len, at)) return Step::Fail;
        static_assert(std::uint8_t(EventKind::Empty) == std::uint8_t(EventKind::Start) + 2);
        ev.kind = EventKind(std::uint8_t(EventKind::Start) + 2 * empty);
        ev.start = at;
        ev.end = at + (gt + 1 - p);
        ev.raw = std::string_view(d + p, gt + 1 - p);
        ev.content = std::string_view(d + p + 1, gt - empty - p - 1);
        ev.content_pos = at + 1;
        ev.name_len = name_len;
        if constexpr (Namespaces) return open_scope(ev) ? Step::Done : Step::Fail;
        return Step::Done;
    }
    if (c == '&') return Step::Slow;
    const std::size_t lim = region_end(len, p, opts_.max_token_bytes + 1);
    const std::size_t e = find_text_stop(p, lim);
    if (e == lim || e - p > opts_.max_token_bytes) return Step::Slow;
    if (!utf8_ok(p, e)) return Step::Fail;
    pos_ = e;
    const std::string_view text(d + p, e - p);
    ev.kind = EventKind::Text;
    ev.name_len = 0;
    ev.start = at;
    ev.content_pos = at;
    ev.end = at + (e - p);
    ev.raw = text;
    ev.content = text;
    return Step::Done;
}

std::expected<Event, Error> Reader::next() {
    // The common events are cut into a local event, which stays in registers,
    // and handed out in one piece; everything else takes next_slow.
    // A stored error sends the common path to next_slow (common_end_ is 0).
    if (!opts_.namespaces) [[likely]] {
        Event ev;
        const Step s = scan_common<false>(ev);
        if (s == Step::Done) [[likely]] return std::expected<Event, Error>(std::in_place, ev);
        return next_slow(false);  // a failure is already recorded in error_
    }
    return next_slow(true);
}

std::expected<Event, Error> Reader::next_slow(bool common) {
    // One result object on every path, built in place in the caller's slot.
    std::expected<Event, Error> out(std::in_place);
    if (error_) [[unlikely]] {
        out = std::unexpected(*error_);
        return out;
    }
    if (pending_pop_) {
        pending_pop_ = false;
        if (!scopes_.empty()) pop_scope();
    }
    Step s = Step::Slow;
    if (common) s = opts_.namespaces ? scan_common<true>(*out) : scan_common<false>(*out);
    for (;; s = scan(*out)) {
        if (s == Step::Done) [[likely]] {
            if (out->kind == EventKind::Eof) done_ = true;
            return out;
        }
        if (s == Step::Slow) continue;
        if (s == Step::NeedMore) {
            if (eof_ || !source_) {  // cannot happen: every request for more bytes checks eof_
                fail(ErrorCode::Syntax, base_ + pos_, "reader stalled");
            } else if (refill()) {
                continue;
            }
        }
        out = std::unexpected(*error_);
        return out;
    }
}

Reader::Step Reader::scan(Event& ev) {
    std::size_t p = pos_;
    if (!bom_checked_) {
        if (len_ - p < 3 && !eof_) return Step::NeedMore;
        bom_checked_ = true;
        common_end_ = len_;
        if (base_ + p == 0 && len_ - p >= 3 && static_cast<unsigned char>(data_[p]) == 0xEF &&
            static_cast<unsigned char>(data_[p + 1]) == 0xBB && static_cast<unsigned char>(data_[p + 2]) == 0xBF) {
            pos_ = p = p + 3;
        }
    }
    if (p >= len_) {
        if (!eof_) return Step::NeedMore;
        ev.kind = EventKind::Eof;
        ev.start = ev.end = ev.content_pos = base_ + p;
        ev.raw = ev.content = std::string_view(data_ + p, 0);
        ev.name_len = 0;
        return Step::Done;
    }
    const char c = data_[p];
    if (c == '<') return scan_markup(ev, p);
    if (c == '&') return scan_ref(ev, p);
    return scan_text(ev, p, p);
}

Reader::Step Reader::scan_text(Event& ev, std::size_t p, std::size_t from) {
    // Text may run to max_token_bytes; the byte after it must be seen too.
    const std::size_t lim = region_end(len_, p, opts_.max_token_bytes + 1);
    const std::size_t e = from < lim ? find_text_stop(from, lim) : lim;
    if (e == lim) {
        if (lim < len_ || (eof_ && lim - p > opts_.max_token_bytes)) {
            return fail(ErrorCode::TokenTooLong, base_ + p,
                        "token longer than " + std::to_string(opts_.max_token_bytes) + " bytes starting");
        }
        if (!eof_) return Step::NeedMore;
    } else if (e - p > opts_.max_token_bytes) {
        return fail(ErrorCode::TokenTooLong, base_ + p,
                    "token longer than " + std::to_string(opts_.max_token_bytes) + " bytes starting");
    }
    ev.kind = EventKind::Text;
    ev.name_len = 0;
    ev.start = ev.content_pos = base_ + p;
    ev.end = base_ + e;
    ev.raw = ev.content = std::string_view(data_ + p, e - p);
    return finish_token(ev) ? Step::Done : Step::Fail;
}

Reader::Step Reader::scan_ref(Event& ev, std::size_t p) {
    const std::size_t lim = region_end(len_, p, opts_.max_token_bytes);
    std::size_t i = p + 1;
    bool dangling = false;
    while (i < lim) {
        char c = data_[i];
        if (c == ';') break;
        if (c == '<' || c == '&' || is_ws(c)) {
            dangling = true;
            break;
        }
        ++i;
    }
    if (i >= lim) {
        if (lim < len_) {
            return fail(ErrorCode::TokenTooLong, base_ + p,
                        "token longer than " + std::to_string(opts_.max_token_bytes) + " bytes starting");
        }
        if (!eof_) return Step::NeedMore;
        dangling = true;
    }
    if (!dangling && i == p + 1) dangling = true;  // "&;"
    if (dangling) {
        if (opts_.allow_dangling_amp) return scan_text(ev, p, p + 1);
        return fail(ErrorCode::InvalidReference, base_ + p, "'&' does not start a reference of the form &name;");
    }
    ev.kind = EventKind::GeneralRef;
    ev.name_len = 0;
    ev.start = base_ + p;
    ev.end = base_ + i + 1;
    ev.raw = std::string_view(data_ + p, i + 1 - p);
    ev.content = std::string_view(data_ + p + 1, i - p - 1);
    ev.content_pos = base_ + p + 1;
    return finish_token(ev) ? Step::Done : Step::Fail;
}

Reader::Step Reader::scan_markup(Event& ev, std::size_t p) {
    if (p + 1 >= len_) {
        if (!eof_) return Step::NeedMore;
        return at_eof_error(p, "'<' at the end");
    }
    switch (data_[p + 1]) {
        case '/': return scan_end(ev, p);
        case '!': return scan_bang(ev, p);
        case '?': return scan_pi(ev, p);
        default: return scan_start(ev, p);
    }
}

Reader::Step Reader::scan_start(Event& ev, std::size_t p) {
    const std::size_t lim = region_end(len_, p, opts_.max_token_bytes);
    std::size_t i = p + 1;
    if (i >= lim) PELK_OUT_OF_BYTES(p, lim, "unterminated start tag");
    {
        char c = data_[i];
        if (name_class(c) != kNameByte || bad_name_start(c)) {
            return fail(ErrorCode::InvalidName, base_ + i, "invalid " + describe_byte(c) + " at the start of an element name");
        }
    }
    while (i < lim && name_class(data_[i]) == kNameByte) ++i;
    if (i >= lim) PELK_OUT_OF_BYTES(p, lim, "unterminated start tag <" + shown(std::string_view(data_ + p + 1, i - p - 1)));
    if (name_class(data_[i]) == kNameBad) {
        return fail(ErrorCode::InvalidName, base_ + i,
                    "invalid " + describe_byte(data_[i]) + " in element name \"" +
                        shown(std::string_view(data_ + p + 1, i - p - 1)) + "\"");
    }
    const std::size_t name_end = i;
    const char* d = data_;
    const std::size_t fast = find_tag_end(i, lim);
    if (fast != npos) {
        i = fast;
    } else {
        // Quotes of both kinds, '>' inside values or a stray '<': byte walk.
        for (;;) {
            while (i < lim && !kTagSpecial[static_cast<unsigned char>(d[i])]) ++i;
            if (i >= lim) break;
            const char c = d[i];
            if (c == '>') break;
            if (c == '<') {
                return fail(ErrorCode::Syntax, base_ + i,
                            "'<' inside the tag <" + shown(std::string_view(d + p + 1, name_end - p - 1)) + ">");
            }
            const std::size_t q = find_byte(d, i + 1, lim, c);
            if (q >= lim) {
                i = lim;
                break;
            }
            i = q + 1;
        }
    }
    if (i >= lim) {
        PELK_OUT_OF_BYTES(p, lim, "unterminated start tag <" + shown(std::string_view(d + p + 1, name_end - p - 1)));
    }
    const std::size_t gt = i;
    const bool empty = gt > name_end && d[gt - 1] == '/';
    ev.kind = empty ? EventKind::Empty : EventKind::Start;
    ev.start = base_ + p;
    ev.end = base_ + gt + 1;
    ev.raw = std::string_view(d + p, gt + 1 - p);
    ev.content = std::string_view(d + p + 1, (empty ? gt - 1 : gt) - p - 1);
    ev.content_pos = base_ + p + 1;
    ev.name_len = name_end - p - 1;
    if (!finish_token(ev)) return Step::Fail;
    return open_element(ev) ? Step::Done : Step::Fail;
}

Reader::Step Reader::scan_end(Event& ev, std::size_t p) {
    const std::size_t lim = region_end(len_, p, opts_.max_token_bytes);
    const std::size_t i = p + 2;
    const void* g = i < lim ? std::memchr(data_ + i, '>', lim - i) : nullptr;
    if (!g) PELK_OUT_OF_BYTES(p, lim, "unterminated end tag");
    const std::size_t gt = static_cast<std::size_t>(static_cast<const char*>(g) - data_);
    std::size_t j = i;
    while (j < gt && name_class(data_[j]) == kNameByte) ++j;
    const std::size_t name_end = j;
    while (j < gt && is_ws(data_[j])) ++j;
    if (name_end == i) {
        if (gt == i) return fail(ErrorCode::Syntax, base_ + p, "empty end tag </>");
        return fail(ErrorCode::InvalidName, base_ + i, "invalid " + describe_byte(data_[i]) + " at the start of an end tag name");
    }
    if (j != gt) {
        if (j == name_end) {
            return fail(ErrorCode::InvalidName, base_ + j,
                        "invalid " + describe_byte(data_[j]) + " in end tag name \"" +
                            shown(std::string_view(data_ + i, name_end - i)) + "\"");
        }
        return fail(ErrorCode::Syntax, base_ + j,
                    "unexpected " + describe_byte(data_[j]) + " after the name of end tag </" +
                        shown(std::string_view(data_ + i, name_end - i)) + ">");
    }
    ev.kind = EventKind::End;
    ev.start = base_ + p;
    ev.end = base_ + gt + 1;
    ev.raw = std::string_view(data_ + p, gt + 1 - p);
    ev.content = std::string_view(data_ + i, name_end - i);
    ev.content_pos = base_ + i;
    ev.name_len = name_end - i;
    if (!finish_token(ev)) return Step::Fail;
    return close_element(ev) ? Step::Done : Step::Fail;
}

Reader::Step Reader::scan_bang(Event& ev, std::size_t p) {
    const std::size_t lim = region_end(len_, p, opts_.max_token_bytes);
    const std::size_t avail = lim - p;
    // 1: matches, 0: does not, -1: too few bytes to tell.
    auto starts = [&](std::string_view kw, bool fold) -> int {
        std::size_t k = std::min(avail, kw.size());
        for (std::size_t m = 0; m < k; ++m) {
            char c = data_[p + m];
            if (fold && c >= 'a' && c <= 'z') c = char(c - 32);
            if (c != kw[m]) return 0;
        }
        return avail >= kw.size() ? 1 : -1;
    };
    const int comment = starts("<!--", false);
    const int cdata = starts("<![CDATA[", false);
    const int doctype = starts("<!DOCTYPE", true);
    if (comment == 1) {
        std::string_view rest(data_ + p + 4, lim - p - 4);
        auto k = rest.find("-->");
        if (k == std::string_view::npos) PELK_OUT_OF_BYTES(p, lim, "unterminated comment");
        const std::size_t ce = p + 4 + k;
        std::string_view body(data_ + p + 4, k);
        if (opts_.check_comments) {
            auto dd = body.find("--");
            if (dd != std::string_view::npos) return fail(ErrorCode::InvalidComment, base_ + p + 4 + dd, "\"--\" inside a comment");
            if (!body.empty() && body.back() == '-') return fail(ErrorCode::InvalidComment, base_ + ce - 1, "comment ends with \"--->\"");
        }
        ev.kind = EventKind::Comment;
        ev.start = base_ + p;
        ev.end = base_ + ce + 3;
        ev.raw = std::string_view(data_ + p, ce + 3 - p);
        ev.content = body;
        ev.content_pos = base_ + p + 4;
        ev.name_len = 0;
        return finish_token(ev) ? Step::Done : Step::Fail;
    }
    if (cdata == 1) {
        std::string_view rest(data_ + p + 9, lim - p - 9);
        auto k = rest.find("]]>");
        if (k == std::string_view::npos) PELK_OUT_OF_BYTES(p, lim, "unterminated CDATA section");
        const std::size_t ce = p + 9 + k;
        ev.kind = EventKind::CData;
        ev.start = base_ + p;
        ev.end = base_ + ce + 3;
        ev.raw = std::string_view(data_ + p, ce + 3 - p);
        ev.content = std::string_view(data_ + p + 9, k);
        ev.content_pos = base_ + p + 9;
        ev.name_len = 0;
        return finish_token(ev) ? Step::Done : Step::Fail;
    }
    if (doctype == 1) {
        std::size_t i = p + 9;
        if (i >= lim) PELK_OUT_OF_BYTES(p, lim, "unterminated document type declaration");
        if (!is_ws(data_[i])) {
            return fail(ErrorCode::Syntax, base_ + i, "expected white space after <!DOCTYPE");
        }
        std::size_t brackets = 0;
        bool found = false;
        while (i < lim) {
            const char c = data_[i];
            if (c == '"' || c == '\'') {
                const void* q = std::memchr(data_ + i + 1, c, lim - i - 1);
                if (!q) {
                    i = lim;
                    break;
                }
                i = static_cast<std::size_t>(static_cast<const char*>(q) - data_) + 1;
                continue;
            }
            if (c == '[') {
                ++brackets;
            } else if (c == ']') {
                if (brackets > 0) --brackets;
            } else if (c == '>' && brackets == 0) {
                found = true;
                break;
            }
            ++i;
        }
        if (!found) PELK_OUT_OF_BYTES(p, lim, "unterminated document type declaration");
        std::size_t cs = p + 9;
        while (cs < i && is_ws(data_[cs])) ++cs;
        if (cs == i) return fail(ErrorCode::Syntax, base_ + p, "document type declaration without a name");
        ev.kind = EventKind::DocType;
        ev.start = base_ + p;
        ev.end = base_ + i + 1;
        ev.raw = std::string_view(data_ + p, i + 1 - p);
        ev.content = std::string_view(data_ + cs, i - cs);
        ev.content_pos = base_ + cs;
        ev.name_len = 0;
        return finish_token(ev) ? Step::Done : Step::Fail;
    }
    if (comment == -1 || cdata == -1 || doctype == -1) PELK_OUT_OF_BYTES(p, lim, "unterminated markup declaration");
    return fail(ErrorCode::Syntax, base_ + p, "unknown markup declaration after '<!'");
}

Reader::Step Reader::scan_pi(Event& ev, std::size_t p) {
    const std::size_t lim = region_end(len_, p, opts_.max_token_bytes);
    if (lim < p + 2) PELK_OUT_OF_BYTES(p, lim, "unterminated processing instruction");
    std::string_view rest(data_ + p + 2, lim - p - 2);
    auto k = rest.find("?>");
    if (k == std::string_view::npos) PELK_OUT_OF_BYTES(p, lim, "unterminated processing instruction");
    const std::size_t cs = p + 2, ce = p + 2 + k;
    std::size_t t = cs;
    while (t < ce && name_class(data_[t]) == kNameByte) ++t;
    if (t == cs) {
        if (cs == ce || is_ws(data_[cs])) return fail(ErrorCode::Syntax, base_ + p, "processing instruction without a target");
        return fail(ErrorCode::InvalidName, base_ + cs, "invalid " + describe_byte(data_[cs]) + " at the start of a processing instruction target");
    }
    if (t < ce && !is_ws(data_[t])) {
        return fail(ErrorCode::InvalidName, base_ + t,
                    "invalid " + describe_byte(data_[t]) + " in processing instruction target \"" +
                        shown(std::string_view(data_ + cs, t - cs)) + "\"");
    }
    std::string_view target(data_ + cs, t - cs);
    ev.kind = target == "xml" ? EventKind::Decl : EventKind::PI;
    ev.start = base_ + p;
    ev.end = base_ + ce + 2;
    ev.raw = std::string_view(data_ + p, ce + 2 - p);
    ev.content = std::string_view(data_ + cs, ce - cs);
    ev.content_pos = base_ + cs;
    ev.name_len = t - cs;
    return finish_token(ev) ? Step::Done : Step::Fail;
}

#undef PELK_OUT_OF_BYTES

bool Reader::close_element(Event& ev) {
    if (depth_ == 0) {
        if (opts_.allow_unmatched_ends) return true;
        fail(ErrorCode::UnmatchedEndTag, ev.start, "end tag </" + shown(ev.name()) + "> with no open element");
        return false;
    }
    if (opts_.check_end_names) {
        const NameRef top = open_names_[depth_ - 1];
        std::string_view open((source_ ? names_.data() : data_) + top.at, top.len);
        if (!same_bytes(open, ev.name())) {
            fail(ErrorCode::MismatchedEndTag, ev.start,
                 "end tag </" + shown(ev.name()) + "> does not match start tag <" + shown(open) + ">");
            return false;
        }
        if (source_) names_.resize(top.at);
    }
    --depth_;
    if (opts_.namespaces) pending_pop_ = true;
    return true;
}

bool Reader::declare_namespaces(const Event& ev) {
    if (ev.content.find("xmlns") == std::string_view::npos) return true;
    Attributes attrs = ev.attributes(false);
    while (auto a = attrs.next()) {
        if (!*a) continue;  // malformed attributes declare nothing
        const Attribute& at_ = **a;
        std::string_view prefix;
        if (at_.name == "xmlns") {
            prefix = {};
        } else if (at_.name.size() > 6 && at_.name.substr(0, 6) == "xmlns:") {
            prefix = at_.name.substr(6);
        } else {
            continue;
        }
        if (prefix == "xml" || prefix == "xmlns") continue;  // fixed bindings
        auto v = at_.value(scratch_);
        if (!v) {
            fail(ErrorCode::InvalidNamespace, v.error().position,
                 "invalid value of namespace declaration " + shown(at_.name) + ": " + v.error().message);
            return false;
        }
        NsBinding b{arena_.size(), prefix.size(), arena_.size() + prefix.size(), v->size()};
        arena_.append(prefix);
        arena_.append(*v);
        bindings_.push_back(b);
    }
    return true;
}

void Reader::pop_scope() {
    const std::size_t mark = scopes_.back();
    scopes_.pop_back();
    if (mark < bindings_.size()) {
        arena_.resize(bindings_[mark].prefix_at);
        bindings_.resize(mark);
    }
}

std::optional<std::string_view> Reader::namespace_of(std::string_view prefix) const {
    if (prefix == "xml") return kXmlNamespace;
    if (prefix == "xmlns") return kXmlnsNamespace;
    for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it) {
        if (std::string_view(arena_.data() + it->prefix_at, it->prefix_len) == prefix) {
            if (it->uri_len == 0) return std::nullopt;  // undeclared again
            return std::string_view(arena_.data() + it->uri_at, it->uri_len);
        }
    }
    return std::nullopt;
}

Resolved Reader::resolve(std::string_view qname, bool element) const {
    QName q = split_qname(qname);
    Resolved r{Binding::Unbound, {}, q.prefix, q.local};
    if (!q.has_prefix) {
        if (!element) {
            if (qname == "xmlns") {
                r.binding = Binding::Bound;
                r.uri = kXmlnsNamespace;
            }
            return r;
        }
        if (auto ns = namespace_of({})) {
            r.binding = Binding::Bound;
            r.uri = *ns;
        }
        return r;
    }
    if (!q.prefix.empty()) {
        if (auto ns = namespace_of(q.prefix)) {
            r.binding = Binding::Bound;
            r.uri = *ns;
            return r;
        }
    }
    r.binding = Binding::Unknown;
    return r;
}

Resolved Reader::resolve_element(std::string_view qname) const { return resolve(qname, true); }
Resolved Reader::resolve_attribute(std::string_view qname) const { return resolve(qname, false); }

}  // namespace base::xml_pull
