#include "pelkxl_core/ooxml.hpp"

#include <limits>

#include "base/ascii.hpp"

namespace pelkxl_core::ooxml {

std::optional<std::string> attr_value(const base::xml_pull::Event& start_tag, std::string_view name) {
    auto attrs = start_tag.attributes(false);
    while (auto a = attrs.next()) {
        if (!*a) continue;
        const auto& attr = **a;
        if (attr.name != name) continue;
        if (auto v = base::xml_pull::unescape(attr.raw_value)) return std::move(*v);
        return std::string(attr.raw_value);
    }
    return std::nullopt;
}

std::expected<std::pair<std::uint32_t, std::uint32_t>, std::string> a1_to_row_col(std::string_view reference) {
    auto fail = [&] { return std::unexpected("Invalid cell reference: " + std::string(reference)); };
    std::uint32_t col = 0;
    std::uint64_t row = 0;
    bool any_letter = false;
    bool any_digit = false;
    for (char ch : reference) {
        if (base::ascii::is_alpha(ch)) {
            const std::uint32_t v = static_cast<std::uint32_t>(base::ascii::to_upper(ch) - 'A' + 1);
            // Checked: seven or more letters overflow 32 bits.
            if (col > (std::numeric_limits<std::uint32_t>::max() - v) / 26) return fail();
            col = col * 26 + v;
            any_letter = true;
        } else if (base::ascii::is_digit(ch)) {
            row = row * 10 + static_cast<std::uint64_t>(ch - '0');
            if (row > std::numeric_limits<std::uint32_t>::max()) return fail();
            any_digit = true;
        } else {
            return fail();
        }
    }
    if (!any_letter || !any_digit || row == 0) return fail();
    return std::pair{static_cast<std::uint32_t>(row - 1), col - 1};
}

namespace {

bool compatibility_element(const base::xml_pull::Reader& reader, const base::xml_pull::Event& ev,
                           std::string_view local) {
    if (ev.local_name() != local) return false;
    const auto r = reader.resolve_element(ev.name());
    return r.binding == base::xml_pull::Binding::Bound && r.uri == kMarkupCompatibilityNamespace;
}

}  // namespace

bool CompatibilityFilter::visible(const base::xml_pull::Reader& reader, const base::xml_pull::Event& ev) {
    if (hidden_ != 0) {
        if (ev.is_end() && reader.depth() < hidden_) hidden_ = 0;
        return false;
    }
    if (ev.is_start() || ev.is_empty()) {
        const std::size_t level = ev.is_start() ? reader.depth() : reader.depth() + 1;
        if (!blocks_.empty() && blocks_.back().depth + 1 == level) {
            Block& block = blocks_.back();
            if (!block.fallback_taken && compatibility_element(reader, ev, "Fallback")) {
                block.fallback_taken = true;  // its content is seen
            } else if (ev.is_start()) {
                hidden_ = level;
            }
            return false;
        }
        if (compatibility_element(reader, ev, "AlternateContent")) {
            if (ev.is_start()) blocks_.push_back({level, false});
            return false;
        }
        return true;
    }
    if (ev.is_end()) {
        const std::size_t level = reader.depth() + 1;
        if (!blocks_.empty() && blocks_.back().depth == level) {
            blocks_.pop_back();
            return false;
        }
        // The end of the Fallback taken.
        return blocks_.empty() || blocks_.back().depth + 1 != level;
    }
    // Text and the like directly inside a block.
    return blocks_.empty() || blocks_.back().depth != reader.depth();
}

}  // namespace pelkxl_core::ooxml
