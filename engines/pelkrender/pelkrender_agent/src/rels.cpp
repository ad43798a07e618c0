#include <fmt/format.h>

#include "pelkrender_agent/package.hpp"
#include "pelkrender_agent/xml.hpp"

namespace pelkrender_agent::package {

std::string rels_name(std::string_view part) {
    const std::size_t slash = part.rfind('/');
    if (slash == std::string_view::npos) return fmt::format("_rels/{}.rels", part);
    return fmt::format("{}/_rels/{}.rels", part.substr(0, slash), part.substr(slash + 1));
}

std::vector<std::string> rels_names(std::span<const std::string> parts) {
    std::vector<std::string> out;
    out.reserve(parts.size());
    for (const std::string& p : parts) out.push_back(rels_name(p));
    return out;
}

std::string resolve_target(std::string_view source, std::string_view target) {
    if (!target.empty() && target[0] == '/') return std::string(target.substr(1));
    std::vector<std::string_view> segs;
    auto split = [](std::string_view s, auto&& each) {
        std::size_t from = 0;
        for (;;) {
            const std::size_t slash = s.find('/', from);
            each(s.substr(from, slash == std::string_view::npos ? std::string_view::npos : slash - from));
            if (slash == std::string_view::npos) break;
            from = slash + 1;
        }
    };
    split(source, [&](std::string_view seg) { segs.push_back(seg); });
    segs.pop_back();  // the file name
    split(target, [&](std::string_view seg) {
        if (seg.empty() || seg == ".") return;
        if (seg == "..") {
            if (!segs.empty()) segs.pop_back();
            return;
        }
        segs.push_back(seg);
    });
    std::string out;
    for (std::size_t i = 0; i < segs.size(); ++i) {
        if (i) out += '/';
        out += segs[i];
    }
    return out;
}

std::expected<std::vector<Relationship>, EngineError> relationships(const Overlay& overlay, const Package& package,
                                                                     std::string_view part) {
    const std::string name = rels_name(part);
    std::vector<Relationship> out;
    const auto bytes = overlay.get(package, name);
    if (!bytes) return out;
    auto doc = xml::parse_shared(*bytes, name);
    if (!doc) return std::unexpected(std::move(doc.error()));
    const xml::Doc& d = **doc;
    for (std::size_t c : d.element(0).children()) {
        const xml::Element el = d.element(c);
        if (el.local() != "Relationship") continue;
        if (el.attr("TargetMode") == "External") continue;
        const auto type = el.attr("Type");
        const auto id = el.attr("Id");
        const auto target = el.attr("Target");
        if (!type || !id || !target) continue;
        const std::size_t slash = type->rfind('/');
        out.push_back(Relationship{std::string(*id),
                                   std::string(slash == std::string_view::npos ? *type : type->substr(slash + 1)),
                                   resolve_target(part, *target)});
    }
    return out;
}

}  // namespace pelkrender_agent::package
