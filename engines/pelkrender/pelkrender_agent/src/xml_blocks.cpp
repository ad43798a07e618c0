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
    while (pos < s.size()) {
        xd::RawToken t = xd::scan(s, pos);
        if (t.error) return fail(t.error);
        if (auto* st = std::get_if<StartTag>(&t.token)) {
            if (auto err = check_attribute_text(st->attrs)) return fail(*err);
            const std::size_t depth = stack.size();
            if (inside && depth == child_depth) {
                if (st->self_closing) {
                    index.blocks.push_back(Block{std::string(st->name), pos, t.end});
                } else {
                    block_start = pos;
                    stack.push_back(st->name);
                }
            } else if (!found && !doc_closed && st->name == container) {
                found = true;
                index.content_start = index.content_end = t.end;
                if (!st->self_closing) {
                    child_depth = depth + 1;
                    inside = true;
                    stack.push_back(st->name);
                }
            } else if (!st->self_closing) {
                stack.push_back(st->name);
            }
            started = true;
        } else if (auto* et = std::get_if<EndTag>(&t.token)) {
            if (stack.empty()) return fail("stray end tag");
            const std::size_t height = stack.size();
            const std::string_view top = stack.back();
            stack.pop_back();
            if (top != et->name) return fail("mismatched end tag");
            if (inside) {
                if (height == child_depth + 1) {
                    index.blocks.push_back(Block{std::string(top), block_start, t.end});
                } else if (height == child_depth) {
                    index.content_end = pos;
                    inside = false;
                }
            }
        }
        if (started && stack.empty()) doc_closed = true;
        pos = t.end;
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
        xd::RawToken t = xd::scan(region, pos);
        if (t.error) return std::nullopt;
        if (auto* st = std::get_if<StartTag>(&t.token)) {
            if (check_attribute_text(st->attrs)) return std::nullopt;
            if (stack.empty()) {
                if (st->self_closing) {
                    found.push_back(Block{std::string(st->name), pos, t.end});
                } else {
                    block_start = pos;
                    stack.push_back(st->name);
                }
            } else if (!st->self_closing) {
                stack.push_back(st->name);
            }
        } else if (auto* et = std::get_if<EndTag>(&t.token)) {
            if (stack.empty() || stack.back() != et->name) return std::nullopt;
            stack.pop_back();
            if (stack.empty()) found.push_back(Block{std::string(et->name), block_start, t.end});
        }
        pos = t.end;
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
