// Model diff: address pairing, sibling re-pairing, row moves and change records.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "base/utf8.hpp"
#include "model_data.hpp"
#include "model_internal.hpp"
#include "pelkrender_agent/digest.hpp"
#include "pelkrender_agent/model_diff.hpp"

namespace pelkrender_agent::model {

using detail::kNone;
using detail::ModelData;
using json = nlohmann::json;

namespace {

// ---- address classes ----

std::uint64_t process_seed() {
    static const std::uint64_t seed = [] {
        static int anchor;
        auto t = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        return (reinterpret_cast<std::uintptr_t>(&anchor) * 0x9E3779B97F4A7C15ull) ^ t;
    }();
    return seed;
}

std::uint64_t fmix(std::uint64_t k) {
    k ^= k >> 33;
    k *= 0xFF51AFD7ED558CCDull;
    k ^= k >> 33;
    k *= 0xC4CEB9FE1A85EC53ull;
    k ^= k >> 33;
    return k;
}

// Addresses split at every "/" form a trie of pieces: two addresses are equal
// exactly when they end in the same trie entry, whatever node segments the
// pieces came from. A class is the position of its entry; each class keeps the
// last node of the indexed model whose address it is.
class AddrIndex {
public:
    explicit AddrIndex(const ModelData& m) : seed_(process_seed()) {
        std::size_t cap = 16;
        while (cap < m.recs.size() * 2) cap <<= 1;
        table_.assign(cap, Ref{});
        entries_.reserve(m.recs.size());
        cls_.assign(m.recs.size(), kNone);
        walk(m, cls_, [&](std::size_t i, std::uint32_t c, const std::uint64_t* h) {
            std::string_view seg = m.segment(i);
            if (h) {
                c = find_or_add(c, seg, *h);
            } else {
                for_pieces(seg, [&](std::string_view piece) { c = find_or_add(c, piece, hash(c, piece)); });
            }
            entries_[c].node = static_cast<std::uint32_t>(i);  // the later node wins
            cls_[i] = c;
        });
    }

    // For each node of `o`: the class of an equal address here, or kNone.
    std::vector<std::uint32_t> match(const ModelData& o) const {
        std::vector<std::uint32_t> ocls(o.recs.size(), kNone);
        std::vector<std::uint32_t> prefix(o.recs.size(), kNone);  // class of the address, node or not
        walk(o, prefix, [&](std::size_t r, std::uint32_t c, const std::uint64_t* h) {
            std::string_view seg = o.segment(r);
            if (h) {
                c = find(c, seg, *h);
            } else {
                for_pieces(seg, [&](std::string_view piece) {
                    if (c != kNone) c = find(c, piece, hash(c, piece));
                });
            }
            prefix[r] = c;
            if (c != kNone && entries_[c].node != kNone) ocls[r] = c;
        });
        return ocls;
    }

    std::uint32_t last(std::uint32_t cls) const { return entries_[cls].node; }

private:
    static constexpr std::uint32_t kRoot = kNone - 1;
    static constexpr std::size_t kAhead = 16;
    struct Ref {
        std::uint32_t tag = 0;
        std::uint32_t entry = kNone;
    };
    struct Entry {
        const char* piece;
        std::uint32_t len;
        std::uint32_t parent;  // parent class, kRoot at the top
        std::uint32_t node;    // last node with this address; kNone for a bare prefix
        std::uint32_t low;     // low half of the hash, for rehashing
    };

    // Visits the nodes of `m` in order with the class of their parent's address
    // (kRoot for roots), skipping nodes whose parent address has no class. Hashes
    // of single-piece segments are computed ahead and their table slots, entries
    // and piece texts prefetched, so the lookups do not wait on memory one by one.
    template <typename F>
    void walk(const ModelData& m, const std::vector<std::uint32_t>& cls, F&& visit) const {
        struct Pending {
            std::uint64_t h;
            bool ok;
        };
        Pending ring[kAhead] = {};
        const std::size_t n = m.recs.size();
        const std::size_t mask = table_.size() - 1;
        auto parent_cls = [&](std::size_t j) {
            std::uint32_t p = m.recs[j].parent;
            return p == kNone ? kRoot : cls[p];
        };
        for (std::size_t i = 0; i < n; ++i) {
            if (std::size_t j = i + kAhead - 1; j < n) {
                Pending& pj = ring[j % kAhead];
                pj.ok = false;
                std::uint32_t p = m.recs[j].parent;
                if (p == kNone || p < i) {
                    std::uint32_t c = parent_cls(j);
                    std::string_view seg = m.segment(j);
                    if (c != kNone && seg.find('/') == std::string_view::npos) {
                        pj = {hash(c, seg), true};
                        __builtin_prefetch(&table_[pj.h & mask]);
                    }
                }
            }
            if (std::size_t j = i + kAhead / 2; j < n && ring[j % kAhead].ok) {
                const Ref& ref = table_[ring[j % kAhead].h & mask];
                if (ref.entry != kNone) __builtin_prefetch(&entries_[ref.entry]);
            }
            if (std::size_t j = i + kAhead / 4; j < n && ring[j % kAhead].ok) {
                const Ref& ref = table_[ring[j % kAhead].h & mask];
                if (ref.entry != kNone) __builtin_prefetch(entries_[ref.entry].piece);
            }
            std::uint32_t c = parent_cls(i);
            if (c == kNone) continue;  // nothing here has this node's parent address as a prefix
            const Pending& pi = ring[i % kAhead];
            visit(i, c, pi.ok ? &pi.h : nullptr);
        }
    }

    template <typename F>
    static void for_pieces(std::string_view seg, F&& f) {
        for (;;) {
            std::size_t slash = seg.find('/');
            if (slash == std::string_view::npos) {
                f(seg);
                return;
            }
            f(seg.substr(0, slash));
            seg.remove_prefix(slash + 1);
        }
    }

    std::uint64_t hash(std::uint32_t parent, std::string_view piece) const {
        return fmix(std::hash<std::string_view>{}(piece) ^ (std::uint64_t(parent) * 0x9E3779B97F4A7C15ull) ^ seed_);
    }

    std::uint32_t find(std::uint32_t parent, std::string_view piece, std::uint64_t h) const {
        const auto tag = static_cast<std::uint32_t>(h >> 32);
        const std::size_t mask = table_.size() - 1;
        for (std::size_t at = h & mask;; at = (at + 1) & mask) {
            const Ref& ref = table_[at];
            if (ref.entry == kNone) return kNone;
            if (ref.tag != tag) continue;
            const Entry& e = entries_[ref.entry];
            if (e.parent == parent && std::string_view(e.piece, e.len) == piece) return ref.entry;
        }
    }

    std::uint32_t find_or_add(std::uint32_t parent, std::string_view piece, std::uint64_t h) {
        const auto tag = static_cast<std::uint32_t>(h >> 32);
        std::size_t mask = table_.size() - 1;
        for (std::size_t at = h & mask;; at = (at + 1) & mask) {
            Ref& ref = table_[at];
            if (ref.entry == kNone) {
                auto id = static_cast<std::uint32_t>(entries_.size());
                entries_.push_back({piece.data(), static_cast<std::uint32_t>(piece.size()), parent, kNone,
                                    static_cast<std::uint32_t>(h)});
                ref = {tag, id};
                if (entries_.size() * 4 > table_.size() * 3) grow();
                return id;
            }
            if (ref.tag != tag) continue;
            const Entry& e = entries_[ref.entry];
            if (e.parent == parent && std::string_view(e.piece, e.len) == piece) return ref.entry;
        }
    }

    void grow() {
        std::vector<Ref> old = std::move(table_);
        table_.assign(old.size() * 2, Ref{});
        const std::size_t mask = table_.size() - 1;
        for (const Ref& ref : old) {
            if (ref.entry == kNone) continue;
            std::size_t at = entries_[ref.entry].low & mask;
            while (table_[at].entry != kNone) at = (at + 1) & mask;
            table_[at] = ref;
        }
    }

    std::uint64_t seed_;
    std::vector<Ref> table_;
    std::vector<Entry> entries_;  // a class is the index of its entry
    std::vector<std::uint32_t> cls_;
};

// ---- sibling groups as contiguous runs ----

class GroupIndex {
public:
    explicit GroupIndex(const ModelData& m) : m_(m) {
        const std::size_t n = m.recs.size();
        start_.assign(n + 2, 0);
        for (std::size_t i = 0; i < n; ++i) ++start_[bucket(m.recs[i].parent) + 1];
        for (std::size_t b = 1; b < start_.size(); ++b) start_[b] += start_[b - 1];
        order_.resize(n);
        std::vector<std::uint32_t> fill(start_.begin(), start_.end() - 1);
        for (std::size_t i = 0; i < n; ++i) order_[fill[bucket(m.recs[i].parent)]++] = static_cast<std::uint32_t>(i);
        for (std::size_t b = 0; b + 1 < start_.size(); ++b) {
            auto first = order_.begin() + start_[b], last = order_.begin() + start_[b + 1];
            if (last - first < 2) continue;
            bool one_seg = std::all_of(first, last, [&](std::uint32_t k) { return m.recs[k].seg == m.recs[*first].seg; });
            if (!one_seg)
                std::stable_sort(first, last, [&](std::uint32_t a, std::uint32_t c) { return m.recs[a].seg < m.recs[c].seg; });
        }
    }

    // Members of (parent, seg) in model order.
    std::span<const std::uint32_t> group(std::uint32_t parent, std::uint16_t seg) const {
        std::size_t b = bucket(parent);
        auto first = order_.begin() + start_[b], last = order_.begin() + start_[b + 1];
        auto lo = std::lower_bound(first, last, seg, [&](std::uint32_t k, std::uint16_t s) { return m_.recs[k].seg < s; });
        auto hi = std::upper_bound(lo, last, seg, [&](std::uint16_t s, std::uint32_t k) { return s < m_.recs[k].seg; });
        return {order_.data() + (lo - order_.begin()), static_cast<std::size_t>(hi - lo)};
    }

private:
    static std::size_t bucket(std::uint32_t parent) { return parent == kNone ? 0 : std::size_t(parent) + 1; }
    const ModelData& m_;
    std::vector<std::uint32_t> start_;
    std::vector<std::uint32_t> order_;
};

// ---- words and alignment ----

std::vector<std::string_view> words_of(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t pos = 0, word_start = std::string_view::npos;
    while (pos < text.size()) {
        std::size_t at = pos;
        auto c = base::utf8::next(text, pos);
        bool alnum = c && detail::is_alphanumeric(*c);
        if (alnum && word_start == std::string_view::npos) word_start = at;
        if (!alnum && word_start != std::string_view::npos) {
            out.push_back(text.substr(word_start, at - word_start));
            word_start = std::string_view::npos;
        }
    }
    if (word_start != std::string_view::npos) out.push_back(text.substr(word_start));
    std::sort(out.begin(), out.end());
    return out;
}

std::uint64_t similarity(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b) {
    if (a.empty() || b.empty()) return 0;
    std::uint64_t c = 0;
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i] == b[j]) {
            ++c;
            ++i;
            ++j;
        } else if (a[i] < b[j]) {
            ++i;
        } else {
            ++j;
        }
    }
    return 2000 * c / (a.size() + b.size());
}

constexpr std::uint64_t kBandCells = 1'048'576;

// Banded alignment of pending nodes (rows) with candidates (columns), keeping
// document order; returns (row, column) pairs.
std::vector<std::pair<std::size_t, std::size_t>> align(const std::vector<std::vector<std::string_view>>& rows,
                                                       const std::vector<std::vector<std::string_view>>& cols) {
    const std::uint64_t n = rows.size(), m = cols.size();
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    if (n == 0 || m == 0) return pairs;
    const std::uint64_t w = std::max((m + n - 1) / n, kBandCells / n);
    auto band_lo = [&](std::uint64_t i) {
        std::uint64_t c = i * m / n;
        return c > w ? c - w : 0;
    };
    auto band_hi = [&](std::uint64_t i) {
        std::uint64_t c = i * m / n;
        std::uint64_t h = c + w < c ? ~std::uint64_t(0) : c + w;  // saturating
        return std::min(m - 1, h);
    };
    struct Val {
        std::uint64_t score = 0, pairs = 0;
        bool operator>(const Val& o) const { return score != o.score ? score > o.score : pairs > o.pairs; }
    };
    enum : std::uint8_t { kPair = 0, kSkipCand = 1, kSkipPending = 2 };
    std::vector<std::uint64_t> row_off(n + 1, 0);
    for (std::uint64_t i = 0; i < n; ++i) row_off[i + 1] = row_off[i] + (band_hi(i) - band_lo(i) + 1);
    std::vector<std::uint8_t> choice(row_off[n]);
    std::vector<Val> next(m + 1), cur(m + 1);  // row n (border) is all (0, 0)
    for (std::uint64_t ii = n; ii-- > 0;) {
        const std::uint64_t lo = band_lo(ii), hi = band_hi(ii);
        const bool next_border = ii + 1 == n;
        const std::uint64_t nlo = next_border ? 0 : band_lo(ii + 1), nhi = next_border ? m : band_hi(ii + 1);
        auto next_avail = [&](std::uint64_t j) { return next_border || j == m || (j >= nlo && j <= nhi); };
        cur[m] = Val{};
        for (std::uint64_t j = hi + 1; j-- > lo;) {
            bool have = false;
            Val best;
            std::uint8_t pick = kPair;
            if (next_avail(j + 1)) {
                const Val& d = next[j + 1];
                best = Val{similarity(rows[ii], cols[j]) + d.score, d.pairs + 1};
                have = true;
            }
            if (j + 1 == m || j + 1 <= hi) {  // V(i, j + 1) is in the band or on the border
                const Val& v = cur[j + 1];
                if (!have || v > best) {
                    best = v;
                    pick = kSkipCand;
                    have = true;
                }
            }
            if (next_avail(j)) {
                const Val& v = next[j];
                if (!have || v > best) {
                    best = v;
                    pick = kSkipPending;
                    have = true;
                }
            }
            cur[j] = best;
            choice[row_off[ii] + (j - lo)] = pick;
        }
        std::swap(cur, next);
    }
    std::uint64_t i = 0, j = 0;
    while (i < n && j < m) {
        switch (choice[row_off[i] + (j - band_lo(i))]) {
            case kPair:
                pairs.emplace_back(i, j);
                ++i;
                ++j;
                break;
            case kSkipCand: ++j; break;
            default: ++i; break;
        }
    }
    return pairs;
}

// ---- pairing state ----

struct Pairing {
    std::vector<std::uint32_t> partner;  // per result node
    std::vector<bool> taken;             // per base node
    std::vector<bool> released;          // per base node
    std::size_t released_count = 0;

    void withdraw(std::size_t r) {
        std::uint32_t b = partner[r];
        partner[r] = kNone;
        taken[b] = false;
        if (!released[b]) {
            released[b] = true;
            ++released_count;
        }
    }
};

// Fingerprint counts of one result group and one base group, in a flat table
// that refers to the fingerprints in place.
class FpCounts {
public:
    FpCounts(const ModelData& B, const ModelData& R, std::size_t n) : B_(B), R_(R) {
        std::size_t cap = 16;
        while (cap < n + n / 2) cap <<= 1;
        slots_.assign(cap, Slot{});
    }
    void add(std::uint32_t node, bool result) {
        Slot& s = find(result ? R_ : B_, node, result);
        ++(result ? s.rc : s.bc);
    }
    // The result node's fingerprint occurs as often in the result group as in the base group.
    bool balanced(std::uint32_t node) {
        const Slot& s = find(R_, node, true);
        return s.rc == s.bc;
    }

private:
    struct Slot {
        std::uint32_t node = kNone;  // a node holding the fingerprint; top bit: result side
        std::uint32_t tag = 0;
        std::uint32_t rc = 0;
        std::uint32_t bc = 0;
    };
    static constexpr std::uint32_t kResult = 0x80000000u;
    std::string_view fp_of(std::uint32_t ref) const {
        return (ref & kResult) ? R_.field(ref & ~kResult, detail::kFp) : B_.field(ref, detail::kFp);
    }
    Slot& find(const ModelData& m, std::uint32_t node, bool result) {
        std::string_view fp = m.field(node, detail::kFp);
        const std::uint64_t h = std::hash<std::string_view>{}(fp);
        const auto tag = static_cast<std::uint32_t>(h >> 32);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t at = h & mask;; at = (at + 1) & mask) {
            Slot& s = slots_[at];
            if (s.node == kNone) {
                s.node = result ? (node | kResult) : node;
                s.tag = tag;
                return s;
            }
            if (s.tag == tag && fp_of(s.node) == fp) return s;
        }
    }
    const ModelData& B_;
    const ModelData& R_;
    std::vector<Slot> slots_;
};

void repair(const ModelData& B, const ModelData& R, Pairing& st) {
    const std::size_t nr = R.recs.size();
    std::vector<bool> in_result;  // base node whose address occurs in the result
    std::optional<GroupIndex> gb, gr;
    std::vector<int> segmap;  // result word -> base word
    auto build = [&] {
        if (gb) return;
        AddrIndex ri(R);
        auto bcls = ri.match(B);
        in_result.resize(B.recs.size());
        for (std::size_t b = 0; b < bcls.size(); ++b) in_result[b] = bcls[b] != kNone;
        gb.emplace(B);
        gr.emplace(R);
        segmap.resize(R.words.size());
        for (std::size_t w = 0; w < R.words.size(); ++w) segmap[w] = B.word_index(R.words[w].view());
    };
    auto group_key = [](std::uint32_t parent, std::uint16_t seg) {
        return (std::uint64_t(parent == kNone ? 0 : std::uint64_t(parent) + 1) << 16) | seg;
    };
    std::unordered_set<std::uint64_t> seen, fp_compared;
    struct Block {
        std::vector<std::uint32_t> pending;
        std::size_t lo, hi;
    };
    for (;;) {
        seen.clear();
        for (std::size_t r = 0; r < nr; ++r) {
            if (R.keyed(r) || st.partner[r] != kNone) continue;
            const std::uint32_t p = R.recs[r].parent;
            const std::uint16_t rseg = R.recs[r].seg;
            const std::uint64_t g = group_key(p, rseg);
            if (!seen.insert(g).second) continue;
            std::uint32_t bparent = kNone;
            if (p != kNone) {
                bparent = st.partner[p];
                if (bparent == kNone) continue;
            }
            build();
            if (segmap[rseg] < 0) continue;
            auto bl = gb->group(bparent, static_cast<std::uint16_t>(segmap[rseg]));
            if (bl.empty()) continue;
            auto rl = gr->group(p, rseg);

            if (fp_compared.insert(g).second) {
                bool trigger = std::any_of(bl.begin(), bl.end(),
                                           [&](std::uint32_t b) { return !st.taken[b] && !B.keyed(b) && !in_result[b]; });
                if (trigger) {
                    FpCounts counts(B, R, rl.size() + bl.size());
                    for (auto x : rl)
                        if (R.has(x, detail::kFp)) counts.add(x, true);
                    for (auto b : bl)
                        if (B.has(b, detail::kFp)) counts.add(b, false);
                    for (auto x : rl) {
                        if (R.keyed(x) || !R.has(x, detail::kFp)) continue;
                        if (!counts.balanced(x) && st.partner[x] != kNone) st.withdraw(x);
                    }
                }
            }

            std::vector<Block> blocks;
            std::vector<std::uint32_t> pending;
            std::size_t c = 0;
            for (auto s : rl) {
                if (std::uint32_t b = st.partner[s]; b != kNone) {
                    auto it = std::lower_bound(bl.begin() + c, bl.end(), b);
                    if (it != bl.end() && *it == b) {
                        std::size_t q = it - bl.begin();
                        if (!pending.empty()) blocks.push_back({std::move(pending), c, q});
                        pending.clear();
                        c = q + 1;
                    }
                } else if (!R.keyed(s)) {
                    pending.push_back(s);
                }
            }
            if (!pending.empty()) blocks.push_back({std::move(pending), c, bl.size()});

            for (const Block& blk : blocks) {
                std::vector<std::uint32_t> cand;
                for (std::size_t k = blk.lo; k < blk.hi; ++k) {
                    std::uint32_t b = bl[k];
                    if (!st.taken[b] && !B.keyed(b) && (st.released[b] || !in_result[b])) cand.push_back(b);
                }
                if (cand.empty()) continue;
                std::vector<std::vector<std::string_view>> rw, cw;
                rw.reserve(blk.pending.size());
                cw.reserve(cand.size());
                for (auto s : blk.pending) rw.push_back(words_of(R.field(s, detail::kText)));
                for (auto b : cand) cw.push_back(words_of(B.field(b, detail::kText)));
                for (auto [i, j] : align(rw, cw)) {
                    st.partner[blk.pending[i]] = cand[j];
                    st.taken[cand[j]] = true;
                }
            }
        }
        if (st.released_count == 0) return;
        std::vector<std::size_t> bad;
        for (std::size_t r = 0; r < nr; ++r) {
            std::uint32_t b = st.partner[r];
            if (b == kNone || R.keyed(r) || R.recs[r].parent == kNone) continue;
            std::uint32_t P = st.partner[R.recs[r].parent];
            std::uint32_t bp = B.recs[b].parent;
            if ((P != kNone && bp != P) || (P == kNone && bp != kNone)) bad.push_back(r);
        }
        if (bad.empty()) return;
        for (auto r : bad) st.withdraw(r);
    }
}

// ---- records ----

std::vector<std::string> parts_of(const ModelData& m, std::size_t i, const PartNames& written) {
    const std::vector<std::string>* list = nullptr;
    if (!m.parts_of(i).empty()) list = &m.parts_of(i);
    else if (m.part_set_of(i)) list = m.part_set_of(i).get();
    std::vector<std::string> out;
    if (!list) return out;
    bool filter = false;
    if (!written.empty())
        for (const auto& p : *list)
            if (written.contains(p)) {
                filter = true;
                break;
            }
    for (const auto& p : *list)
        if (!filter || written.contains(p)) out.push_back(p);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

std::map<std::size_t, json> locations_of(const ModelData& m, const std::map<std::size_t, std::uint64_t>& ranks) {
    std::unordered_map<std::size_t, std::pair<std::string_view, std::string_view>> spans;
    for (std::size_t i = 0; i < m.recs.size(); ++i) {
        std::uint32_t p = m.recs[i].parent;
        if (p == kNone || !m.has(i, detail::kA1) || !ranks.contains(p)) continue;
        auto a1 = m.field(i, detail::kA1);
        auto [it, fresh] = spans.try_emplace(p, a1, a1);
        if (!fresh) it->second.second = a1;
    }
    std::map<std::size_t, json> out;
    for (const auto& [idx, rank] : ranks) {
        if (idx >= m.recs.size()) continue;
        if (m.has(idx, detail::kA1)) {
            out[idx] = json::object({{"string", std::string(m.field(idx, detail::kA1))}});
        } else if (auto it = spans.find(idx); it != spans.end()) {
            auto [first, last] = it->second;
            std::string s(first);
            if (first != last) {
                s.push_back(':');
                s += last;
            }
            out[idx] = json::object({{"string", std::move(s)}});
        } else {
            out[idx] = json::object({{"number", rank}});
        }
    }
    return out;
}

}  // namespace

std::vector<std::string> text_words(const NodeRef& node) {
    std::vector<std::string> out;
    for (auto w : words_of(node.text().value_or(std::string_view()))) out.emplace_back(w);
    return out;
}

std::vector<std::string> node_parts(const NodeRef& node, const PartNames& written) {
    std::vector<std::string> list;
    if (!node.parts().empty())
        list.assign(node.parts().begin(), node.parts().end());
    else if (node.part_set())
        list = *node.part_set();
    bool filter = false;
    if (!written.empty())
        for (const auto& p : list)
            if (written.contains(p)) filter = true;
    std::vector<std::string> out;
    for (auto& p : list)
        if (!filter || written.contains(p)) out.push_back(std::move(p));
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

json value_or_empty(std::optional<json> value) {
    if (value) return std::move(*value);
    return json::object({{"empty", true}});
}

std::map<std::size_t, json> locations(const Model& model, const std::map<std::size_t, std::uint64_t>& ranks) {
    return locations_of(model.data(), ranks);
}

std::vector<Change> diff(const Model& base, const Model& result, const PartNames& written) {
    const ModelData& B = base.data();
    const ModelData& R = result.data();
    const std::size_t nb = B.recs.size(), nr = R.recs.size();
    Pairing st;
    st.partner.assign(nr, kNone);
    st.taken.assign(nb, false);
    st.released.assign(nb, false);

    // Address pairing.
    bool repair_needed = false;
    {
        AddrIndex bi(B);
        auto rcls = bi.match(R);
        for (std::size_t r = 0; r < nr; ++r) {
            if (rcls[r] != kNone) {
                std::uint32_t b = bi.last(rcls[r]);
                st.partner[r] = b;
                st.taken[b] = true;
            } else if (!R.keyed(r)) {
                repair_needed = true;
            }
        }
    }
    if (repair_needed) repair(B, R, st);

    // Row moves.
    std::map<std::size_t, std::pair<std::uint64_t, std::uint64_t>> moved;
    std::map<std::size_t, json> base_loc, result_loc;
    if (int row = R.word_index("row"); row >= 0) {
        std::map<std::uint64_t, std::vector<std::pair<std::uint32_t, std::uint32_t>>> groups;
        for (std::size_t r = 0; r < nr; ++r)
            if (R.recs[r].seg == row && st.partner[r] != kNone)
                groups[R.recs[r].parent == kNone ? 0 : std::uint64_t(R.recs[r].parent) + 1].emplace_back(
                    static_cast<std::uint32_t>(r), st.partner[r]);
        for (auto& [key, list] : groups) {
            if (list.size() < 2) continue;
            bool ordered = true;
            for (std::size_t k = 1; k < list.size(); ++k)
                if (list[k].second < list[k - 1].second) ordered = false;
            if (ordered) continue;
            std::vector<std::pair<std::uint32_t, std::size_t>> by_base;
            by_base.reserve(list.size());
            for (std::size_t p = 0; p < list.size(); ++p) by_base.emplace_back(list[p].second, p);
            std::sort(by_base.begin(), by_base.end());
            for (std::size_t rank = 0; rank < by_base.size(); ++rank) {
                std::size_t p = by_base[rank].second;
                std::uint32_t rr = list[p].first;
                if (rank != p && (R.keyed(rr) || R.has(rr, detail::kFp))) moved[rr] = {rank + 1, p + 1};
            }
        }
        if (!moved.empty()) {
            std::map<std::size_t, std::uint64_t> base_ranks, result_ranks;
            for (const auto& [rr, ranks] : moved) {
                base_ranks[st.partner[rr]] = ranks.first;
                result_ranks[rr] = ranks.second;
            }
            base_loc = locations_of(B, base_ranks);
            result_loc = locations_of(R, result_ranks);
        }
    }

    // Emission.
    std::vector<Change> out;
    std::vector<bool> anc_paired(nr);
    std::string raddr, baddr;
    for (std::size_t r = 0; r < nr; ++r) {
        const std::uint32_t p = R.recs[r].parent;
        anc_paired[r] = p == kNone || (st.partner[p] != kNone && anc_paired[p]);
        const std::uint32_t b = st.partner[r];
        if (b == kNone) {
            if (anc_paired[r]) {
                Change c;
                c.address = R.addr(r);
                c.change = "added";
                c.kind = R.words[R.recs[r].kind];
                c.parts = parts_of(R, r, written);
                out.push_back(std::move(c));
            }
            continue;
        }
        bool have_addr = false;
        std::optional<std::string> from_modified;
        auto make = [&](base::StaticText change) {
            if (!have_addr) {
                R.addr_into(r, raddr);
                B.addr_into(b, baddr);
                if (raddr != baddr) from_modified = baddr;
                have_addr = true;
            }
            Change c;
            c.address = raddr;
            c.change = change;
            c.kind = R.words[R.recs[r].kind];
            c.parts = parts_of(R, r, written);
            return c;
        };
        auto bf = B.opt(b, detail::kFormula), rf = R.opt(r, detail::kFormula);
        if (bf && rf && *bf != *rf) {
            Change c = make("modified");
            c.property = base::StaticText("formula");
            c.before = json::object({{"formula", std::string(*bf)}});
            c.after = json::object({{"formula", std::string(*rf)}});
            c.from = from_modified;
            out.push_back(std::move(c));
        }
        const NodeValue* bv = B.value(b);
        const NodeValue* rv = R.value(r);
        if ((bv == nullptr) != (rv == nullptr) || (bv && rv && !(*bv == *rv))) {
            Change c = make("modified");
            c.property = base::StaticText("value");
            c.before = value_or_empty(bv ? std::optional<json>(bv->to_json()) : std::nullopt);
            c.after = value_or_empty(rv ? std::optional<json>(rv->to_json()) : std::nullopt);
            c.from = from_modified;
            out.push_back(std::move(c));
        }
        auto bt = B.opt(b, detail::kText), rt = R.opt(r, detail::kText);
        if (bt.has_value() != rt.has_value() || (bt && *bt != *rt)) {
            Change c = make("modified");
            c.property = base::StaticText("text");
            c.before = bt ? json::object({{"text", std::string(*bt)}}) : json::object({{"empty", true}});
            c.after = rt ? json::object({{"text", std::string(*rt)}}) : json::object({{"empty", true}});
            c.from = from_modified;
            out.push_back(std::move(c));
        }
        if (auto it = moved.find(r); it != moved.end()) {
            Change c = make("moved");
            c.before = base_loc.at(b);
            c.after = result_loc.at(r);
            c.from = baddr;
            out.push_back(std::move(c));
        }
    }
    std::vector<bool> anc_taken(nb);
    for (std::size_t b = 0; b < nb; ++b) {
        const std::uint32_t p = B.recs[b].parent;
        anc_taken[b] = p == kNone || (st.taken[p] && anc_taken[p]);
        if (!st.taken[b] && anc_taken[b]) {
            Change c;
            c.address = B.addr(b);
            c.change = "removed";
            c.kind = B.words[B.recs[b].kind];
            c.parts = parts_of(B, b, written);
            out.push_back(std::move(c));
        }
    }
    return out;
}

// ---- JSON forms ----

json Change::to_json() const { return Change(*this).into_json(); }

json Change::into_json() && {
    json o = json::object();
    o["address"] = std::move(address);
    o["change"] = std::string(change.view());
    o["kind"] = std::string(kind.view());
    if (property) o["property"] = std::string(property->view());
    if (before) o["before"] = std::move(*before);
    if (after) o["after"] = std::move(*after);
    if (change.view() == "moved" && from) o["from"] = std::move(*from);
    if (cause) o["cause"] = *cause;
    json p = json::array();
    for (auto& s : parts) p.push_back(std::move(s));
    o["parts"] = std::move(p);
    return o;
}

ChangeCounts count_changes(std::span<const Change> changes) {
    ChangeCounts c;
    for (const auto& ch : changes) {
        if (ch.change.view() == "added") ++c.added;
        else if (ch.change.view() == "removed") ++c.removed;
        else if (ch.change.view() == "modified") ++c.modified;
        else if (ch.change.view() == "moved") ++c.moved;
    }
    return c;
}

json diff_envelope(json changes, const ChangeCounts& counts) {
    json o = json::object();
    o["identity"] = digest::identity(changes);
    o["changes"] = std::move(changes);
    o["counts"] = json::object(
        {{"added", counts.added}, {"modified", counts.modified}, {"moved", counts.moved}, {"removed", counts.removed}});
    return o;
}

json diff_json(std::span<const Change> changes) {
    json arr = json::array();
    for (const auto& c : changes) arr.push_back(c.to_json());
    return diff_envelope(std::move(arr), count_changes(changes));
}

json into_diff_json_with_causes(std::vector<Change>&& changes, std::span<const std::vector<std::uint64_t>> causes) {
    const ChangeCounts counts = count_changes(changes);
    json arr = json::array();
    for (std::size_t i = 0; i < changes.size(); ++i) {
        json o = std::move(changes[i]).into_json();
        if (i < causes.size() && causes[i].size() >= 2) o["causes"] = causes[i];
        arr.push_back(std::move(o));
    }
    changes.clear();
    return diff_envelope(std::move(arr), counts);
}

}  // namespace pelkrender_agent::model
