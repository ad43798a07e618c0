#include "xml_tree.hpp"

#include "base/xml_pull.hpp"

namespace pelkrender_geometry::xml_tree {

namespace xp = base::xml_pull;

std::string_view Element::local_name() const { return xp::local_name(name); }

std::optional<std::string_view> Element::attr(std::string_view local) const {
    for (const auto& [n, v] : attrs)
        if (xp::local_name(n) == local) return std::string_view(v);
    return std::nullopt;
}

namespace {

std::expected<Tree, NsError> read(std::string_view text, bool namespaces) {
    xp::Options opts;
    opts.max_depth = 256;
    opts.namespaces = namespaces;
    xp::Reader reader(text, opts);
    auto undeclared = [](std::string_view prefix) {
        return std::unexpected(NsError{"undeclared namespace prefix `" + std::string(prefix) + "`", std::string(prefix)});
    };
    Tree tree;
    std::vector<std::uint32_t> open;
    bool root_done = false;
    for (;;) {
        auto ev = reader.next();
        if (!ev) return std::unexpected(NsError{ev.error().message, {}});
        switch (ev->kind) {
            case xp::EventKind::DocType:
                return std::unexpected(NsError{"document type declarations are not allowed", {}});
            case xp::EventKind::Start:
            case xp::EventKind::Empty: {
                if (open.empty() && root_done) return std::unexpected(NsError{"more than one root element", {}});
                Element el;
                el.name = std::string(ev->name());
                if (namespaces) {
                    auto r = reader.resolve_element(el.name);
                    if (r.binding == xp::Binding::Unknown) return undeclared(r.prefix);
                }
                for (auto a = ev->attributes(false); auto item = a.next();) {
                    if (!*item) return std::unexpected(NsError{item->error().message, {}});
                    std::string_view an = (*item)->name;
                    if (namespaces) {
                        if (an == "xmlns" || an.starts_with("xmlns:")) continue;
                        auto r = reader.resolve_attribute(an);
                        if (r.binding == xp::Binding::Unknown) return undeclared(r.prefix);
                    }
                    auto value = (*item)->value();
                    if (!value) return std::unexpected(NsError{value.error().message, {}});
                    el.attrs.emplace_back(std::string(an), std::move(*value));
                }
                auto index = static_cast<std::uint32_t>(tree.elements.size());
                if (!open.empty()) tree.elements[open.back()].children.push_back(index);
                tree.elements.push_back(std::move(el));
                if (ev->kind == xp::EventKind::Start) {
                    open.push_back(index);
                } else if (open.empty()) {
                    root_done = true;
                }
                break;
            }
            case xp::EventKind::End:
                open.pop_back();
                if (open.empty()) root_done = true;
                break;
            case xp::EventKind::Text:
            case xp::EventKind::CData:
            case xp::EventKind::GeneralRef: {
                if (open.empty()) {
                    bool blank = ev->kind == xp::EventKind::Text &&
                                 ev->content.find_first_not_of(" \t\r\n") == std::string_view::npos;
                    if (!blank) return std::unexpected(NsError{"content outside the root element", {}});
                }
                break;
            }
            case xp::EventKind::Eof:
                if (!open.empty()) return std::unexpected(NsError{"unexpected end of document inside an element", {}});
                if (tree.elements.empty()) return std::unexpected(NsError{"no root element", {}});
                return tree;
            default:
                break;
        }
    }
}

}  // namespace

std::expected<Tree, std::string> parse(std::string_view text) {
    auto t = read(text, false);
    if (!t) return std::unexpected(std::move(t.error().message));
    return std::move(*t);
}

std::expected<Tree, NsError> parse_ns(std::string_view text) { return read(text, true); }

}  // namespace pelkrender_geometry::xml_tree
