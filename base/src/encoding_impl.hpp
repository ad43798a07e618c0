#pragma once
// Shared pieces of the legacy text encodings: the UTF-8 output buffer, the
// error policy of the decoders and the encoders' reverse indexes.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/encoding.hpp"

namespace base::encoding::detail {

inline constexpr std::size_t no_error = static_cast<std::size_t>(-1);

// The UTF-8 of a code point below U+10000 and above 0, packed little-endian
// with the byte count in the top byte; 0 for 0 (no character).
constexpr std::uint32_t pack_utf8(char32_t c) {
    if (c == 0) return 0;
    if (c < 0x80) return (1u << 24) | c;
    if (c < 0x800) return (2u << 24) | ((0x80 | (c & 0x3F)) << 8) | (0xC0 | (c >> 6));
    return (3u << 24) | ((0x80 | (c & 0x3F)) << 16) | ((0x80 | ((c >> 6) & 0x3F)) << 8) | (0xE0 | (c >> 12));
}

// UTF-8 output written through a raw pointer. The string's size is the
// capacity while writing; take() trims it to what was written.
class Sink {
public:
    explicit Sink(std::size_t hint) { grow_to(std::max<std::size_t>(hint, 32)); }

    // Every decoder step writes at most this many bytes (eight single-byte
    // characters of three bytes each).
    static constexpr std::size_t step_room = 32;

    void ensure() {
        if (static_cast<std::size_t>(end_ - w_) < step_room) grow_to(buf_.size() * 2);
    }
    void byte(std::uint8_t b) { *w_++ = static_cast<char>(b); }
    // Writes eight bytes without advancing; `advance` keeps some of them.
    void raw8(std::uint64_t v) { std::memcpy(w_, &v, 8); }
    void advance(std::size_t k) { w_ += k; }
    void code_point(char32_t c) {
        if (c < 0x80) {
            *w_++ = static_cast<char>(c);
        } else if (c < 0x800) {
            w_[0] = static_cast<char>(0xC0 | (c >> 6));
            w_[1] = static_cast<char>(0x80 | (c & 0x3F));
            w_ += 2;
        } else if (c < 0x10000) {
            w_[0] = static_cast<char>(0xE0 | (c >> 12));
            w_[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            w_[2] = static_cast<char>(0x80 | (c & 0x3F));
            w_ += 3;
        } else {
            w_[0] = static_cast<char>(0xF0 | (c >> 18));
            w_[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            w_[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            w_[3] = static_cast<char>(0x80 | (c & 0x3F));
            w_ += 4;
        }
    }
    // Up to three UTF-8 bytes packed as pack_utf8 makes them.
    void packed(std::uint32_t e) {
        w_[0] = static_cast<char>(e);
        w_[1] = static_cast<char>(e >> 8);
        w_[2] = static_cast<char>(e >> 16);
        w_ += e >> 24;
    }
    void replacement() {
        w_[0] = '\xEF';
        w_[1] = '\xBF';
        w_[2] = '\xBD';
        w_ += 3;
    }
    std::string take() {
        buf_.resize(static_cast<std::size_t>(w_ - buf_.data()));
        return std::move(buf_);
    }

private:
    void grow_to(std::size_t size) {
        std::size_t used = buf_.empty() ? 0 : static_cast<std::size_t>(w_ - buf_.data());
        buf_.resize_and_overwrite(size, [](char*, std::size_t n) { return n; });
        w_ = buf_.data() + used;
        end_ = buf_.data() + buf_.size();
    }

    std::string buf_;
    char* w_ = nullptr;
    char* end_ = nullptr;
};

// A decoder's reaction to an error at byte offset `at`: the lossy form writes
// U+FFFD and goes on (returns false), the strict form records the offset and
// stops (returns true).
template <bool Strict>
inline bool fail(Sink& out, std::size_t& error, std::size_t at) {
    if constexpr (Strict) {
        error = at;
        return true;
    } else {
        (void)error;
        (void)at;
        out.replacement();
        return false;
    }
}

// Copies the ASCII bytes that start at `p` (eight are readable), up to eight of
// them; returns how many. All eight bytes are written, the output advances by
// the count.
inline std::size_t copy_ascii8(const std::uint8_t* p, Sink& out) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    out.raw8(v);
    std::uint64_t high = v & 0x8080808080808080ULL;
    std::size_t k = 8;
    if (high != 0) {
        if constexpr (std::endian::native == std::endian::little)
            k = static_cast<std::size_t>(std::countr_zero(high)) / 8;
        else
            k = static_cast<std::size_t>(std::countl_zero(high)) / 8;
    }
    out.advance(k);
    return k;
}

// Code point to pointer, sorted by code point.
class ReverseIndex {
public:
    struct Entry {
        char32_t code_point;
        std::uint32_t pointer;
    };
    // Keeps the first pointer of each code point (pointers are added in
    // ascending order), or the last one where `keep_last` says so.
    template <typename T, typename Skip, typename KeepLast>
    static ReverseIndex build(const T* index, std::size_t size, Skip skip, KeepLast keep_last) {
        ReverseIndex r;
        r.entries_.reserve(size);
        for (std::size_t p = 0; p < size; ++p)
            if (index[p] != 0 && !skip(p))
                r.entries_.push_back({static_cast<char32_t>(index[p]), static_cast<std::uint32_t>(p)});
        std::stable_sort(r.entries_.begin(), r.entries_.end(),
                         [](const Entry& a, const Entry& b) { return a.code_point < b.code_point; });
        std::vector<Entry> unique;
        unique.reserve(r.entries_.size());
        for (const Entry& e : r.entries_) {
            if (!unique.empty() && unique.back().code_point == e.code_point) {
                if (keep_last(e.code_point)) unique.back() = e;
                continue;
            }
            unique.push_back(e);
        }
        r.entries_ = std::move(unique);
        return r;
    }
    // The pointer of `c`, or -1.
    long find(char32_t c) const {
        auto it = std::lower_bound(entries_.begin(), entries_.end(), c,
                                   [](const Entry& e, char32_t v) { return e.code_point < v; });
        if (it == entries_.end() || it->code_point != c) return -1;
        return static_cast<long>(it->pointer);
    }

private:
    std::vector<Entry> entries_;
};

// Multi-byte decoders: return no_error or the offset of the first error (strict).
template <bool Strict> std::size_t decode_gb18030(ByteView in, Sink& out);
template <bool Strict> std::size_t decode_big5(ByteView in, Sink& out);
template <bool Strict> std::size_t decode_euc_jp(ByteView in, Sink& out);
template <bool Strict> std::size_t decode_iso_2022_jp(ByteView in, Sink& out);
template <bool Strict> std::size_t decode_shift_jis(ByteView in, Sink& out);
template <bool Strict> std::size_t decode_euc_kr(ByteView in, Sink& out);

// Multi-byte encoders: append to `out`; return false when `c` cannot be encoded.
bool encode_gb18030(char32_t c, bool gbk, Bytes& out);
bool encode_big5(char32_t c, Bytes& out);
bool encode_euc_jp(char32_t c, Bytes& out);
bool encode_shift_jis(char32_t c, Bytes& out);
bool encode_euc_kr(char32_t c, Bytes& out);

// ISO-2022-JP's encoder keeps a state between characters.
class Iso2022JpEncoder {
public:
    bool put(char32_t c, Bytes& out);
    void finish(Bytes& out);

private:
    enum class State : std::uint8_t { ascii, roman, jis0208 };
    State state_ = State::ascii;
};

}  // namespace base::encoding::detail
