#pragma once
// Compact node storage of a model: fixed records plus packed texts in an arena.
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pelkrender_agent/model.hpp"

namespace pelkrender_agent::model::detail {

inline constexpr std::uint32_t kNone = 0xFFFFFFFFu;

// Packed text fields of a node, in blob order.
enum Field : unsigned {
    kSegment = 0,  // the address segment, always present
    kIdKey,
    kNameKey,
    kFp,
    kLabel,
    kText,
    kFormula,
    kArray,
    kA1,
    kError,
    kFieldCount
};
inline constexpr std::uint16_t kNameCi = 1u << 12;

// Fixed part of a node.
struct Rec {
    const char* blob;      // [varint length, bytes] for every present field in order
    std::uint32_t pos;     // below the node count, so 32 bits hold it
    std::uint32_t parent;  // kNone for a root
    std::uint32_t value;   // index into values, kNone when absent
    std::uint32_t addr_len;
    std::uint32_t parts;     // index into part_refs; 0 is (no parts, no part set)
    std::uint16_t kind;      // index into words
    std::uint16_t seg;
    std::uint16_t hidden;    // word index + 1, 0 when absent
    std::uint16_t channel;
    std::uint16_t mask;      // bit f: field f present; kNameCi
};
static_assert(sizeof(Rec) == 40);

// Append-only storage of node texts in large blocks; blobs never move.
class Arena {
public:
    char* alloc(std::size_t n) {
        if (n > kBlock / 4) {  // a large text gets a block of its own
            blocks_.push_back(std::unique_ptr<char[]>(new char[n]));
            sizes_.push_back(n);
            used_ += n;
            return blocks_.back().get();
        }
        if (n > left_) {
            blocks_.push_back(std::unique_ptr<char[]>(new char[kBlock]));
            sizes_.push_back(kBlock);
            cur_ = blocks_.back().get();
            left_ = kBlock;
        }
        char* p = cur_;
        cur_ += n;
        left_ -= n;
        used_ += n;
        return p;
    }
    std::uint64_t capacity() const {
        std::uint64_t t = 0;
        for (auto s : sizes_) t += s;
        return t;
    }
    std::uint64_t used() const { return used_; }

private:
    static constexpr std::size_t kBlock = std::size_t{1} << 20;
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::vector<std::size_t> sizes_;
    char* cur_ = nullptr;
    std::size_t left_ = 0;
    std::uint64_t used_ = 0;
};

inline std::uint64_t read_varint(const char*& p) {
    std::uint64_t v = 0;
    int shift = 0;
    for (;;) {
        auto b = static_cast<unsigned char>(*p++);
        v |= std::uint64_t(b & 0x7F) << shift;
        if (!(b & 0x80)) return v;
        shift += 7;
    }
}
inline std::size_t varint_size(std::uint64_t v) {
    std::size_t n = 1;
    while (v >= 0x80) {
        v >>= 7;
        ++n;
    }
    return n;
}
inline char* write_varint(char* p, std::uint64_t v) {
    while (v >= 0x80) {
        *p++ = static_cast<char>((v & 0x7F) | 0x80);
        v >>= 7;
    }
    *p++ = static_cast<char>(v);
    return p;
}

struct ModelData {
    std::vector<Rec> recs;
    Arena arena;
    std::deque<NodeValue> values;  // grows without moving its elements
    std::vector<base::StaticText> words;  // kind, seg, hidden and channel words
    std::vector<std::vector<std::string>> part_lists;                       // [0] empty
    std::vector<std::shared_ptr<const std::vector<std::string>>> part_sets;  // [0] absent
    std::vector<std::pair<std::uint32_t, std::uint32_t>> part_refs;          // (list, set); [0] = (0, 0)

    const std::vector<std::string>& parts_of(std::size_t i) const { return part_lists[part_refs[recs[i].parts].first]; }
    const std::shared_ptr<const std::vector<std::string>>& part_set_of(std::size_t i) const {
        return part_sets[part_refs[recs[i].parts].second];
    }

    static std::string_view empty_view() { return {}; }

    bool has(std::size_t i, Field f) const { return recs[i].mask & (1u << f); }
    // Field f of node i; empty when absent.
    std::string_view field(std::size_t i, Field f) const {
        const Rec& r = recs[i];
        if (!(r.mask & (1u << f))) return {};
        const char* p = r.blob;
        for (unsigned k = 0; k < f; ++k) {
            if (!(r.mask & (1u << k))) continue;
            std::uint64_t n = read_varint(p);
            p += n;
        }
        std::uint64_t n = read_varint(p);
        return {p, static_cast<std::size_t>(n)};
    }
    std::optional<std::string_view> opt(std::size_t i, Field f) const {
        if (!has(i, f)) return std::nullopt;
        return field(i, f);
    }
    std::string_view segment(std::size_t i) const {
        const char* p = recs[i].blob;
        std::uint64_t n = read_varint(p);
        return {p, static_cast<std::size_t>(n)};
    }
    std::string_view seg_word(std::size_t i) const { return words[recs[i].seg].view(); }
    bool keyed(std::size_t i) const { return recs[i].mask & ((1u << kIdKey) | (1u << kNameKey)); }
    const NodeValue* value(std::size_t i) const {
        auto v = recs[i].value;
        return v == kNone ? nullptr : &values[v];
    }
    // Writes the address of node i into `out` (replacing its content).
    void addr_into(std::size_t i, std::string& out) const {
        out.resize(recs[i].addr_len);
        std::size_t end = out.size();
        std::size_t n = i;
        for (;;) {
            auto s = segment(n);
            end -= s.size();
            std::memcpy(out.data() + end, s.data(), s.size());
            if (recs[n].parent == kNone) break;
            out[--end] = '/';
            n = recs[n].parent;
        }
    }
    std::string addr(std::size_t i) const {
        std::string s;
        addr_into(i, s);
        return s;
    }
    bool addr_equals(std::size_t i, std::string_view a) const {
        if (recs[i].addr_len != a.size()) return false;
        std::size_t end = a.size();
        std::size_t n = i;
        for (;;) {
            auto s = segment(n);
            if (end < s.size() || std::memcmp(a.data() + end - s.size(), s.data(), s.size()) != 0) return false;
            end -= s.size();
            if (recs[n].parent == kNone) return end == 0;
            if (end == 0 || a[end - 1] != '/') return false;
            --end;
            n = recs[n].parent;
        }
    }
    // Word index of a text, or -1.
    int word_index(std::string_view w) const {
        for (std::size_t k = 0; k < words.size(); ++k)
            if (words[k].view() == w) return static_cast<int>(k);
        return -1;
    }
};

}  // namespace pelkrender_agent::model::detail
