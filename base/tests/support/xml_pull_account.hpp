#pragma once
// Text account of everything a pull reader delivers (events, their spans,
// attributes and values, depth, position, namespace resolution, the error
// that ends it), for comparing readers and modes.
#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/xml_pull.hpp"
#include "support/xml_pull_reference.hpp"

namespace base_test {

namespace xml_pull_detail {

// The attribute walk that goes with a reader: the reference reader's own one
// beside the reference reader.
template <class Reader>
struct AttributeWalk {
    using type = base::xml_pull::Attributes;
};
template <>
struct AttributeWalk<ReferenceReader> {
    using type = ReferenceAttributes;
};

inline std::string error_line(const base::xml_pull::Error& e) {
    return "ERR " + std::string(base::xml_pull::code_name(e.code)) + "@" + std::to_string(e.position) + " " + e.message +
           "\n";
}

// One event; `input` is the whole document, to check that the event's bytes
// are still the input's bytes when the line is written.
template <class Walk = base::xml_pull::Attributes>
std::string event_line(const base::xml_pull::Event& e, std::string_view input) {
    namespace xp = base::xml_pull;
    std::string line = std::string(xp::kind_name(e.kind)) + "@" + std::to_string(e.start) + "-" +
                       std::to_string(e.end) + "|" + std::string(e.content) + "|" + std::to_string(e.content_pos) +
                       "|" + std::to_string(e.name_len);
    if (e.end < e.start || e.end > input.size() || e.raw != input.substr(e.start, e.end - e.start) ||
        e.content.data() < e.raw.data() || e.content.data() + e.content.size() > e.raw.data() + e.raw.size() ||
        e.content_pos != e.start + std::size_t(e.content.data() - e.raw.data())) {
        line += "|BYTES DIFFER FROM THE INPUT";
    }
    if (e.kind == xp::EventKind::Start || e.kind == xp::EventKind::Empty || e.kind == xp::EventKind::Decl) {
        std::string scratch;
        const std::size_t skip = std::min(e.name_len, e.content.size());
        Walk walk(e.content.substr(skip), e.content_pos + skip, true);
        for (std::expected<xp::Attribute, xp::Error> a; walk.next(a);) {
            if (!a) {
                line += "|attr-err " + a.error().message;
                continue;
            }
            auto v = a->value(scratch);
            line += "|" + std::string(a->name) + "@" + std::to_string(a->position) + "," +
                    std::to_string(a->value_position) + a->quote + "=" +
                    (v ? std::string(*v) : "!" + v.error().message);
        }
    }
    if (e.kind == xp::EventKind::GeneralRef) {
        std::array<char, 4> ref;
        auto t = xp::resolve_reference(e.content, ref);
        line += "|" + (t ? std::string(*t) : t.error().message);
    }
    if (e.kind == xp::EventKind::Text) {
        auto t = xp::unescape(e.content);
        line += "|" + (t ? *t : "!" + t.error().message);
    }
    return line;
}

}  // namespace xml_pull_detail

// Reader options drawn from the first two bytes of a fuzz input.
inline base::xml_pull::Options options_from_fuzz_bytes(std::uint8_t flags, std::uint8_t sizes) {
    base::xml_pull::Options o;
    o.namespaces = flags & 1;
    o.check_end_names = !(flags & 2);
    o.allow_unmatched_ends = flags & 4;
    o.allow_dangling_amp = flags & 8;
    o.check_comments = flags & 16;
    o.check_utf8 = !(flags & 32);
    if (flags & 64) o.max_token_bytes = 1 + (sizes >> 2);
    if (flags & 128) o.max_depth = sizes & 7;
    return o;
}

// Events one by one through next(), with the reader's state after each, then
// the end (Eof or the error, asked twice to see that it stays).
template <class Reader>
std::string xml_pull_account(Reader& r, std::string_view input, std::size_t max_events = std::size_t(1) << 20) {
    namespace xp = base::xml_pull;
    std::string out;
    for (std::size_t n = 0; n < max_events; ++n) {
        auto e = r.next();
        if (!e) {
            out += xml_pull_detail::error_line(e.error());
            auto again = r.next();
            out += again ? "error not kept\n" : xml_pull_detail::error_line(again.error());
            return out;
        }
        using Walk = typename xml_pull_detail::AttributeWalk<Reader>::type;
        out += xml_pull_detail::event_line<Walk>(*e, input) + "|d" + std::to_string(r.depth()) + "|p" +
               std::to_string(r.position());
        if (e->is_tag() && r.options().namespaces) {
            auto res = r.resolve_element(e->name());
            out += "|ns" + std::to_string(int(res.binding)) + ":" + std::string(res.uri);
            const std::size_t skip = std::min(e->name_len, e->content.size());
            Walk walk(e->content.substr(skip), e->content_pos + skip, false);
            for (std::expected<xp::Attribute, xp::Error> a; walk.next(a);) {
                if (a) out += "|" + std::string(r.resolve_attribute(a->name).uri);
            }
        }
        out += "\n";
        if (e->kind == xp::EventKind::Eof) {
            auto again = r.next();
            out += again && again->kind == xp::EventKind::Eof ? "Eof kept\n" : "Eof not kept\n";
            return out;
        }
    }
    return out + "too many events\n";
}

// Events only (no reader state) through next().
template <class Reader>
std::string xml_pull_event_account(Reader& r, std::string_view input) {
    std::string out;
    for (std::size_t n = 0; n < (std::size_t(1) << 20); ++n) {
        auto e = r.next();
        if (!e) return out + xml_pull_detail::error_line(e.error());
        out += xml_pull_detail::event_line(*e, input) + "\n";
        if (e->kind == base::xml_pull::EventKind::Eof) return out;
    }
    return out + "too many events\n";
}

// The same through next_batch() in batches of `batch`; each event is checked
// after its whole batch is out, so events that went stale show.
inline std::string xml_pull_batch_account(base::xml_pull::Reader& r, std::string_view input, std::size_t batch) {
    std::vector<base::xml_pull::Event> buf(batch);
    std::string out;
    for (std::size_t calls = 0; calls < (std::size_t(1) << 20); ++calls) {
        auto n = r.next_batch(buf);
        if (!n) return out + xml_pull_detail::error_line(n.error());
        if (*n == 0 || *n > batch) return out + "batch of " + std::to_string(*n) + "\n";
        for (std::size_t k = 0; k < *n; ++k) {
            out += xml_pull_detail::event_line(buf[k], input) + "\n";
            if (buf[k].kind == base::xml_pull::EventKind::Eof) {
                return k + 1 == *n ? out : out + "events after Eof\n";
            }
        }
    }
    return out + "too many events\n";
}

}  // namespace base_test
