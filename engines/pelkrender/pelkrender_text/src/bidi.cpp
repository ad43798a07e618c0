#include "pelkrender_text/bidi.hpp"

#include <algorithm>
#include <limits>

#include <unicode/uchar.h>

#include "base/utf8.hpp"
#include "chars.hpp"
#include "uba.hpp"

namespace pelkrender_text::bidi {

using pelkrender_text::detail::char_start;
using pelkrender_text::detail::decode;

namespace {

BidiClass from_icu(UCharDirection d) {
    switch (d) {
        case U_LEFT_TO_RIGHT: return BidiClass::L;
        case U_RIGHT_TO_LEFT: return BidiClass::R;
        case U_EUROPEAN_NUMBER: return BidiClass::EN;
        case U_EUROPEAN_NUMBER_SEPARATOR: return BidiClass::ES;
        case U_EUROPEAN_NUMBER_TERMINATOR: return BidiClass::ET;
        case U_ARABIC_NUMBER: return BidiClass::AN;
        case U_COMMON_NUMBER_SEPARATOR: return BidiClass::CS;
        case U_BLOCK_SEPARATOR: return BidiClass::B;
        case U_SEGMENT_SEPARATOR: return BidiClass::S;
        case U_WHITE_SPACE_NEUTRAL: return BidiClass::WS;
        case U_OTHER_NEUTRAL: return BidiClass::ON;
        case U_LEFT_TO_RIGHT_EMBEDDING: return BidiClass::LRE;
        case U_LEFT_TO_RIGHT_OVERRIDE: return BidiClass::LRO;
        case U_RIGHT_TO_LEFT_ARABIC: return BidiClass::AL;
        case U_RIGHT_TO_LEFT_EMBEDDING: return BidiClass::RLE;
        case U_RIGHT_TO_LEFT_OVERRIDE: return BidiClass::RLO;
        case U_POP_DIRECTIONAL_FORMAT: return BidiClass::PDF;
        case U_DIR_NON_SPACING_MARK: return BidiClass::NSM;
        case U_BOUNDARY_NEUTRAL: return BidiClass::BN;
        case U_FIRST_STRONG_ISOLATE: return BidiClass::FSI;
        case U_LEFT_TO_RIGHT_ISOLATE: return BidiClass::LRI;
        case U_RIGHT_TO_LEFT_ISOLATE: return BidiClass::RLI;
        case U_POP_DIRECTIONAL_ISOLATE: return BidiClass::PDI;
        default: return BidiClass::ON;
    }
}

// Classes of U+0000..U+007F, looked up without the property trie.
struct AsciiClasses {
    BidiClass c[128];
    AsciiClasses() {
        for (UChar32 i = 0; i < 128; ++i) c[i] = from_icu(u_charDirection(i));
    }
};
const AsciiClasses& ascii_classes() {
    static const AsciiClasses table;
    return table;
}

bool is_isolate_initiator(BidiClass c) { return c == BidiClass::LRI || c == BidiClass::RLI || c == BidiClass::FSI; }
bool is_strong(BidiClass c) { return c == BidiClass::L || c == BidiClass::R || c == BidiClass::AL; }

// A paragraph's characters while it is analysed; buffers reused across paragraphs.
struct Scratch {
    std::vector<char32_t> code_points;
    std::vector<BidiClass> char_class;
    std::vector<std::uint64_t> char_start;
    std::vector<std::uint8_t> char_level;
    void clear() {
        code_points.clear();
        char_class.clear();
        char_start.clear();
    }
};

// Characters a thread keeps buffer room for between texts.
constexpr std::size_t kKeptScratch = std::size_t{1} << 16;

}  // namespace

BidiText::BidiText(std::string_view text, BaseDirection direction) : text_(text) {
    const std::size_t n = text.size();
    classes_.resize(n);
    levels_.resize(n);
    if (n == 0) return;
    thread_local Scratch s;
    const AsciiClasses& ascii = ascii_classes();

    std::size_t pos = 0;
    while (pos < n) {
        const std::uint64_t para_start = pos;
        s.clear();
        // The paragraph's characters, up to and including its separator.
        while (pos < n) {
            const std::size_t at = pos;
            const char32_t c = decode(text, pos);
            const BidiClass cls = c < 128 ? ascii.c[c] : from_icu(u_charDirection(static_cast<UChar32>(c)));
            s.char_class.push_back(cls);
            s.char_start.push_back(at);
            s.code_points.push_back(c);
            if (cls == BidiClass::B) break;
        }
        const std::uint64_t para_end = pos;

        // First-strong isolates take their direction from their own content; the
        // paragraph's first strong character outside isolates gives its level.
        std::vector<std::size_t> open;  // isolate initiators awaiting their PDI
        std::vector<bool> open_unresolved;
        int first_strong = -1;
        const std::size_t chars = s.char_class.size();
        for (std::size_t i = 0; i < chars; ++i) {
            const BidiClass c = s.char_class[i];
            if (is_strong(c)) {
                if (open.empty()) {
                    if (first_strong < 0) first_strong = c == BidiClass::L ? 0 : 1;
                } else if (open_unresolved.back()) {
                    s.char_class[open.back()] = c == BidiClass::L ? BidiClass::LRI : BidiClass::RLI;
                    open_unresolved.back() = false;
                }
            } else if (is_isolate_initiator(c)) {
                open.push_back(i);
                open_unresolved.push_back(c == BidiClass::FSI);
            } else if (c == BidiClass::PDI && !open.empty()) {
                if (open_unresolved.back()) s.char_class[open.back()] = BidiClass::LRI;
                open.pop_back();
                open_unresolved.pop_back();
            }
        }
        for (std::size_t k = 0; k < open.size(); ++k)
            if (open_unresolved[k]) s.char_class[open[k]] = BidiClass::LRI;

        std::uint8_t level = 0;
        if (direction == BaseDirection::RightToLeft) level = 1;
        else if (direction == BaseDirection::Auto) level = first_strong == 1 ? 1 : 0;
        paragraphs_.push_back({para_start, para_end, level});

        for (std::size_t i = 0; i < chars; ++i) {
            const std::uint64_t b = s.char_start[i];
            const std::uint64_t e = i + 1 < chars ? s.char_start[i + 1] : para_end;
            for (std::uint64_t k = b; k < e; ++k) classes_[k] = s.char_class[i];
        }

        detail::resolve_levels(s.char_class, s.code_points, level, s.char_level);
        for (std::size_t i = 0; i < chars; ++i) {
            const std::uint64_t b = s.char_start[i];
            const std::uint64_t e = i + 1 < chars ? s.char_start[i + 1] : para_end;
            for (std::uint64_t k = b; k < e; ++k) levels_[k] = s.char_level[i];
        }
    }
    // A long paragraph's buffers are not kept for the thread's lifetime.
    if (s.char_start.capacity() > kKeptScratch) s = Scratch{};
}

std::expected<std::size_t, TextError> BidiText::check_line(std::uint64_t start, std::uint64_t end) const {
    const std::uint64_t n = text_.size();
    if (start > end || end > n) return std::unexpected(TextError{error::LineOutsideParagraph{start, end}});
    if (start != 0 && !char_start(text_, start)) return std::unexpected(TextError{error::NotCharBoundary{start}});
    if (end < n && !char_start(text_, end)) return std::unexpected(TextError{error::NotCharBoundary{end}});
    auto it = std::upper_bound(paragraphs_.begin(), paragraphs_.end(), start,
                               [](std::uint64_t at, const Paragraph& p) { return at < p.start; });
    if (it == paragraphs_.begin()) return std::unexpected(TextError{error::LineOutsideParagraph{start, end}});
    --it;
    if (start >= it->end || end > it->end) return std::unexpected(TextError{error::LineOutsideParagraph{start, end}});
    return static_cast<std::size_t>(it - paragraphs_.begin());
}

std::expected<std::vector<std::uint8_t>, TextError> BidiText::line_levels(std::uint64_t start,
                                                                        std::uint64_t end) const {
    if (start == end && end <= text_.size()) return std::vector<std::uint8_t>{};
    auto para = check_line(start, end);
    if (!para) return std::unexpected(std::move(para.error()));
    const std::uint8_t base = paragraphs_[*para].level;
    std::vector<std::uint8_t> lv(levels_.begin() + static_cast<std::ptrdiff_t>(start),
                                 levels_.begin() + static_cast<std::ptrdiff_t>(end));
    // Separators, and white space and isolate marks before them or before the
    // line's end, take the paragraph level. Characters that take no part in the
    // resolution (boundary neutrals and embedding marks) go with the white space.
    bool trailing = true;
    for (std::uint64_t i = end; i-- > start;) {
        switch (classes_[i]) {
            case BidiClass::S:
            case BidiClass::B:
                lv[i - start] = base;
                trailing = true;
                break;
            case BidiClass::WS:
            case BidiClass::FSI:
            case BidiClass::LRI:
            case BidiClass::RLI:
            case BidiClass::PDI:
            case BidiClass::BN:
            case BidiClass::LRE:
            case BidiClass::RLE:
            case BidiClass::LRO:
            case BidiClass::RLO:
            case BidiClass::PDF:
                if (trailing) lv[i - start] = base;
                break;
            default:
                trailing = false;
        }
    }
    return lv;
}

std::expected<std::vector<VisualRun>, TextError> BidiText::visual_runs(std::uint64_t start, std::uint64_t end) const {
    auto lv = line_levels(start, end);
    if (!lv) return std::unexpected(std::move(lv.error()));
    std::vector<VisualRun> runs;
    const std::size_t n = lv->size();
    std::uint8_t highest = 0, lowest = 127;
    for (std::size_t i = 0; i < n;) {
        std::size_t j = i + 1;
        while (j < n && (*lv)[j] == (*lv)[i]) ++j;
        const std::uint8_t level = (*lv)[i];
        runs.push_back({start + i, start + j, level});
        highest = std::max(highest, level);
        lowest = std::min(lowest, level);
        i = j;
    }
    // From the highest level down to the lowest odd one (present or not),
    // reverse every maximal sequence of runs at or above that level.
    const int lowest_odd = lowest | 1;
    for (int level = highest; level >= lowest_odd; --level) {
        for (std::size_t i = 0; i < runs.size();) {
            if (runs[i].level < level) {
                ++i;
                continue;
            }
            std::size_t j = i + 1;
            while (j < runs.size() && runs[j].level >= level) ++j;
            std::reverse(runs.begin() + static_cast<std::ptrdiff_t>(i), runs.begin() + static_cast<std::ptrdiff_t>(j));
            i = j;
        }
    }
    return runs;
}

}  // namespace pelkrender_text::bidi
