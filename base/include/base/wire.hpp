#pragma once
// Names of enumerations as they appear in files, messages and reports. Every
// enumeration (a plain enum class or a std::variant whose alternatives are its
// variants) has exactly one table, base::wire::Names<T>::list, holding the
// names in declaration order; writers, parsers, messages and reports all read
// that table instead of switching over the values.
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace base::wire {

// Specialised next to each enumeration, in namespace base::wire:
//   template <> struct Names<ns::E> { static constexpr std::array<std::string_view, N> list{...}; };
template <typename T>
struct Names;

template <typename T>
concept HasNames = requires { Names<T>::list; };

// Wire name of a plain enum value.
template <typename E>
    requires(std::is_enum_v<E> && HasNames<E>)
constexpr std::string_view name(E e) {
    return Names<E>::list[static_cast<std::size_t>(e)];
}

// Wire name of the active variant of a variant-based enumeration.
template <typename V>
    requires(!std::is_enum_v<V> && HasNames<V>)
constexpr std::string_view name(const V& v) {
    static_assert(Names<V>::list.size() == std::variant_size_v<V>,
                  "every variant needs a wire name (op::kind_name names operations)");
    return Names<V>::list[v.index()];
}

// Position of `text` in a table, or nothing.
constexpr std::optional<std::size_t> find(std::span<const std::string_view> names,
                                          std::string_view text) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == text) return i;
    }
    return std::nullopt;
}

// Variant index of a wire name of T, or nothing.
template <typename T>
    requires HasNames<T>
constexpr std::optional<std::size_t> index_of(std::string_view text) {
    return find(Names<T>::list, text);
}

// Plain enum value of a wire name, or nothing.
template <typename E>
    requires(std::is_enum_v<E> && HasNames<E>)
constexpr std::optional<E> parse(std::string_view text) {
    if (auto i = find(Names<E>::list, text)) return static_cast<E>(*i);
    return std::nullopt;
}

// The list of expected names in an unknown-variant or unknown-field message:
// "`a`" for one name, "`a` or `b`" for two, "one of `a`, `b`, `c`" for more,
// "there are no variants" for none.
std::string expected_list(std::span<const std::string_view> names);

template <typename T>
    requires HasNames<T>
std::string expected_list() {
    return expected_list(std::span<const std::string_view>(Names<T>::list));
}

}  // namespace base::wire
