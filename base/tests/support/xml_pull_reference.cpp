// Plain byte-at-a-time XML pull reader kept beside the tests as the reference
// the production reader is compared with: same events, same errors, same
// positions, in buffer and in stream mode.
#include "support/xml_pull_reference.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/utf8.hpp"

namespace base_test {

using namespace base::xml_pull;
using base::Byte;
namespace utf8 = base::utf8;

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

// Offset of the first byte >= 0x80 in [s, s + n), or n.
std::size_t first_high_byte(const char* s, std::size_t n) {
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        std::uint64_t w[4];
        std::memcpy(w, s + i, 32);
        if (((w[0] | w[1] | w[2] | w[3]) & 0x8080808080808080ULL) != 0) break;
    }
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, s + i, 8);
        w &= 0x8080808080808080ULL;
        if (w) return i + std::size_t(__builtin_ctzll(w) >> 3);
    }
    for (; i < n; ++i) {
        if (static_cast<unsigned char>(s[i]) >= 0x80) return i;
    }
    return n;
}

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

// ---- Attributes

bool ReferenceAttributes::seen(std::string_view name) {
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

bool ReferenceAttributes::next(std::expected<Attribute, Error>& out) {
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

ReferenceReader::ReferenceReader(std::string_view input, Options options) : opts_(options) {
    opts_.max_token_bytes = clamp_limit(opts_.max_token_bytes);
    data_ = input.data();
    len_ = input.size();
    eof_ = true;
}

ReferenceReader::ReferenceReader(ByteSource& source, Options options) : opts_(options), source_(&source) {
    opts_.max_token_bytes = clamp_limit(opts_.max_token_bytes);
    cap_ = std::max<std::size_t>(opts_.buffer_bytes, 1);
    cap_ = std::min(cap_, opts_.max_token_bytes + 2);
    cap_ = std::max<std::size_t>(cap_, 1);
    buf_ = std::make_unique<char[]>(cap_);
    data_ = buf_.get();
    eof_ = false;
}

ReferenceReader::~ReferenceReader() = default;

ReferenceReader::Step ReferenceReader::fail(ErrorCode code, std::size_t abs_pos, std::string what) {
    error_ = Error{code, abs_pos, what + at(abs_pos)};
    return Step::Fail;
}

// End of the bytes that a token starting at p may use: a token is at most
// max_token_bytes long; `extra` lets text see the byte that ends it.
static inline std::size_t region_end(std::size_t len, std::size_t p, std::size_t limit) {
    return len - p > limit ? p + limit : len;
}

inline bool ReferenceReader::finish_token(Event& ev) {
    if (opts_.check_utf8 && ev.end > ascii_until_) return check_utf8(ev);
    pos_ = static_cast<std::size_t>(ev.raw.data() - data_) + ev.raw.size();
    return true;
}

bool ReferenceReader::check_utf8(Event& ev) {
    // Bytes before ascii_until_ are known to be ASCII or validated; look ahead
    // in the window in large steps so that most tokens need no check.
    const std::size_t end = static_cast<std::size_t>(ev.raw.data() - data_) + ev.raw.size();
    std::size_t from = std::max(ascii_until_, ev.start) - base_;
    std::size_t ahead = std::min(len_, std::max(end, from + 4096));
    std::size_t h = from + first_high_byte(data_ + from, ahead - from);
    ascii_until_ = base_ + h;
    if (h < end) {
        auto bad = utf8::first_invalid(ev.raw);
        if (bad != std::string_view::npos) {
            fail(ErrorCode::InvalidUtf8, ev.start + bad, "invalid UTF-8");
            return false;
        }
        ascii_until_ = ev.end;
    }
    pos_ = end;
    return true;
}

ReferenceReader::Step ReferenceReader::at_eof_error(std::size_t p, std::string what) {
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

std::expected<Event, Error> ReferenceReader::next() {
    if (error_) return std::unexpected(*error_);
    if (pending_pop_) {
        pending_pop_ = false;
        if (!scopes_.empty()) pop_scope();
    }
    std::expected<Event, Error> out(std::in_place);
    for (;;) {
        Step s = scan(*out);
        if (s == Step::Done) {
            if (out->kind == EventKind::Eof) done_ = true;
            return out;
        }
        if (s == Step::Fail) return std::unexpected(*error_);
        if (eof_ || !source_) {  // cannot happen: every request for more bytes checks eof_
            fail(ErrorCode::Syntax, base_ + pos_, "reader stalled");
            return std::unexpected(*error_);
        }
        if (!refill()) return std::unexpected(*error_);
    }
}

bool ReferenceReader::refill() {
    if (pos_ > 0) {
        std::memmove(buf_.get(), buf_.get() + pos_, len_ - pos_);
        base_ += pos_;
        len_ -= pos_;
        pos_ = 0;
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
    auto r = source_->read(std::span<Byte>(reinterpret_cast<Byte*>(buf_.get() + len_), cap_ - len_));
    if (!r) {
        error_ = Error{ErrorCode::Io, base_ + len_, "reading the input failed: " + r.error() + at(base_ + len_)};
        return false;
    }
    if (*r == 0) {
        eof_ = true;
    } else {
        len_ += std::min(*r, cap_ - len_);
    }
    return true;
}

ReferenceReader::Step ReferenceReader::scan(Event& ev) {
    std::size_t p = pos_;
    if (!bom_checked_) {
        if (len_ - p < 3 && !eof_) return Step::NeedMore;
        bom_checked_ = true;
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

ReferenceReader::Step ReferenceReader::scan_text(Event& ev, std::size_t p, std::size_t from) {
    // Text may run to max_token_bytes; the byte after it must be seen too.
    const std::size_t lim = region_end(len_, p, opts_.max_token_bytes + 1);
    const char* s = data_ + from;
    const std::size_t rem = lim - from;
    // Most texts are short: look at a few bytes before calling memchr.
    std::size_t stop = 0;
    const std::size_t quick = std::min<std::size_t>(rem, 16);
    while (stop < quick && s[stop] != '<' && s[stop] != '&') ++stop;
    bool lt = false, amp = false;
    if (stop < quick) {
        (s[stop] == '<' ? lt : amp) = true;
    } else if (stop < rem) {
        const void* l = std::memchr(s + stop, '<', rem - stop);
        std::size_t lstop = l ? static_cast<std::size_t>(static_cast<const char*>(l) - s) : rem;
        const void* a = std::memchr(s + stop, '&', lstop - stop);
        if (a) {
            stop = static_cast<std::size_t>(static_cast<const char*>(a) - s);
            amp = true;
        } else {
            stop = lstop;
            lt = l != nullptr;
        }
    }
    std::size_t e = from + stop;
    if (!lt && !amp) {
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

ReferenceReader::Step ReferenceReader::scan_ref(Event& ev, std::size_t p) {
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

ReferenceReader::Step ReferenceReader::scan_markup(Event& ev, std::size_t p) {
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

ReferenceReader::Step ReferenceReader::scan_start(Event& ev, std::size_t p) {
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

ReferenceReader::Step ReferenceReader::scan_end(Event& ev, std::size_t p) {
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

ReferenceReader::Step ReferenceReader::scan_bang(Event& ev, std::size_t p) {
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

ReferenceReader::Step ReferenceReader::scan_pi(Event& ev, std::size_t p) {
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

bool ReferenceReader::open_element(Event& ev) {
    if (depth_ >= opts_.max_depth) {
        fail(ErrorCode::TooDeep, ev.start, "elements nested deeper than " + std::to_string(opts_.max_depth) + " levels");
        return false;
    }
    if (ev.kind == EventKind::Start) {
        ++depth_;
        if (opts_.check_end_names) {
            std::string_view name = ev.name();
            if (source_) {
                open_names_.push_back({names_.size(), name.size()});
                names_.append(name);
            } else {
                open_names_.push_back({static_cast<std::size_t>(name.data() - data_), name.size()});
            }
        }
    }
    if (opts_.namespaces) {
        scopes_.push_back(bindings_.size());
        if (ev.kind == EventKind::Empty) pending_pop_ = true;
        if (!declare_namespaces(ev)) return false;
    }
    return true;
}

bool ReferenceReader::close_element(Event& ev) {
    if (depth_ == 0) {
        if (opts_.allow_unmatched_ends) return true;
        fail(ErrorCode::UnmatchedEndTag, ev.start, "end tag </" + shown(ev.name()) + "> with no open element");
        return false;
    }
    if (opts_.check_end_names) {
        const NameRef top = open_names_.back();
        std::string_view open((source_ ? names_.data() : data_) + top.at, top.len);
        if (!same_bytes(open, ev.name())) {
            fail(ErrorCode::MismatchedEndTag, ev.start,
                 "end tag </" + shown(ev.name()) + "> does not match start tag <" + shown(open) + ">");
            return false;
        }
        if (source_) names_.resize(top.at);
        open_names_.pop_back();
    }
    --depth_;
    if (opts_.namespaces) pending_pop_ = true;
    return true;
}

bool ReferenceReader::declare_namespaces(const Event& ev) {
    if (ev.content.find("xmlns") == std::string_view::npos) return true;
    const std::size_t skip = std::min(ev.name_len, ev.content.size());
    ReferenceAttributes attrs(ev.content.substr(skip), ev.content_pos + skip, false);
    for (std::expected<Attribute, Error> a; attrs.next(a);) {
        if (!a) continue;  // malformed attributes declare nothing
        const Attribute& at_ = *a;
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

void ReferenceReader::pop_scope() {
    const std::size_t mark = scopes_.back();
    scopes_.pop_back();
    if (mark < bindings_.size()) {
        arena_.resize(bindings_[mark].prefix_at);
        bindings_.resize(mark);
    }
}

std::optional<std::string_view> ReferenceReader::namespace_of(std::string_view prefix) const {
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

Resolved ReferenceReader::resolve(std::string_view qname, bool element) const {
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

Resolved ReferenceReader::resolve_element(std::string_view qname) const { return resolve(qname, true); }
Resolved ReferenceReader::resolve_attribute(std::string_view qname) const { return resolve(qname, false); }

}  // namespace base_test

