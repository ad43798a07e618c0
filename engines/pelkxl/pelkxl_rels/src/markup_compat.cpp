#include "pelkxl_rels/markup_compat.hpp"

#include <algorithm>

namespace pelkxl_rels::markup_compat {

namespace xp = base::xml_pull;

namespace {

bool is_ascii_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// Calls `f` with each token of `text` split at ASCII white space; stops at the
// first false.
template <typename F>
bool for_each_token(std::string_view text, F&& f) {
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_ascii_space(text[i])) ++i;
        std::size_t start = i;
        while (i < text.size() && !is_ascii_space(text[i])) ++i;
        if (i > start && !f(text.substr(start, i - start))) return false;
    }
    return true;
}

std::string_view attribute_text(const xp::Event& ev) { return ev.content.substr(std::min(ev.name_len, ev.content.size())); }

// Prefix and local name split at the first ':' (no ':': empty prefix).
std::pair<std::string_view, std::string_view> split(std::string_view qname) {
    std::size_t colon = qname.find(':');
    if (colon == std::string_view::npos) return {std::string_view(), qname};
    return {qname.substr(0, colon), qname.substr(colon + 1)};
}

}  // namespace

const std::string* McSelection::lookup(std::string_view prefix) const {
    for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it) {
        if (it->first == prefix) return &it->second;
    }
    return nullptr;
}

bool McSelection::choice_requirement_met(const xp::Event& ev) const {
    auto attrs = ev.attributes(false);
    for (const auto& a : attrs) {
        if (!a || a->name != "Requires") continue;
        std::string scratch;
        auto value = a->value(scratch);
        const std::string_view text = value ? *value : a->raw_value;
        bool any = false;
        const bool all = for_each_token(text, [&](std::string_view prefix) {
            any = true;
            const std::string* uri = lookup(prefix);
            return uri != nullptr && understood_(*uri);
        });
        return any && all;
    }
    return false;
}

std::expected<void, std::string> McSelection::compatibility_attributes(const xp::Event& ev) {
    auto attrs = ev.attributes(false);
    for (const auto& a : attrs) {
        if (!a) continue;
        const std::size_t colon = a->name.find(':');
        if (colon == std::string_view::npos || colon == 0) continue;
        const std::string_view local = a->name.substr(colon + 1);
        const bool ignorable = local == "Ignorable";
        const bool must_understand = local == "MustUnderstand";
        const bool process_content = local == "ProcessContent";
        if (!ignorable && !must_understand && !process_content) continue;
        const std::string* bound = lookup(a->name.substr(0, colon));
        if (bound == nullptr || *bound != kMarkupCompatibilityNamespace) continue;
        std::string scratch;
        auto value = a->value(scratch);
        if (!value) return std::unexpected(context_ + " MC attribute: " + value.error().message);
        std::string error;
        for_each_token(*value, [&](std::string_view token) {
            auto [prefix, name] = process_content ? split(token) : std::pair{token, std::string_view()};
            const std::string* uri = lookup(prefix);
            if (uri == nullptr) {
                error = "unbound " + context_ + " MC namespace: " + std::string(token);
                return false;
            }
            if (ignorable) {
                ignorable_.push_back(*uri);
            } else if (must_understand) {
                if (!understood_(*uri)) {
                    error = "unsupported " + context_ + " MC MustUnderstand namespace: " + *uri;
                    return false;
                }
            } else {
                process_content_.emplace_back(*uri, std::string(name));
            }
            return true;
        });
        if (!error.empty()) return std::unexpected(std::move(error));
    }
    return {};
}

std::expected<bool, std::string> McSelection::start(const xp::Event& ev) {
    const bool parent_visible = scopes_.empty() || scopes_.back().content_visible;
    McScope scope;
    scope.bindings_len = bindings_.size();
    scope.ignorable_len = ignorable_.size();
    scope.process_content_len = process_content_.size();

    // Most tags carry neither namespace declarations nor prefixed attributes.
    const std::string_view attr_text = attribute_text(ev);
    const bool may_declare = attr_text.find("xmlns") != std::string_view::npos;
    const bool may_be_prefixed = attr_text.find(':') != std::string_view::npos;

    if (may_declare) {
        auto attrs = ev.attributes(false);
        for (const auto& a : attrs) {
            if (!a) continue;
            std::string_view prefix;
            if (a->name == "xmlns") {
                prefix = {};
            } else if (a->name.starts_with("xmlns:")) {
                prefix = a->name.substr(6);
            } else {
                continue;
            }
            auto value = a->value();
            if (!value) return std::unexpected(context_ + " MC namespace: " + value.error().message);
            bindings_.emplace_back(std::string(prefix), std::move(*value));
        }
    }

    const auto [prefix, local] = split(ev.name());
    const std::string* ns = lookup(prefix);
    const bool is_mc = ns != nullptr && *ns == kMarkupCompatibilityNamespace;

    bool selected = parent_visible;
    if (is_mc && local == "AlternateContent") {
        scope.is_alternate_content = true;
    } else if (is_mc && (local == "Choice" || local == "Fallback")) {
        const bool candidate = local == "Fallback" || choice_requirement_met(ev);
        if (scopes_.empty() || !scopes_.back().is_alternate_content) {
            selected = false;
        } else {
            McScope& parent = scopes_.back();
            const bool taken = parent.choice_taken;
            parent.choice_taken = taken || candidate;
            selected = parent.content_visible && !taken && candidate;
        }
    }

    if (selected) {
        if (may_be_prefixed) {
            if (auto r = compatibility_attributes(ev); !r) return std::unexpected(std::move(r.error()));
        }
        const bool content =
            !is_mc || local == "AlternateContent" || local == "Choice" || local == "Fallback";
        const bool ignored =
            ns != nullptr && std::find(ignorable_.begin(), ignorable_.end(), *ns) != ignorable_.end() &&
            !understood_(*ns);
        if (ignored) {
            const bool process = std::find(process_content_.begin(), process_content_.end(),
                                           std::pair<std::string, std::string>(*ns, std::string(local))) !=
                                 process_content_.end();
            scope.element_visible = false;
            scope.content_visible = process && content;
        } else {
            scope.element_visible = !is_mc;
            scope.content_visible = content;
        }
    }
    scopes_.push_back(scope);
    return scope.element_visible;
}

bool McSelection::end() {
    if (scopes_.empty()) return false;
    const McScope scope = scopes_.back();
    scopes_.pop_back();
    bindings_.resize(scope.bindings_len);
    ignorable_.resize(scope.ignorable_len);
    process_content_.resize(scope.process_content_len);
    return scope.element_visible;
}

std::expected<bool, std::string> McSelection::event(const xp::Event& ev) {
    switch (ev.kind) {
        case xp::EventKind::Start:
            return start(ev);
        case xp::EventKind::End:
            return end();
        case xp::EventKind::Empty: {
            auto visible = start(ev);
            if (!visible) return visible;
            end();
            return visible;
        }
        default:
            return scopes_.empty() || scopes_.back().content_visible;
    }
}

}  // namespace pelkxl_rels::markup_compat
