#pragma once
// Text that is either the caller's input itself or a new string: functions that
// usually change nothing return this, and allocate only at the first change.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace pelkxl_rels {

class MaybeBorrowed {
public:
    // The input itself, not copied.
    static MaybeBorrowed borrowed(std::string_view text) { return MaybeBorrowed(text); }
    static MaybeBorrowed owned(std::string text) { return MaybeBorrowed(std::move(text)); }

    bool is_borrowed() const { return std::holds_alternative<std::string_view>(text_); }
    std::string_view view() const {
        if (auto* b = std::get_if<std::string_view>(&text_)) return *b;
        return std::get<std::string>(text_);
    }
    operator std::string_view() const { return view(); }
    std::string into_string() && {
        if (auto* s = std::get_if<std::string>(&text_)) return std::move(*s);
        return std::string(std::get<std::string_view>(text_));
    }
    friend bool operator==(const MaybeBorrowed& a, std::string_view b) { return a.view() == b; }

private:
    explicit MaybeBorrowed(std::string_view t) : text_(t) {}
    explicit MaybeBorrowed(std::string t) : text_(std::move(t)) {}
    std::variant<std::string_view, std::string> text_;
};

// Hash of texts for maps keyed by std::string that are searched with views.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

}  // namespace pelkxl_rels
