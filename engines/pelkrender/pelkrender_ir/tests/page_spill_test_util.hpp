#pragma once
// Hand-made spill values for reader tests.
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

#include "base/bytes.hpp"
#include "pelkrender_ir/backend/page_spill.hpp"

namespace spill_test {

namespace ps = pelkrender_ir::backend::page_spill;

struct W {
    base::Bytes b;

    W& raw(std::initializer_list<int> bytes) {
        for (int x : bytes) b.push_back(static_cast<std::uint8_t>(x));
        return *this;
    }
    W& varint(std::uint64_t v) {
        while (v >= 0x80) {
            b.push_back(static_cast<std::uint8_t>(v | 0x80));
            v >>= 7;
        }
        b.push_back(static_cast<std::uint8_t>(v));
        return *this;
    }
    W& null() { return raw({0}); }
    W& boolean(bool v) { return raw({v ? 2 : 1}); }
    W& u(std::uint64_t v) { return raw({3}).varint(v); }
    W& neg(std::int64_t v) {
        raw({4});
        return varint((static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63));
    }
    W& f(double v) {
        raw({5});
        std::uint64_t bits;
        std::memcpy(&bits, &v, 8);
        for (int i = 0; i < 8; ++i) b.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
        return *this;
    }
    W& key(std::string_view k) {
        varint(k.size());
        b.insert(b.end(), k.begin(), k.end());
        return *this;
    }
    W& s(std::string_view v) { return raw({6}).key(v); }
    W& arr(std::uint64_t n) { return raw({7}).varint(n); }
    W& obj(std::uint64_t n) { return raw({8}).varint(n); }
    W& add(const W& other) {
        b.insert(b.end(), other.b.begin(), other.b.end());
        return *this;
    }
    W& point(double x, double y) { return obj(2).key("x").f(x).key("y").f(y); }
    W& rect(double x, double y, double w, double h) {
        return obj(4).key("x").f(x).key("y").f(y).key("width").f(w).key("height").f(h);
    }
    W& rgba(int r, int g, int bl, int a) { return obj(4).key("r").u(r).key("g").u(g).key("b").u(bl).key("a").u(a); }
    base::ByteView view() const { return base::ByteView(b); }
};

// A page value of size 100 x 100 whose "ops" array holds `n` elements taken
// from `ops`, with no annotations.
inline W page_with_ops(std::uint64_t n, const W& ops) {
    W w;
    w.obj(4).key("size").obj(2).key("width").f(100).key("height").f(100).key("label").null();
    w.key("ops").arr(n).add(ops);
    w.key("annotations").arr(0);
    return w;
}

// A fill op whose paint is `paint` and fill rule `rule`.
inline W fill_op(const W& rule, const W& paint) {
    W w;
    w.obj(1).key("fill").obj(3).key("path").arr(0).key("fill_rule").add(rule).key("paint").add(paint);
    return w;
}

inline std::string hex(base::ByteView b) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < b.size(); ++i) {
        if (i) out += ' ';
        out += digits[b[i] >> 4];
        out += digits[b[i] & 15];
    }
    return out;
}

// Reads one T from the bytes; the error message, or "" on success.
template <typename T>
std::string read_error(const W& w) {
    ps::SpillDeserializer de(w.view());
    auto v = ps::read_value<T>(de);
    return v ? std::string() : v.error().message;
}

}  // namespace spill_test
