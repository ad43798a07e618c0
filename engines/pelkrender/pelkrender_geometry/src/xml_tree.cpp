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

std::expected<Tree, std::string> parse(std::string_view text) {
    xp::Options opts;
    opts.max_depth = 256;
    xp::Reader reader(text, opts);
    Tree tree;
    std::vector<std::uint32_t> open;
    bool root_done = false;
    for (;;) {
        auto ev = reader.next();
        if (!ev) return std::unexpected(ev.error().message);
        switch (ev->kind) {
            case xp::EventKind::DocType:
                return std::unexpected(std::string("document type declarations are not allowed"));
            case xp::EventKind::Start:
            case xp::EventKind::Empty: {
                if (open.empty() && root_done) return std::unexpected(std::string("more than one root element"));
                Element el;
                el.name = std::string(ev->name());
                for (auto a = ev->attributes(false); auto item = a.next();) {
                    if (!*item) return std::unexpected(item->error().message);
                    auto value = (*item)->value();
                    if (!value) return std::unexpected(value.error().message);
                    el.attrs.emplace_back(std::string((*item)->name), std::move(*value));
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
                    if (!blank) return std::unexpected(std::string("content outside the root element"));
                }
                break;
            }
            case xp::EventKind::Eof:
                if (!open.empty()) return std::unexpected(std::string("unexpected end of document inside an element"));
                if (tree.elements.empty()) return std::unexpected(std::string("no root element"));
                return tree;
            default:
                break;
        }
    }
}

}  // namespace pelkrender_geometry::xml_tree
