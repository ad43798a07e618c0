#include "pelkxl_rels/markup_compat.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "base/try.hpp"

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

// Whether `s` holds ':' and whether it holds 'x', eight bytes at a time (the
// last eight overlapping, a short text zero-padded).
std::pair<bool, bool> colon_and_x(std::string_view s) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kHighs = 0x8080808080808080ULL;
    constexpr std::uint64_t kColons = kOnes * ':', kXs = kOnes * 'x';
    std::uint64_t colon = 0, x = 0;
    auto scan = [&](std::uint64_t v) {
        const std::uint64_t c = v ^ kColons, y = v ^ kXs;
        colon |= (c - kOnes) & ~c & kHighs;
        x |= (y - kOnes) & ~y & kHighs;
    };
    std::uint64_t v = 0;
    if (s.size() < 8) {
        if (!s.empty()) std::memcpy(&v, s.data(), s.size());
        scan(v);
    } else {
        for (std::size_t i = 0; i + 8 <= s.size(); i += 8) {
            std::memcpy(&v, s.data() + i, 8);
            scan(v);
        }
        std::memcpy(&v, s.data() + s.size() - 8, 8);
        scan(v);
    }
    return {colon != 0, x != 0};
}

std::string_view attribute_text(const xp::Event& ev) { return ev.content.substr(std::min(ev.name_len, ev.content.size())); }

// Prefix and local name split at the first ':' (no ':': empty prefix).
inline std::pair<std::string_view, std::string_view> split(std::string_view qname) {
    for (std::size_t i = 0; i < qname.size(); ++i) {
        if (qname[i] == ':') return {qname.substr(0, i), qname.substr(i + 1)};
    }
    return {std::string_view(), qname};
}

}  // namespace

const std::string* McSelection::lookup(std::string_view prefix) const {
    auto it = binding_index_.find(prefix);
    return it == binding_index_.end() ? nullptr : &bindings_[it->second.back()].second;
}

namespace {

// Key of a (namespace, local name) pair: the lengths keep it unambiguous.
std::string pair_key(std::string_view uri, std::string_view local) {
    std::string key = std::to_string(uri.size());
    key += ':';
    key += uri;
    key += local;
    return key;
}

}  // namespace

void McSelection::add_binding(std::string prefix, std::string uri) {
    auto [it, added] = binding_index_.try_emplace(prefix);
    it->second.push_back(bindings_.size());
    bindings_.emplace_back(std::move(prefix), std::move(uri));
    ++version_;
}

void McSelection::add_ignorable(const std::string& uri) {
    ++ignorable_count_[uri];
    ignorable_.push_back(uri);
    ++version_;
}

void McSelection::add_process_content(const std::string& uri, std::string_view local) {
    ++process_content_count_[pair_key(uri, local)];
    process_content_.emplace_back(uri, std::string(local));
}

bool McSelection::is_process_content(const std::string& uri, std::string_view local) const {
    return !process_content_.empty() && process_content_count_.contains(pair_key(uri, local));
}

void McSelection::truncate(const McScope& scope) {
    while (bindings_.size() > scope.bindings_len) {
        auto it = binding_index_.find(bindings_.back().first);
        it->second.pop_back();
        if (it->second.empty()) binding_index_.erase(it);
        bindings_.pop_back();
    }
    while (ignorable_.size() > scope.ignorable_len) {
        auto it = ignorable_count_.find(ignorable_.back());
        if (--it->second == 0) ignorable_count_.erase(it);
        ignorable_.pop_back();
    }
    while (process_content_.size() > scope.process_content_len) {
        auto it = process_content_count_.find(pair_key(process_content_.back().first, process_content_.back().second));
        if (--it->second == 0) process_content_count_.erase(it);
        process_content_.pop_back();
    }
    ++version_;
}

const McSelection::Resolution& McSelection::resolve_slow(std::string_view prefix) {
    cache_.prefix.assign(prefix);
    cache_.ns = lookup(prefix);
    cache_.is_mc = cache_.ns != nullptr && *cache_.ns == kMarkupCompatibilityNamespace;
    cache_.ignorable = cache_.ns != nullptr && ignorable_count_.contains(*cache_.ns);
    cache_.version = version_;
    return cache_;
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
                add_ignorable(*uri);
            } else if (must_understand) {
                if (!understood_(*uri)) {
                    error = "unsupported " + context_ + " MC MustUnderstand namespace: " + *uri;
                    return false;
                }
            } else {
                add_process_content(*uri, name);
            }
            return true;
        });
        if (!error.empty()) return std::unexpected(std::move(error));
    }
    return {};
}

std::expected<void, std::string> McSelection::declare_namespaces(const xp::Event& ev) {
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
        add_binding(std::string(prefix), std::move(*value));
    }
    return {};
}

const std::vector<McScope>& McSelection::scopes() const {
    scopes_view_.clear();
    McScope plain;  // lists empty and content visible outside every element
    plain.content_visible = plain.element_visible = true;
    auto add_plain = [&](std::size_t count) { scopes_view_.insert(scopes_view_.end(), count, plain); };
    for (const Frame& frame : frames_) {
        add_plain(frame.plain_below);
        scopes_view_.push_back(frame.scope);
        plain.bindings_len = frame.bindings_after;
        plain.ignorable_len = frame.ignorable_after;
        plain.process_content_len = frame.process_content_after;
        plain.content_visible = plain.element_visible = frame.scope.content_visible;
    }
    add_plain(plain_depth_);
    return scopes_view_;
}

std::expected<bool, std::string> McSelection::start_general(const xp::Event& ev) {
    const bool parent_visible = visible_;
    McScope lens;
    lens.bindings_len = bindings_.size();
    lens.ignorable_len = ignorable_.size();
    lens.process_content_len = process_content_.size();

    // Most tags carry neither namespace declarations nor prefixed attributes:
    // one pass over their short attribute text tells.
    const std::string_view attr_text = attribute_text(ev);
    const auto [has_colon, has_x] = colon_and_x(attr_text);
    if (has_x && attr_text.find("xmlns") != std::string_view::npos) PELK_TRY(declare_namespaces(ev));
    // A compatibility attribute's name holds ':' right before its local name.
    const bool may_be_compat = has_colon && (attr_text.find(":Ignorable") != std::string_view::npos ||
                                             attr_text.find(":MustUnderstand") != std::string_view::npos ||
                                             attr_text.find(":ProcessContent") != std::string_view::npos);

    const auto [prefix, local] = split(ev.name());
    const Resolution& res = resolve(prefix);
    if (!res.is_mc && !res.ignorable && !may_be_compat) {
        // An ordinary element: visible, with its content, exactly when its parent's content is.
        if (lens.bindings_len == bindings_.size()) {
            ++plain_depth_;
        } else {
            push_scope(lens, parent_visible, parent_visible, false);
        }
        return parent_visible;
    }
    return start_special(ev, lens, parent_visible, may_be_compat, prefix, local);
}

std::expected<bool, std::string> McSelection::start_special(const xp::Event& ev, const McScope& lens,
                                                            bool parent_visible, bool may_be_compat,
                                                            std::string_view prefix, std::string_view local) {
    const Resolution& res = resolve(prefix);
    const std::string* ns = res.ns;
    const bool is_mc = res.is_mc;
    bool in_ignorable = res.ignorable;
    const std::uint64_t version = version_;
    bool is_alternate_content = false, element_visible = false, content_visible = false;

    bool selected = parent_visible;
    if (is_mc && local == "AlternateContent") {
        is_alternate_content = true;
    } else if (is_mc && (local == "Choice" || local == "Fallback")) {
        const bool candidate = local == "Fallback" || choice_requirement_met(ev);
        if (plain_depth_ != 0 || frames_.empty() || !frames_.back().scope.is_alternate_content) {
            selected = false;
        } else {
            McScope& parent = frames_.back().scope;
            const bool taken = parent.choice_taken;
            parent.choice_taken = taken || candidate;
            selected = parent.content_visible && !taken && candidate;
        }
    }

    if (selected) {
        if (may_be_compat) PELK_TRY(compatibility_attributes(ev));
        const bool content = !is_mc || local == "AlternateContent" || local == "Choice" || local == "Fallback";
        // Ignorable declarations of this very element count.
        if (version_ != version) in_ignorable = resolve(prefix).ignorable;
        const bool ignored = in_ignorable && !understood_(*ns);
        if (ignored) {
            content_visible = is_process_content(*ns, local) && content;
        } else {
            element_visible = !is_mc;
            content_visible = content;
        }
    }
    push_scope(lens, element_visible, content_visible, is_alternate_content);
    return element_visible;
}

bool McSelection::end_with_truncation() {
    const Frame frame = frames_.back();
    frames_.pop_back();
    plain_depth_ = frame.plain_below;
    visible_ = frames_.empty() || frames_.back().scope.content_visible;
    truncate(frame.scope);
    return frame.scope.element_visible;
}

std::expected<bool, std::string> McSelection::empty_element(const xp::Event& ev) {
    auto visible = start_general(ev);
    if (!visible) return visible;
    end();
    return visible;
}

}  // namespace pelkxl_rels::markup_compat
