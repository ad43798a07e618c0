#pragma once
// Markup-compatibility selection over the events of an XML pull reader: which
// events a consumer acts on as if the compatibility layer were not there
// (AlternateContent branches, Ignorable and ProcessContent namespaces), and
// which documents it must refuse (MustUnderstand).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/xml_pull.hpp"
#include "pelkxl_rels/text.hpp"

namespace pelkxl_rels::markup_compat {

inline constexpr std::string_view kMarkupCompatibilityNamespace =
    "http://schemas.openxmlformats.org/markup-compatibility/2006";

// One open element.
struct McScope {
    std::size_t bindings_len = 0;
    std::size_t ignorable_len = 0;
    std::size_t process_content_len = 0;
    bool content_visible = false;  // what lies inside the element is visible
    bool element_visible = false;  // the element's own tags are visible
    bool is_alternate_content = false;
    bool choice_taken = false;  // an AlternateContent scope whose branch is chosen
};

// One selection per XML part being read. Create it only when the part's bytes
// hold kMarkupCompatibilityNamespace; pass it every event in document order
// (all tags, so that scopes stay balanced), skip the events answered false,
// and stop at an error text; a selection that gave an error is not used again.
class McSelection {
public:
    using Understood = std::function<bool(std::string_view namespace_uri)>;

    // `context` names the caller in error texts ("relationship", "worksheet", ...).
    McSelection(Understood understood, std::string context)
        : understood_(std::move(understood)), context_(std::move(context)) {}

    // Whether the event is visible, or the error that refuses the document.
    std::expected<bool, std::string> event(const base::xml_pull::Event& ev) {
        switch (ev.kind) {
            case base::xml_pull::EventKind::Start:
                if (ordinary(ev)) {
                    ++plain_depth_;
                    return visible_;
                }
                return start_general(ev);
            case base::xml_pull::EventKind::End:
                return end();
            case base::xml_pull::EventKind::Empty:
                // An ordinary element's scope would be pushed and removed again.
                if (ordinary(ev)) return visible_;
                return empty_element(ev);
            default:
                return visible_;
        }
    }

    // One scope per open element, innermost last (assembled on each call).
    const std::vector<McScope>& scopes() const;

private:
    // A tag whose name and attributes hold neither ':' nor 'x' (so an
    // unprefixed name, no declaration and no compatibility attribute) in a
    // default namespace that is neither the compatibility one nor ignorable:
    // visible, with its content, exactly when its parent's content is.
    bool ordinary(const base::xml_pull::Event& ev) {
        if (default_version_ != version_) refresh_default();
        return default_plain_ && !has_colon_or_x(ev.content.data(), ev.content.size());
    }
    void refresh_default() {
        const Resolution& res = resolve(std::string_view());
        default_plain_ = !res.is_mc && !res.ignorable;
        default_version_ = version_;
    }
    // Whether bytes [p, p + n) hold ':' or 'x', eight at a time.
    static bool has_colon_or_x(const char* p, std::size_t n) {
        constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kHighs = 0x8080808080808080ULL;
        constexpr std::uint64_t kColons = kOnes * ':', kXs = kOnes * 'x';
        auto found = [](std::uint64_t v) {
            const std::uint64_t c = v ^ kColons, y = v ^ kXs;
            return (((c - kOnes) & ~c) | ((y - kOnes) & ~y)) & kHighs;
        };
        if (n < 8) {
            for (std::size_t i = 0; i < n; ++i) {
                if (p[i] == ':' || p[i] == 'x') return true;
            }
            return false;
        }
        std::uint64_t v;
        for (std::size_t i = 0; i + 8 <= n; i += 8) {
            std::memcpy(&v, p + i, 8);
            if (found(v)) return true;
        }
        std::memcpy(&v, p + n - 8, 8);
        return found(v) != 0;
    }
    [[gnu::noinline]] std::expected<bool, std::string> start_general(const base::xml_pull::Event& ev);
    // A start tag that may be a compatibility element, ignorable, or carry
    // compatibility attributes.
    [[gnu::noinline]] std::expected<bool, std::string> start_special(const base::xml_pull::Event& ev,
                                                                     const McScope& lens, bool parent_visible,
                                                                     bool may_be_compat, std::string_view prefix,
                                                                     std::string_view local);
    [[gnu::noinline]] std::expected<void, std::string> declare_namespaces(const base::xml_pull::Event& ev);
    // Opens the scope of an element that declares something, is a
    // compatibility element, or is hidden or ignored.
    void push_scope(const McScope& lens, bool element_visible, bool content_visible, bool is_alternate_content) {
        // Stored field by field: a scope assembled on the stack and copied
        // stalls on its partly written bytes.
        Frame& frame = frames_.emplace_back();
        frame.scope.bindings_len = lens.bindings_len;
        frame.scope.ignorable_len = lens.ignorable_len;
        frame.scope.process_content_len = lens.process_content_len;
        frame.scope.content_visible = content_visible;
        frame.scope.element_visible = element_visible;
        frame.scope.is_alternate_content = is_alternate_content;
        frame.plain_below = plain_depth_;
        frame.bindings_after = bindings_.size();
        frame.ignorable_after = ignorable_.size();
        frame.process_content_after = process_content_.size();
        plain_depth_ = 0;
        visible_ = content_visible;
    }
    bool end() {
        if (plain_depth_ != 0) {
            // An ordinary element: visible exactly when its parent's content is.
            --plain_depth_;
            return visible_;
        }
        if (frames_.empty()) return false;
        const Frame& frame = frames_.back();
        if (bindings_.size() != frame.scope.bindings_len || ignorable_.size() != frame.scope.ignorable_len ||
            process_content_.size() != frame.scope.process_content_len) {
            return end_with_truncation();
        }
        const bool visible = frame.scope.element_visible;
        plain_depth_ = frame.plain_below;
        frames_.pop_back();
        visible_ = frames_.empty() || frames_.back().scope.content_visible;
        return visible;
    }
    bool end_with_truncation();
    std::expected<bool, std::string> empty_element(const base::xml_pull::Event& ev);
    const std::string* lookup(std::string_view prefix) const;
    bool choice_requirement_met(const base::xml_pull::Event& ev) const;
    [[gnu::noinline]] std::expected<void, std::string> compatibility_attributes(const base::xml_pull::Event& ev);

    void add_binding(std::string prefix, std::string uri);
    void add_ignorable(const std::string& uri);
    void add_process_content(const std::string& uri, std::string_view local);
    bool is_process_content(const std::string& uri, std::string_view local) const;
    void truncate(const McScope& scope);

    // The three lists as stacks, each with a hashed index so that lookups stay
    // constant-time however many declarations a document makes.
    std::vector<std::pair<std::string, std::string>> bindings_;  // (prefix, URI), innermost last
    std::vector<std::string> ignorable_;
    std::vector<std::pair<std::string, std::string>> process_content_;  // (URI, local name)
    using Index = std::unordered_map<std::string, std::vector<std::size_t>, TextHash, std::equal_to<>>;
    Index binding_index_;  // prefix -> positions in bindings_, innermost last
    std::unordered_map<std::string, std::size_t, TextHash, std::equal_to<>> ignorable_count_;
    std::unordered_map<std::string, std::size_t, TextHash, std::equal_to<>> process_content_count_;
    // The open scopes, kept compact: an ordinary element (no declaration,
    // visible exactly when its parent's content is) is only counted, in
    // `plain_depth_` above the innermost other scope or in that scope's
    // successor's `plain_below`.
    struct Frame {
        McScope scope;
        std::size_t plain_below = 0;  // ordinary scopes between this one and the one before
        // The lists' lengths once this element's own declarations are made.
        std::size_t bindings_after = 0;
        std::size_t ignorable_after = 0;
        std::size_t process_content_after = 0;
    };
    std::vector<Frame> frames_;
    std::size_t plain_depth_ = 0;
    mutable std::vector<McScope> scopes_view_;
    // The last prefix resolved, valid while `version_` is unchanged (every
    // change of the bindings or of the ignorable list counts).
    struct Resolution {
        std::string prefix;
        const std::string* ns = nullptr;
        bool is_mc = false;
        bool ignorable = false;
        std::uint64_t version = ~std::uint64_t{0};
    };
    const Resolution& resolve(std::string_view prefix) {
        if (cache_.version == version_ && cache_.prefix.size() == prefix.size() &&
            (prefix.empty() || cache_.prefix == prefix)) {
            return cache_;
        }
        return resolve_slow(prefix);
    }
    const Resolution& resolve_slow(std::string_view prefix);
    Resolution cache_;
    std::uint64_t version_ = 0;
    // Content visibility of the innermost scope (true with none open).
    bool visible_ = true;
    // Whether the default namespace is plain, valid while `default_version_`
    // equals `version_`.
    bool default_plain_ = false;
    std::uint64_t default_version_ = ~std::uint64_t{0};
    Understood understood_;
    std::string context_;
};

}  // namespace pelkxl_rels::markup_compat
