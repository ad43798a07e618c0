// Runs the XML pull reader over arbitrary bytes in buffer mode and in stream
// mode with small buffers and reads, and checks both give the same account.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/xml_pull.hpp"
#include "test_support/test_support.hpp"

namespace xp = base::xml_pull;

namespace {

using test_support::ChunkSource;

std::string account(xp::Reader& r) {
    std::string out;
    std::string scratch;
    std::array<char, 4> ref;
    for (;;) {
        auto e = r.next();
        if (!e) {
            out += "E" + std::to_string(int(e.error().code)) + "@" + std::to_string(e.error().position) + e.error().message;
            return out;
        }
        out += std::to_string(int(e->kind)) + "@" + std::to_string(e->start) + "-" + std::to_string(e->end) + ":";
        out += e->content;
        out += "|" + std::to_string(e->name_len) + "|" + std::to_string(r.depth());
        if (e->raw.size() != e->end - e->start) std::abort();
        if (e->is_tag() && r.options().namespaces) {
            auto res = r.resolve_element(e->name());
            out += "ns" + std::to_string(int(res.binding)) + std::string(res.uri);
        }
        if (e->kind == xp::EventKind::Start || e->kind == xp::EventKind::Empty || e->kind == xp::EventKind::Decl) {
            for (auto& a : e->attributes()) {
                if (!a) {
                    out += "!" + a.error().message;
                    continue;
                }
                auto v = a->value(scratch);
                out += std::string(a->name) + "=" + (v ? std::string(*v) : v.error().message);
                if (r.options().namespaces) out += std::string(r.resolve_attribute(a->name).uri);
            }
        }
        if (e->kind == xp::EventKind::GeneralRef) {
            auto t = xp::resolve_reference(e->content, ref);
            out += t ? std::string(*t) : t.error().message;
        }
        if (e->kind == xp::EventKind::Text) {
            auto t = xp::unescape(e->content);
            if (t) out += *t;
        }
        out += "\n";
        if (e->kind == xp::EventKind::Eof) return out;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint8_t flags = data[0];
    const std::uint8_t sizes = data[1];
    std::string_view doc(reinterpret_cast<const char*>(data + 2), size - 2);
    xp::Options o;
    o.namespaces = flags & 1;
    o.check_end_names = !(flags & 2);
    o.allow_unmatched_ends = flags & 4;
    o.allow_dangling_amp = flags & 8;
    o.check_comments = flags & 16;
    o.check_utf8 = !(flags & 32);
    if (flags & 64) o.max_token_bytes = 1 + (sizes >> 3);
    if (flags & 128) o.max_depth = sizes & 7;

    xp::Reader whole(doc, o);
    const std::string expected = account(whole);

    o.buffer_bytes = 1 + (sizes & 7);
    ChunkSource src(doc, 1 + ((sizes >> 3) & 7));
    xp::Reader streamed(src, o);
    if (account(streamed) != expected) std::abort();
    return 0;
}
