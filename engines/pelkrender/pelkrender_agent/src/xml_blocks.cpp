#include "pelkrender_agent/xml_blocks.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <variant>

#include "base/utf8.hpp"
#include "xml_scan.hpp"

namespace pelkrender_agent::xml_blocks {

namespace xd = pelkrender_agent::xml::detail;
using xml::EndTag;
using xml::StartTag;

std::optional<std::string_view> check_attribute_text(std::string_view attrs) {
    const char* err = xd::scan_attributes(attrs, [](std::string_view, std::string_view) {});
    if (err) return std::string_view(err);
    return std::nullopt;
}

namespace {

// One markup token: a start or end tag, or something else (comment, PI,
// declaration, CDATA); text is skipped.
struct Markup {
    enum class Kind { none, start, end, other };
    Kind kind = Kind::none;
    std::size_t at = 0;   // its '<'
    std::size_t end = 0;  // just past it
    std::string_view name;
    bool self_closing = false;
    const char* error = nullptr;  // a tokenizer or attribute fault
};

// The next markup token at or after `pos`, a start tag's attribute text
// checked. `open` is the innermost open element's name: an end tag that
// repeats it byte for byte needs no tokenizer.
Markup next_markup(std::string_view s, std::size_t pos, const std::string_view* open) {
    Markup m;
    const std::size_t lt = xd::next_lt(s, pos);
    if (lt == s.size()) return m;
    m.at = lt;
    const char c = lt + 1 < s.size() ? s[lt + 1] : '\0';
    if (c == '/') {
        if (open) {
            if (const std::size_t e = xd::quick_end_tag(s, lt, *open, xd::plain_name(*open))) {
                m.kind = Markup::Kind::end;
                m.end = e;
                m.name = *open;
                return m;
            }
        }
    } else if (c != '!' && c != '?') {
        xd::QuickTag tag;
        const auto any = [](std::size_t, std::size_t, std::size_t) { return true; };
        if (xd::quick_start_tag(s, lt, tag, any) == xd::Quick::done) {
            m.kind = Markup::Kind::start;
            m.end = tag.open_end;
            m.name = s.substr(lt + 1, tag.name_size);
            m.self_closing = tag.self_closing;
            return m;
        }
    }
    xd::RawToken t = xd::scan(s, lt);
    if (t.error) {
        m.error = t.error;
        return m;
    }
    m.end = t.end;
    if (auto* st = std::get_if<StartTag>(&t.token)) {
        m.kind = Markup::Kind::start;
        m.name = st->name;
        m.self_closing = st->self_closing;
        if (auto err = check_attribute_text(st->attrs)) m.error = err->data();
    } else if (auto* et = std::get_if<EndTag>(&t.token)) {
        m.kind = Markup::Kind::end;
        m.name = et->name;
    } else {
        m.kind = Markup::Kind::other;
    }
    return m;
}

}  // namespace

std::expected<BlockIndex, EngineError> build(std::string_view s, std::string_view part, std::string_view container) {
    auto fail = [&](std::string_view detail) {
        return std::unexpected(EngineError::invalid_input(xd::malformed(part, detail)));
    };
    if (!base::utf8::valid(s)) return fail("not UTF-8");
    BlockIndex index;
    index.container = container;
    std::vector<std::string_view> stack;
    bool started = false, doc_closed = false, found = false, inside = false;
    std::size_t child_depth = 0;
    std::size_t block_start = 0;
    std::size_t pos = 0;
    for (;;) {
        const Markup m = next_markup(s, pos, stack.empty() ? nullptr : &stack.back());
        if (m.error) return fail(m.error);
        if (m.kind == Markup::Kind::none) break;
        if (m.kind == Markup::Kind::start) {
            const std::size_t depth = stack.size();
            if (inside && depth == child_depth) {
                if (m.self_closing) {
                    index.blocks.push_back(Block{std::string(m.name), m.at, m.end});
                } else {
                    block_start = m.at;
                    stack.push_back(m.name);
                }
            } else if (!found && !doc_closed && m.name == container) {
                found = true;
                index.content_start = index.content_end = m.end;
                if (!m.self_closing) {
                    child_depth = depth + 1;
                    inside = true;
                    stack.push_back(m.name);
                }
            } else if (!m.self_closing) {
                stack.push_back(m.name);
            }
            started = true;
        } else if (m.kind == Markup::Kind::end) {
            if (stack.empty()) return fail("stray end tag");
            const std::size_t height = stack.size();
            const std::string_view top = stack.back();
            stack.pop_back();
            if (top != m.name) return fail("mismatched end tag");
            if (inside) {
                if (height == child_depth + 1) {
                    index.blocks.push_back(Block{std::string(top), block_start, m.end});
                } else if (height == child_depth) {
                    index.content_end = m.at;
                    inside = false;
                }
            }
        }
        if (started && stack.empty()) doc_closed = true;
        pos = m.end;
    }
    if (!started || !stack.empty()) return fail("unclosed element");
    if (!found) {
        return std::unexpected(EngineError::invalid_input(fmt::format("{}: missing {} element", part, container)));
    }
    return index;
}

namespace {

// Blocks of a region scanned on its own; nothing when the region does not stand alone.
std::optional<std::vector<Block>> scan_region(std::string_view s, std::size_t from, std::size_t to) {
    const std::string_view region = s.substr(0, to);
    std::vector<Block> found;
    std::vector<std::string_view> stack;
    std::size_t block_start = 0;
    std::size_t pos = from;
    while (pos < to) {
        const Markup m = next_markup(region, pos, stack.empty() ? nullptr : &stack.back());
        if (m.error) return std::nullopt;
        if (m.kind == Markup::Kind::none) break;
        if (m.kind == Markup::Kind::start) {
            if (stack.empty()) {
                if (m.self_closing) {
                    found.push_back(Block{std::string(m.name), m.at, m.end});
                } else {
                    block_start = m.at;
                    stack.push_back(m.name);
                }
            } else if (!m.self_closing) {
                stack.push_back(m.name);
            }
        } else if (m.kind == Markup::Kind::end) {
            if (stack.empty() || stack.back() != m.name) return std::nullopt;
            stack.pop_back();
            if (stack.empty()) found.push_back(Block{std::string(m.name), block_start, m.end});
        }
        pos = m.end;
    }
    if (!stack.empty()) return std::nullopt;
    return found;
}

std::expected<BlockDelta, EngineError> rebuild(BlockIndex& index, std::string_view s, std::string_view part,
                                               std::size_t start, std::size_t old_end, std::int64_t shift) {
    auto fresh = build(s, part, index.container);
    if (!fresh) return std::unexpected(std::move(fresh.error()));
    const auto& olds = index.blocks;
    const auto& news = fresh->blocks;
    std::size_t prefix = 0;
    while (prefix < olds.size() && prefix < news.size() && olds[prefix].end <= start && olds[prefix] == news[prefix]) {
        ++prefix;
    }
    std::size_t suffix = 0;
    while (prefix + suffix < olds.size() && prefix + suffix < news.size()) {
        const Block& o = olds[olds.size() - 1 - suffix];
        const Block& n = news[news.size() - 1 - suffix];
        if (o.start < old_end || o.name != n.name) break;
        if (static_cast<std::int64_t>(n.start) != static_cast<std::int64_t>(o.start) + shift ||
            static_cast<std::int64_t>(n.end) != static_cast<std::int64_t>(o.end) + shift) {
            break;
        }
        ++suffix;
    }
    BlockDelta delta{prefix, olds.size() - prefix - suffix, news.size() - prefix - suffix, shift, true};
    index = std::move(*fresh);
    return delta;
}

}  // namespace

std::expected<BlockDelta, EngineError> apply_splice(BlockIndex& index, std::string_view s, std::string_view part,
                                                    std::size_t start, std::size_t old_end, std::size_t new_len) {
    const std::int64_t shift = static_cast<std::int64_t>(new_len) - (static_cast<std::int64_t>(old_end) -
                                                                      static_cast<std::int64_t>(start));
    const std::size_t cs = index.content_start;
    const std::size_t ce = index.content_end;
    const bool self_closing = cs == ce && cs >= 2 && cs - 2 < s.size() && s[cs - 2] == '/';
    const bool incremental = old_end >= start && cs <= start && old_end <= ce && cs > 1 && !self_closing;
    if (!incremental) return rebuild(index, s, part, start, old_end, shift);

    auto& blocks = index.blocks;
    const std::size_t n = blocks.size();
    const std::size_t first = static_cast<std::size_t>(
        std::partition_point(blocks.begin(), blocks.end(), [&](const Block& b) { return b.end <= start; }) -
        blocks.begin());
    const std::size_t last = static_cast<std::size_t>(
        std::partition_point(blocks.begin(), blocks.end(), [&](const Block& b) { return b.start < old_end; }) -
        blocks.begin());

    std::size_t from;
    if (first < n && blocks[first].start < start) {
        from = blocks[first].start;
    } else {
        const std::size_t next = first < n ? blocks[first].start : ce;
        if (start == next) from = start;
        else from = first > 0 ? blocks[first - 1].end : cs;
    }
    std::size_t t;
    if (last > 0) {
        t = blocks[last - 1].end;
        if (old_end > t) t = last < n ? blocks[last].start : ce;
    } else {
        t = old_end == cs ? old_end : (n > 0 ? blocks[0].start : ce);
    }
    const std::int64_t to_signed = static_cast<std::int64_t>(t) + shift;
    if (to_signed < 0 || static_cast<std::size_t>(to_signed) > s.size() ||
        from > static_cast<std::size_t>(to_signed)) {
        return rebuild(index, s, part, start, old_end, shift);
    }
    const std::size_t to = static_cast<std::size_t>(to_signed);
    if (!base::utf8::valid(s.substr(from, to - from))) return rebuild(index, s, part, start, old_end, shift);
    auto found = scan_region(s, from, to);
    if (!found) return rebuild(index, s, part, start, old_end, shift);

    const std::size_t inserted = found->size();
    blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>(first), blocks.begin() + static_cast<std::ptrdiff_t>(last));
    blocks.insert(blocks.begin() + static_cast<std::ptrdiff_t>(first), std::make_move_iterator(found->begin()),
                  std::make_move_iterator(found->end()));
    for (std::size_t i = first + inserted; i < blocks.size(); ++i) {
        blocks[i].start = static_cast<std::size_t>(static_cast<std::int64_t>(blocks[i].start) + shift);
        blocks[i].end = static_cast<std::size_t>(static_cast<std::int64_t>(blocks[i].end) + shift);
    }
    index.content_end = static_cast<std::size_t>(static_cast<std::int64_t>(ce) + shift);
    return BlockDelta{first, last - first, inserted, shift, false};
}

}  // namespace pelkrender_agent::xml_blocks
