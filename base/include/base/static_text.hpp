#pragma once
// Text that lives for the whole program (codes, fixed messages). Built only from
// string literals, so holding one never owns or frees memory.
#include <compare>
#include <cstddef>
#include <ostream>
#include <string_view>

namespace base {

class StaticText {
public:
    template <std::size_t N>
    consteval StaticText(const char (&lit)[N]) : text_(lit, N - 1) {}
    constexpr StaticText() = default;

    constexpr std::string_view view() const { return text_; }
    constexpr operator std::string_view() const { return text_; }
    constexpr const char* data() const { return text_.data(); }
    constexpr std::size_t size() const { return text_.size(); }
    constexpr bool empty() const { return text_.empty(); }

    friend constexpr bool operator==(StaticText a, StaticText b) { return a.text_ == b.text_; }
    friend constexpr bool operator==(StaticText a, std::string_view b) { return a.text_ == b; }
    friend constexpr auto operator<=>(StaticText a, StaticText b) { return a.text_ <=> b.text_; }
    friend std::ostream& operator<<(std::ostream& os, StaticText t) { return os << t.text_; }

private:
    std::string_view text_{""};
};

}  // namespace base
