#include "uba.hpp"

#include <algorithm>

#include <unicode/uchar.h>

namespace pelkrender_text::bidi::detail {

namespace {

using C = BidiClass;
constexpr int kMaxDepth = 125;

bool removed(C c) {
    return c == C::RLE || c == C::LRE || c == C::RLO || c == C::LRO || c == C::PDF || c == C::BN;
}
bool isolate_initiator(C c) { return c == C::LRI || c == C::RLI || c == C::FSI; }
bool neutral_or_isolate(C c) {
    return c == C::B || c == C::S || c == C::WS || c == C::ON || c == C::LRI || c == C::RLI || c == C::FSI ||
           c == C::PDI;
}
C direction_of(std::uint8_t level) { return level % 2 ? C::R : C::L; }
// Strong direction for the neutral and bracket rules: numbers count as R.
C strong_of(C c) {
    if (c == C::L) return C::L;
    if (c == C::R || c == C::AL || c == C::EN || c == C::AN) return C::R;
    return C::ON;
}

// Brackets that are canonically equivalent pair with each other.
char32_t canonical_bracket(char32_t c) {
    if (c == 0x2329) return 0x3008;
    if (c == 0x232A) return 0x3009;
    return c;
}

using Index = std::uint32_t;
constexpr Index kNone = UINT32_MAX;

struct Sequence {
    std::vector<Index> chars;  // indices into the paragraph, in order
    C sos = C::L, eos = C::L;
    std::uint8_t level = 0;
};

// Buffers kept across paragraphs.
struct Workspace {
    std::vector<C> types;
    std::vector<std::uint8_t> explicit_levels;  // before the implicit rules raise them
    std::vector<Index> matching_pdi, matching_initiator;
    std::vector<Index> kept;       // characters that take part, in order
    std::vector<Index> run_begin;  // level runs, as positions in `kept`
    Sequence seq;
    std::vector<C> t;
    std::vector<std::pair<Index, Index>> pairs;
};

class Resolver {
public:
    Resolver(const std::vector<C>& classes, const std::vector<char32_t>& cps, std::uint8_t para,
             std::vector<std::uint8_t>& levels, Workspace& w, bool explicit_marks, bool isolates)
        : initial_(classes), cps_(cps), para_(para), levels_(levels), n_(static_cast<Index>(classes.size())),
          explicit_marks_(explicit_marks), isolates_(isolates), w_(w),
          types_(w.types), matching_pdi_(w.matching_pdi), matching_initiator_(w.matching_initiator) {}

    void run() {
        types_ = initial_;
        levels_.assign(n_, para_);
        if (isolates_) match_isolates();
        if (explicit_marks_ || isolates_) explicit_levels();
        w_.explicit_levels = levels_;
        isolating_run_sequences();
        // Characters removed from the resolution take their neighbour's level.
        for (Index i = 0; i < n_; ++i)
            if (removed(initial_[i])) levels_[i] = i == 0 ? para_ : levels_[i - 1];
    }

private:
    // The matching PDI of every isolate initiator (n_ when none) and back.
    void match_isolates() {
        matching_pdi_.assign(n_, n_);
        matching_initiator_.assign(n_, n_);
        std::vector<Index> open;
        for (Index i = 0; i < n_; ++i) {
            const C t = initial_[i];
            if (isolate_initiator(t)) {
                open.push_back(i);
            } else if (t == C::PDI && !open.empty()) {
                matching_pdi_[open.back()] = i;
                matching_initiator_[i] = open.back();
                open.pop_back();
            }
        }
    }

    void explicit_levels() {
        struct Entry {
            std::uint8_t level;
            C override_;
            bool isolate;
        };
        std::vector<Entry> stack;
        stack.reserve(kMaxDepth + 2);
        stack.push_back({para_, C::ON, false});
        int overflow_isolates = 0, overflow_embeddings = 0, valid_isolates = 0;
        auto next_level = [&](bool odd) {
            const int l = stack.back().level;
            return odd ? (l + 1) | 1 : (l + 2) & ~1;
        };
        for (Index i = 0; i < n_; ++i) {
            const C t = initial_[i];
            switch (t) {
                case C::RLE:
                case C::LRE:
                case C::RLO:
                case C::LRO: {
                    const int level = next_level(t == C::RLE || t == C::RLO);
                    levels_[i] = stack.back().level;
                    if (level <= kMaxDepth && overflow_isolates == 0 && overflow_embeddings == 0) {
                        const C ov = t == C::RLO ? C::R : t == C::LRO ? C::L : C::ON;
                        stack.push_back({static_cast<std::uint8_t>(level), ov, false});
                    } else if (overflow_isolates == 0) {
                        ++overflow_embeddings;
                    }
                    break;
                }
                case C::RLI:
                case C::LRI:
                case C::FSI: {
                    levels_[i] = stack.back().level;
                    if (stack.back().override_ != C::ON) types_[i] = stack.back().override_;
                    const int level = next_level(t == C::RLI);
                    if (level <= kMaxDepth && overflow_isolates == 0 && overflow_embeddings == 0) {
                        ++valid_isolates;
                        stack.push_back({static_cast<std::uint8_t>(level), C::ON, true});
                    } else {
                        ++overflow_isolates;
                    }
                    break;
                }
                case C::PDI:
                    if (overflow_isolates > 0) {
                        --overflow_isolates;
                    } else if (valid_isolates > 0) {
                        overflow_embeddings = 0;
                        while (!stack.back().isolate) stack.pop_back();
                        stack.pop_back();
                        --valid_isolates;
                    }
                    levels_[i] = stack.back().level;
                    if (stack.back().override_ != C::ON) types_[i] = stack.back().override_;
                    break;
                case C::PDF:
                    levels_[i] = stack.back().level;
                    if (overflow_isolates > 0) {
                    } else if (overflow_embeddings > 0) {
                        --overflow_embeddings;
                    } else if (!stack.back().isolate && stack.size() >= 2) {
                        stack.pop_back();
                    }
                    break;
                case C::B:
                    levels_[i] = para_;
                    break;
                case C::BN:
                    levels_[i] = stack.back().level;
                    break;
                default:
                    levels_[i] = stack.back().level;
                    if (stack.back().override_ != C::ON) types_[i] = stack.back().override_;
            }
        }
    }

    // Each isolating run sequence in turn, resolved as it is found.
    void isolating_run_sequences() {
        // Level runs over the characters that take part.
        const auto& base = w_.explicit_levels;
        auto& kept = w_.kept;
        auto& run_begin = w_.run_begin;
        kept.clear();
        run_begin.clear();
        int current = -1;
        for (Index i = 0; i < n_; ++i) {
            if (removed(initial_[i])) continue;
            if (base[i] != current) {
                run_begin.push_back(static_cast<Index>(kept.size()));
                current = base[i];
            }
            kept.push_back(i);
        }
        const std::size_t runs = run_begin.size();
        run_begin.push_back(static_cast<Index>(kept.size()));
        // The level run holding character `c` (which takes part).
        auto run_of = [&](Index c) -> std::size_t {
            const auto k = static_cast<Index>(std::lower_bound(kept.begin(), kept.end(), c) - kept.begin());
            return static_cast<std::size_t>(std::upper_bound(run_begin.begin(), run_begin.begin() + static_cast<std::ptrdiff_t>(runs), k) -
                                            run_begin.begin()) - 1;
        };
        Sequence& seq = w_.seq;
        for (std::size_t r = 0; r < runs; ++r) {
            const Index first = kept[run_begin[r]];
            if (initial_[first] == C::PDI && matching_initiator_[first] != n_) continue;
            seq.chars.clear();
            std::size_t run = r;
            for (;;) {
                seq.chars.insert(seq.chars.end(), kept.begin() + run_begin[run], kept.begin() + run_begin[run + 1]);
                const Index last = seq.chars.back();
                if (!isolate_initiator(initial_[last]) || matching_pdi_[last] == n_) break;
                const std::size_t next = run_of(matching_pdi_[last]);
                if (next <= run) break;
                run = next;
            }
            const Index first_char = seq.chars.front(), last_char = seq.chars.back();
            seq.level = base[first_char];
            Index before = first_char;
            while (before > 0 && removed(initial_[before - 1])) --before;
            const std::uint8_t prev_level = before == 0 ? para_ : base[before - 1];
            std::uint8_t next_level = para_;
            if (!isolate_initiator(initial_[last_char])) {
                Index after = last_char + 1;
                while (after < n_ && removed(initial_[after])) ++after;
                if (after < n_) next_level = base[after];
            }
            seq.sos = direction_of(std::max(prev_level, seq.level));
            seq.eos = direction_of(std::max(next_level, seq.level));
            resolve_sequence(seq);
        }
    }

    void resolve_sequence(const Sequence& seq) {
        const std::size_t m = seq.chars.size();
        std::vector<C>& t = w_.t;
        t.resize(m);
        for (std::size_t k = 0; k < m; ++k) t[k] = types_[seq.chars[k]];
        const C e = direction_of(seq.level);

        // W1: non-spacing marks take the type before them.
        for (std::size_t k = 0; k < m; ++k) {
            if (t[k] != C::NSM) continue;
            if (k == 0) t[k] = seq.sos;
            else t[k] = isolate_initiator(t[k - 1]) || t[k - 1] == C::PDI ? C::ON : t[k - 1];
        }
        // W2, W3: European numbers after Arabic letters are Arabic numbers.
        C last_strong = seq.sos;
        for (std::size_t k = 0; k < m; ++k) {
            if (t[k] == C::L || t[k] == C::R || t[k] == C::AL) last_strong = t[k];
            else if (t[k] == C::EN && last_strong == C::AL) t[k] = C::AN;
        }
        for (auto& c : t)
            if (c == C::AL) c = C::R;
        // W4: one separator between two numbers of the same kind.
        for (std::size_t k = 1; k + 1 < m; ++k) {
            if (t[k] == C::ES && t[k - 1] == C::EN && t[k + 1] == C::EN) t[k] = C::EN;
            else if (t[k] == C::CS && t[k - 1] == C::EN && t[k + 1] == C::EN) t[k] = C::EN;
            else if (t[k] == C::CS && t[k - 1] == C::AN && t[k + 1] == C::AN) t[k] = C::AN;
        }
        // W5: terminators next to European numbers.
        for (std::size_t k = 0; k < m;) {
            if (t[k] != C::ET) {
                ++k;
                continue;
            }
            std::size_t j = k;
            while (j < m && t[j] == C::ET) ++j;
            const bool en = (k > 0 && t[k - 1] == C::EN) || (j < m && t[j] == C::EN);
            if (en)
                for (std::size_t x = k; x < j; ++x) t[x] = C::EN;
            k = j;
        }
        // W6: other separators and terminators are neutral.
        for (auto& c : t)
            if (c == C::ES || c == C::ET || c == C::CS) c = C::ON;
        // W7: European numbers after L are L.
        last_strong = seq.sos;
        for (std::size_t k = 0; k < m; ++k) {
            if (t[k] == C::L || t[k] == C::R) last_strong = t[k];
            else if (t[k] == C::EN && last_strong == C::L) t[k] = C::L;
        }

        brackets(seq, t, e);

        // N1, N2: runs of neutrals between strong types.
        for (std::size_t k = 0; k < m;) {
            if (!neutral_or_isolate(t[k])) {
                ++k;
                continue;
            }
            std::size_t j = k;
            while (j < m && neutral_or_isolate(t[j])) ++j;
            const C before = k == 0 ? seq.sos : strong_of(t[k - 1]);
            const C after = j == m ? seq.eos : strong_of(t[j]);
            const C resolved = before == after && before != C::ON ? before : e;
            for (std::size_t x = k; x < j; ++x) t[x] = resolved;
            k = j;
        }

        // I1, I2.
        for (std::size_t k = 0; k < m; ++k) {
            std::uint8_t& level = levels_[seq.chars[k]];
            if (level % 2 == 0) {
                if (t[k] == C::R) level += 1;
                else if (t[k] == C::AN || t[k] == C::EN) level += 2;
            } else if (t[k] == C::L || t[k] == C::EN || t[k] == C::AN) {
                level += 1;
            }
        }
    }

    // N0: paired brackets take the direction of the text they enclose.
    void brackets(const Sequence& seq, std::vector<C>& t, C e) {
        const std::size_t m = seq.chars.size();
        struct Open {
            char32_t closer;
            std::size_t at;
        };
        std::vector<Open> stack;
        auto& pairs = w_.pairs;
        pairs.clear();
        for (std::size_t k = 0; k < m; ++k) {
            if (t[k] != C::ON) continue;
            const char32_t cp = cps_[seq.chars[k]];
            const auto type = u_getIntPropertyValue(static_cast<UChar32>(cp), UCHAR_BIDI_PAIRED_BRACKET_TYPE);
            if (type == U_BPT_OPEN) {
                if (stack.size() == 63) break;
                stack.push_back({canonical_bracket(static_cast<char32_t>(u_getBidiPairedBracket(static_cast<UChar32>(cp)))), k});
            } else if (type == U_BPT_CLOSE) {
                const char32_t c = canonical_bracket(cp);
                for (std::size_t s = stack.size(); s-- > 0;) {
                    if (stack[s].closer != c) continue;
                    pairs.emplace_back(static_cast<Index>(stack[s].at), static_cast<Index>(k));
                    stack.resize(s);
                    break;
                }
            }
        }
        std::sort(pairs.begin(), pairs.end());
        for (const auto& [open, close] : pairs) {
            bool same = false, opposite = false;
            for (std::size_t k = open + 1; k < close; ++k) {
                const C s = strong_of(t[k]);
                if (s == e) {
                    same = true;
                    break;
                }
                if (s != C::ON) opposite = true;
            }
            C set = C::ON;
            if (same) {
                set = e;
            } else if (opposite) {
                C context = seq.sos;
                for (std::size_t k = open; k-- > 0;) {
                    const C s = strong_of(t[k]);
                    if (s != C::ON) {
                        context = s;
                        break;
                    }
                }
                set = context != e ? context : e;
            }
            if (set == C::ON) continue;
            for (std::size_t at : {std::size_t{open}, std::size_t{close}}) {
                t[at] = set;
                // Marks that followed the bracket go with it.
                for (std::size_t k = at + 1; k < m && initial_[seq.chars[k]] == C::NSM; ++k) t[k] = set;
            }
        }
    }

    const std::vector<C>& initial_;
    const std::vector<char32_t>& cps_;
    std::uint8_t para_;
    std::vector<std::uint8_t>& levels_;
    Index n_;
    bool explicit_marks_, isolates_;
    Workspace& w_;
    std::vector<C>& types_;
    std::vector<Index>& matching_pdi_;
    std::vector<Index>& matching_initiator_;
};

}  // namespace

void resolve_levels(const std::vector<BidiClass>& classes, const std::vector<char32_t>& code_points,
                    std::uint8_t paragraph_level, std::vector<std::uint8_t>& levels) {
    const std::size_t n = classes.size();
    // A left-to-right paragraph without right-to-left characters, Arabic
    // numbers or explicit marks resolves to its own level throughout; so does
    // a paragraph too long to index.
    bool right_to_left = false, explicit_marks = false, isolates = false;
    for (std::size_t i = 0; i < n; ++i) {
        const C c = classes[i];
        right_to_left |= c == C::R || c == C::AL || c == C::AN;
        explicit_marks |= c >= C::LRE && c <= C::PDF;
        isolates |= c >= C::LRI;
    }
    const bool plain = paragraph_level == 0 && !right_to_left && !explicit_marks && !isolates;
    if (plain || n >= kNone) {
        levels.assign(n, paragraph_level);
        return;
    }
    thread_local Workspace workspace;
    Resolver(classes, code_points, paragraph_level, levels, workspace, explicit_marks, isolates).run();
    // A long paragraph's buffers are not kept for the thread's lifetime.
    if (workspace.types.capacity() > (std::size_t{1} << 16)) workspace = Workspace{};
}

}  // namespace pelkrender_text::bidi::detail
