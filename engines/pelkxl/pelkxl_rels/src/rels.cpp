#include "pelkxl_rels/rels.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <limits>
#include <utility>

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "base/xml_pull.hpp"
#include "pelkxl_rels/markup_compat.hpp"
#include "pelkxl_rels/package_guard.hpp"

namespace pelkxl_rels {

namespace xp = base::xml_pull;

namespace {

constexpr std::uint32_t kMaxId = std::numeric_limits<std::uint32_t>::max();

bool understood_namespace(std::string_view uri) {
    return uri == kPackageRelationshipsNamespace || uri == kStrictPackageRelationshipsNamespace ||
           uri == markup_compat::kMarkupCompatibilityNamespace;
}

std::optional<std::uint32_t> id_suffix(std::string_view s) {
    if (!s.starts_with("rId")) return std::nullopt;
    s.remove_prefix(3);
    if (s.starts_with('+')) s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : s) {
        if (!base::ascii::is_digit(c)) return std::nullopt;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
        if (n > kMaxId) return std::nullopt;
    }
    return static_cast<std::uint32_t>(n);
}

// Whether a text holds a byte that attribute-value normalisation changes
// ('&', tab, LF, CR), sixteen or eight bytes at a time.
bool needs_normalising(std::string_view v) {
    const char* p = v.data();
    std::size_t n = v.size();
#if defined(__SSE2__)
    const __m128i amp = _mm_set1_epi8('&'), tab = _mm_set1_epi8('\t'), lf = _mm_set1_epi8('\n'),
                  cr = _mm_set1_epi8('\r');
    for (; n >= 16; p += 16, n -= 16) {
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(w, amp), _mm_cmpeq_epi8(w, tab)),
                                         _mm_or_si128(_mm_cmpeq_epi8(w, lf), _mm_cmpeq_epi8(w, cr)));
        if (_mm_movemask_epi8(hit) != 0) return true;
    }
#endif
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kHighs = 0x8080808080808080ULL;
    auto has = [](std::uint64_t w, char c) {
        const std::uint64_t x = w ^ (kOnes * static_cast<unsigned char>(c));
        return (x - kOnes) & ~x & kHighs;
    };
    for (; n >= 8; p += 8, n -= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        if (has(w, '&') | has(w, '\t') | has(w, '\n') | has(w, '\r')) return true;
    }
    for (; n > 0; ++p, --n) {
        if (*p == '&' || *p == '\t' || *p == '\n' || *p == '\r') return true;
    }
    return false;
}

// Whether a tag's qualified name has the local name "Relationship".
bool is_relationship(std::string_view qname) {
    constexpr std::string_view kLocal = "Relationship";
    if (qname.size() < kLocal.size() ||
        std::memcmp(qname.data() + qname.size() - kLocal.size(), kLocal.data(), kLocal.size()) != 0) {
        return false;
    }
    return xp::local_name(qname).size() == kLocal.size();
}

// One field of a relationship: the normalised value, the raw value when it
// does not normalise. `scratch` holds a changed value.
struct Field {
    std::string_view value;
    bool present = false;
    std::string scratch;

    // `clean`: the whole tag holds nothing that normalisation changes.
    void set(const xp::Attribute& attr, bool clean) {
        present = true;
        if (clean || !needs_normalising(attr.raw_value)) {
            value = attr.raw_value;
            return;
        }
        auto v = attr.value(scratch);
        value = v ? *v : attr.raw_value;
    }
};

struct Fields {
    Field id, type, target, mode;
};

// The fields of one element when it is a relationship.
struct Read {
    std::string_view id, type, target;
    TargetMode mode = TargetMode::Internal;
};

// Reads the relationship of one element; none when a field is missing.
std::expected<std::optional<Read>, std::string> read_relationship(const xp::Event& ev, Fields& f) {
    f.id.present = f.type.present = f.target.present = f.mode.present = false;
    const bool clean = !needs_normalising(ev.content);
    auto attrs = ev.attributes(false);
    for (const auto& a : attrs) {
        if (!a) continue;  // a broken attribute is skipped
        const std::string_view name = a->name;
        switch (name.size()) {
            case 2:
                if (name[0] == 'I' && name[1] == 'd') f.id.set(*a, clean);
                break;
            case 4:
                if (std::memcmp(name.data(), "Type", 4) == 0) f.type.set(*a, clean);
                break;
            case 6:
                if (std::memcmp(name.data(), "Target", 6) == 0) f.target.set(*a, clean);
                break;
            case 10:
                if (std::memcmp(name.data(), "TargetMode", 10) == 0) f.mode.set(*a, clean);
                break;
            default:
                break;
        }
    }
    TargetMode mode = TargetMode::Internal;
    if (f.mode.present) {
        if (f.mode.value == "External") mode = TargetMode::External;
        else if (f.mode.value != "Internal") return std::unexpected(std::string("invalid relationship TargetMode"));
    }
    if (!f.id.present || !f.type.present || !f.target.present) return std::nullopt;
    return Read{f.id.value, f.type.value, f.target.value, mode};
}

// The code point of a character XML 1.0 cannot carry at `i`, with its length;
// 0x110000 for a byte that starts no UTF-8 character.
struct Refused {
    char32_t c;
};
std::optional<Refused> refused_character(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            if (b < 0x20 && b != '\t' && b != '\n' && b != '\r') return Refused{b};
            ++i;
            continue;
        }
        std::size_t at = i;
        auto c = base::utf8::next(s, at);
        if (!c) return Refused{0x110000};
        if (*c == 0xFFFE || *c == 0xFFFF) return Refused{*c};
        i = at;
    }
    return std::nullopt;
}

std::expected<void, std::string> append_value(std::string& out, const Relationship& rel, std::string_view field,
                                              std::string_view value) {
    if (auto r = refused_character(value)) {
        if (r->c == 0x110000) {
            return std::unexpected(fmt::format("relationship {}: {} is not UTF-8", rel.id.text(), field));
        }
        return std::unexpected(fmt::format("relationship {}: {} holds U+{:04X}, which XML 1.0 cannot carry",
                                           rel.id.text(), field, static_cast<std::uint32_t>(r->c)));
    }
    const std::string escaped = xp::escape(value);
    std::size_t from = 0;
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        const char c = escaped[i];
        if (c != '\t' && c != '\n' && c != '\r') continue;
        out.append(escaped, from, i - from);
        out += c == '\t' ? "&#9;" : c == '\n' ? "&#10;" : "&#13;";
        from = i + 1;
    }
    out.append(escaped, from);
    return {};
}

}  // namespace

std::optional<std::uint32_t> RelId::numeric_suffix() const { return id_suffix(text_); }

RelsGraph::Texts::Texts(Texts&& other) noexcept
    : blocks_(std::move(other.blocks_)),
      free_(std::exchange(other.free_, nullptr)),
      left_(std::exchange(other.left_, 0)),
      types_(std::move(other.types_)) {
    other.blocks_.clear();
    other.types_.clear();
}

RelsGraph::Texts& RelsGraph::Texts::operator=(Texts&& other) noexcept {
    if (this != &other) {
        blocks_ = std::move(other.blocks_);
        free_ = std::exchange(other.free_, nullptr);
        left_ = std::exchange(other.left_, 0);
        types_ = std::move(other.types_);
        other.blocks_.clear();
        other.types_.clear();
    }
    return *this;
}

std::string_view RelsGraph::Texts::keep(std::string_view text) {
    if (text.empty()) return {};
    constexpr std::size_t kBlock = 64 * 1024;
    if (text.size() > left_) {
        if (text.size() > kBlock / 4) {  // a long text gets a block of its own
            blocks_.push_back(std::make_unique_for_overwrite<char[]>(text.size()));
            std::memcpy(blocks_.back().get(), text.data(), text.size());
            return {blocks_.back().get(), text.size()};
        }
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlock));
        free_ = blocks_.back().get();
        left_ = kBlock;
    }
    std::memcpy(free_, text.data(), text.size());
    const std::string_view kept(free_, text.size());
    free_ += text.size();
    left_ -= text.size();
    return kept;
}

std::string_view RelsGraph::Texts::keep_type(std::string_view type) {
    for (std::string_view t : types_) {
        // An empty type is kept as an empty view with no data to compare.
        if (t.size() == type.size() && (type.empty() || std::memcmp(t.data(), type.data(), type.size()) == 0)) {
            return t;
        }
    }
    const std::string_view kept = keep(type);
    // Only a handful of types recur; past that, each is kept as it comes.
    if (types_.size() < 16) types_.push_back(kept);
    return kept;
}

void RelsGraph::append(RelId id, std::string_view rel_type, std::string_view target, TargetMode mode) {
    const std::string_view type = texts_.keep_type(rel_type);
    rels_.push_back({std::move(id), type, texts_.keep(target), mode});
}

RelsGraph::RelsGraph(const RelsGraph& other) : next_id_(other.next_id_) {
    rels_.reserve(other.rels_.size());
    for (const auto& rel : other.rels_) append(rel.id, rel.rel_type, rel.target, rel.target_mode);
}

RelsGraph& RelsGraph::operator=(const RelsGraph& other) {
    if (this != &other) *this = RelsGraph(other);
    return *this;
}

std::expected<RelsGraph, std::string> RelsGraph::parse(std::string_view xml) {
    RelsGraph graph;
    std::optional<markup_compat::McSelection> selection;
    // memmem skips ahead by the namespace's length where find stops at every 'h'.
    constexpr std::string_view kMc = markup_compat::kMarkupCompatibilityNamespace;
    if (xml.size() >= kMc.size() && ::memmem(xml.data(), xml.size(), kMc.data(), kMc.size()) != nullptr) {
        selection.emplace(understood_namespace, "relationship");
    }
    // Room for relationships of a typical length; bounded by the input's size.
    graph.rels_.reserve(xml.size() / 160);
    Fields fields;
    std::uint32_t largest = 0;
    xp::Reader reader(xml);
    for (;;) {
        auto ev = reader.next();
        if (!ev) return std::unexpected("XML parse error: " + ev.error().message);
        if (ev->kind == xp::EventKind::Eof) break;
        if (selection) {
            auto visible = selection->event(*ev);
            if (!visible) return std::unexpected(std::move(visible).error());
            if (!*visible) continue;
        }
        if ((ev->kind == xp::EventKind::Start || ev->kind == xp::EventKind::Empty) && is_relationship(ev->name())) {
            auto r = read_relationship(*ev, fields);
            if (!r) return std::unexpected(std::move(r).error());
            if (*r) {
                const Read& rel = **r;
                if (auto n = id_suffix(rel.id)) largest = std::max(largest, *n);
                graph.append(RelId(std::string(rel.id)), rel.type, rel.target, rel.mode);
            }
        }
    }
    graph.next_id_ = largest == kMaxId ? kMaxId : largest + 1;
    return graph;
}

std::expected<std::string, std::string> RelsGraph::serialize() const {
    std::string out;
    out.reserve(220 * rels_.size() + 256);
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<Relationships xmlns=\"";
    out += kPackageRelationshipsNamespace;
    out += "\">";
    for (const auto& rel : rels_) {
        out += "<Relationship Id=\"";
        if (auto r = append_value(out, rel, "Id", rel.id.text()); !r) return std::unexpected(std::move(r).error());
        out += "\" Type=\"";
        if (auto r = append_value(out, rel, "Type", rel.rel_type); !r) return std::unexpected(std::move(r).error());
        out += "\" Target=\"";
        if (auto r = append_value(out, rel, "Target", rel.target); !r) return std::unexpected(std::move(r).error());
        if (rel.target_mode == TargetMode::External) out += "\" TargetMode=\"External";
        out += "\"/>";
    }
    out += "</Relationships>";
    return out;
}

std::expected<RelId, std::string> RelsGraph::add(std::string_view rel_type, std::string_view target,
                                                 TargetMode mode) {
    if (next_id_ == kMaxId) return std::unexpected(std::string("RelsGraph::add: relationship ids exhausted"));
    RelId id(fmt::format("rId{}", next_id_));
    ++next_id_;
    append(id, rel_type, target, mode);
    return id;
}

std::expected<void, std::string> RelsGraph::add_with_id(RelId id, std::string_view rel_type,
                                                        std::string_view target, TargetMode mode) {
    if (get(id.text()) != nullptr) {
        return std::unexpected(fmt::format("RelsGraph::add_with_id: id {} already present", id.text()));
    }
    if (auto n = id.numeric_suffix(); n && *n >= next_id_) next_id_ = *n == kMaxId ? kMaxId : *n + 1;
    append(std::move(id), rel_type, target, mode);
    return {};
}

const Relationship* RelsGraph::get(std::string_view id) const {
    for (const auto& rel : rels_) {
        if (rel.id == id) return &rel;
    }
    return nullptr;
}

std::vector<const Relationship*> RelsGraph::find_by_type(std::string_view rel_type) const {
    std::vector<const Relationship*> out;
    for (const auto& rel : rels_) {
        if (rel.rel_type == rel_type) out.push_back(&rel);
    }
    return out;
}

std::optional<std::string> rels_path_for(std::string_view part_name) {
    if (part_name.empty() || part_name == "[Content_Types].xml") return std::nullopt;
    const std::size_t slash = part_name.rfind('/');
    if (slash == std::string_view::npos) return fmt::format("_rels/{}.rels", part_name);
    return fmt::format("{}/_rels/{}.rels", part_name.substr(0, slash), part_name.substr(slash + 1));
}

std::string resolve_target(std::string_view base, std::string_view target) {
    std::vector<std::string_view> stack;
    auto each_segment = [](std::string_view text, auto&& fn) {
        std::size_t start = 0;
        for (;;) {
            const std::size_t slash = text.find('/', start);
            fn(text.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
            if (slash == std::string_view::npos) return;
            start = slash + 1;
        }
    };
    if (target.starts_with('/')) {
        target.remove_prefix(1);
    } else {
        each_segment(base, [&](std::string_view seg) {
            if (!seg.empty()) stack.push_back(seg);
        });
    }
    each_segment(target, [&](std::string_view seg) {
        if (seg.empty() || seg == ".") return;
        if (seg == "..") {
            if (!stack.empty()) stack.pop_back();
            return;
        }
        stack.push_back(seg);
    });
    std::string joined;
    for (std::size_t i = 0; i < stack.size(); ++i) {
        if (i) joined += '/';
        joined += stack[i];
    }
    if (joined.find('%') == std::string::npos) return joined;
    if (auto decoded = package_guard::percent_decode_fully(joined)) return std::move(*decoded);
    return joined;
}

}  // namespace pelkxl_rels
