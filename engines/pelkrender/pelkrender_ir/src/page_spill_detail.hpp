#pragma once
// The generic spill writers and readers. Every IR type has one declaration
// (records: name and field table; enumerations: the wire-name table plus the
// kind of each variant), and the templates below derive its writer, reader
// and messages from it.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/try.hpp"
#include "pelkrender_ir/backend/page_spill.hpp"
#include "pelkrender_ir/box.hpp"
#include "base/wire.hpp"

namespace pelkrender_ir::backend::page_spill::detail {

SpillError eof();
SpillError data_error(std::string message);
// "page spill: record is not a page: {}"
SpillError record_error(std::string_view inner);
SpillError nesting_error(SpillErrorKind kind);

inline Status fail(SpillError e) { return std::unexpected(std::move(e)); }
Status invalid_type(std::string_view found, std::string_view expected);
Status invalid_length(std::uint64_t found, std::string_view expected);
Status unknown_variant(std::string_view name, std::span<const std::string_view> names);
// Reads the rest of a value whose tag the reader does not accept (a tag
// above 8 fails as an unknown tag), then fails as an invalid type.
Status refuse(SpillDeserializer& de, std::uint8_t tag, std::string_view expected);
// The found-value text of a string: string "..." with escapes.
std::string found_string(std::string_view s);
// "struct X with N elements" ("element" for one).
std::string length_expectation(std::string_view name, std::size_t count);

// ---- codecs ----

template <typename T>
struct Codec;

template <>
struct Codec<double> {
    static Status write(SpillSerializer& s, double v) { return s.serialize_f64(v); }
    static Status read(SpillDeserializer& d, double& out);
};
template <>
struct Codec<bool> {
    static Status write(SpillSerializer& s, bool v) {
        s.serialize_bool(v);
        return {};
    }
    static Status read(SpillDeserializer& d, bool& out);
};
template <>
struct Codec<std::uint8_t> {
    static Status write(SpillSerializer& s, std::uint8_t v) {
        s.serialize_u8(v);
        return {};
    }
    static Status read(SpillDeserializer& d, std::uint8_t& out);
};
template <>
struct Codec<std::uint32_t> {
    static Status write(SpillSerializer& s, std::uint32_t v) {
        s.serialize_u32(v);
        return {};
    }
    static Status read(SpillDeserializer& d, std::uint32_t& out);
};
template <>
struct Codec<std::string> {
    static Status write(SpillSerializer& s, const std::string& v) {
        s.serialize_str(v);
        return {};
    }
    static Status read(SpillDeserializer& d, std::string& out);
};

// Single-field index types (FontId, ImageId, ...) are bare u32 values.
template <typename T>
concept IndexId = requires(T t) {
    { t.value } -> std::same_as<std::uint32_t&>;
} && sizeof(T) == sizeof(std::uint32_t) && std::is_aggregate_v<T>;

template <IndexId T>
struct Codec<T> {
    static Status write(SpillSerializer& s, const T& v) { return Codec<std::uint32_t>::write(s, v.value); }
    static Status read(SpillDeserializer& d, T& out) { return Codec<std::uint32_t>::read(d, out.value); }
};

// Optional values: null when absent.
template <typename U>
struct Codec<std::optional<U>> {
    static Status write(SpillSerializer& s, const std::optional<U>& v) {
        if (!v) {
            s.serialize_null();
            return {};
        }
        return Codec<U>::write(s, *v);
    }
    static Status read(SpillDeserializer& d, std::optional<U>& out) {
        auto tag = d.peek();
        if (!tag) return fail(std::move(tag.error()));
        if (*tag == kTagNull) {
            (void)d.byte();
            out.reset();
            return {};
        }
        return Codec<U>::read(d, out.emplace());
    }
};
template <typename U>
struct Codec<Box<U>> {
    static Status write(SpillSerializer& s, const Box<U>& v) {
        if (!v) {
            s.serialize_null();
            return {};
        }
        return Codec<U>::write(s, *v);
    }
    static Status read(SpillDeserializer& d, Box<U>& out) {
        auto tag = d.peek();
        if (!tag) return fail(std::move(tag.error()));
        if (*tag == kTagNull) {
            (void)d.byte();
            out.reset();
            return {};
        }
        return Codec<U>::read(d, out.emplace());
    }
};

template <typename M>
inline constexpr bool is_optional_v = false;
template <typename U>
inline constexpr bool is_optional_v<std::optional<U>> = true;
template <typename U>
inline constexpr bool is_optional_v<Box<U>> = true;

// Lists: arrays; room reserved on the strength of a count stays bounded.
template <typename U>
struct Codec<std::vector<U>> {
    static Status write(SpillSerializer& s, const std::vector<U>& v) {
        auto ph = s.serialize_seq();
        if (!ph) return fail(std::move(ph.error()));
        for (const U& e : v) PELK_TRY(Codec<U>::write(s, e));
        s.end(*ph, v.size());
        return {};
    }
    static Status read(SpillDeserializer& d, std::vector<U>& out) {
        auto tag = d.byte();
        if (!tag) return fail(std::move(tag.error()));
        if (*tag != kTagArray) return refuse(d, *tag, "a sequence");
        PELK_TRY(d.open());
        auto n = d.varint();
        if (!n) return fail(std::move(n.error()));
        const std::uint64_t room =
            std::min<std::uint64_t>({*n, d.remaining(), kMaxReserveBytes / sizeof(U)});
        out.clear();
        out.reserve(static_cast<std::size_t>(room));
        for (std::uint64_t i = 0; i < *n; ++i) {
            out.emplace_back();
            PELK_TRY(Codec<U>::read(d, out.back()));
        }
        d.close();
        return {};
    }
};

// A type derived from a vector (a list with its own destruction) is
// spilled as that vector.
template <typename T>
    requires(!std::is_same_v<T, std::vector<typename T::value_type>> &&
             std::is_base_of_v<std::vector<typename T::value_type>, T>)
struct Codec<T> {
    using Base = std::vector<typename T::value_type>;
    static Status write(SpillSerializer& s, const T& v) { return Codec<Base>::write(s, v); }
    static Status read(SpillDeserializer& d, T& out) { return Codec<Base>::read(d, out); }
};

// ---- records ----

template <typename T, typename M>
struct Field {
    std::string_view name;
    M T::*member;
    using Type = M;
};
template <typename T, typename M>
constexpr Field<T, M> field(std::string_view name, M T::*member) {
    return Field<T, M>{name, member};
}

// Specialised per record: `name` ("Point", or "variant Clip::Path" for the
// fields of a variant with named fields) and `fields`, in declaration order.
template <typename T>
struct RecordDesc;

template <typename T>
concept Record = requires {
    RecordDesc<T>::name;
    RecordDesc<T>::fields;
};

template <Record T>
struct RecordInfo {
    static constexpr auto& fields = RecordDesc<T>::fields;
    static constexpr std::size_t count = std::tuple_size_v<std::remove_cvref_t<decltype(RecordDesc<T>::fields)>>;
    static constexpr std::array<std::string_view, count> names = std::apply(
        [](const auto&... f) { return std::array<std::string_view, count>{f.name...}; }, RecordDesc<T>::fields);
    static_assert(count <= 32);
};

// Calls f(field) for the field at runtime position i.
template <typename Tuple, typename F>
Status with_field(const Tuple& fields, std::size_t i, F&& f) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        Status r;
        (void)((I == i ? (r = f(std::get<I>(fields)), true) : false) || ...);
        return r;
    }(std::make_index_sequence<std::tuple_size_v<Tuple>>{});
}

template <Record T>
Status write_fields(SpillSerializer& s, const T& v) {
    return std::apply(
        [&](const auto&... f) {
            Status r;
            (void)((s.serialize_key(f.name),
                    r = Codec<typename std::remove_cvref_t<decltype(f)>::Type>::write(s, v.*(f.member)), bool(r)) &&
                   ...);
            return r;
        },
        RecordInfo<T>::fields);
}

// Reads field I of a record. Each field has its own function, reached
// through a table, so the frame of a record reader stays small however many
// field types it has: nested groups recurse through it.
template <Record T, std::size_t I>
[[gnu::noinline]] Status read_field(SpillDeserializer& d, T& out) {
    const auto& f = std::get<I>(RecordInfo<T>::fields);
    using M = typename std::remove_cvref_t<decltype(f)>::Type;
    return Codec<M>::read(d, out.*(f.member));
}

template <Record T>
using FieldReader = Status (*)(SpillDeserializer&, T&);

template <Record T>
constexpr auto field_readers() {
    return []<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<FieldReader<T>, sizeof...(I)>{&read_field<T, I>...};
    }(std::make_index_sequence<RecordInfo<T>::count>{});
}

template <Record T>
constexpr auto optional_mask() {
    return []<std::size_t... I>(std::index_sequence<I...>) {
        std::uint32_t mask = 0;
        ((mask |= is_optional_v<typename std::tuple_element_t<I, std::remove_cvref_t<decltype(
                                   RecordDesc<T>::fields)>>::Type>
                      ? (std::uint32_t{1} << I)
                      : 0u),
         ...);
        return mask;
    }(std::make_index_sequence<RecordInfo<T>::count>{});
}

// Messages of the record reader, kept out of its frame.
Status unknown_field(std::string_view key, std::span<const std::string_view> names);
Status missing_field(std::string_view name);
Status refuse_record(SpillDeserializer& d, std::uint8_t tag, std::string_view name);

template <Record T>
Status read_record(SpillDeserializer& d, T& out) {
    using Info = RecordInfo<T>;
    static constexpr auto readers = field_readers<T>();
    static constexpr std::uint32_t optional = optional_mask<T>();
    auto tag = d.byte();
    if (!tag) return fail(std::move(tag.error()));
    if (*tag != kTagArray && *tag != kTagObject) return refuse_record(d, *tag, RecordDesc<T>::name);
    PELK_TRY(d.open());
    auto n = d.varint();
    if (!n) return fail(std::move(n.error()));
    if (*tag == kTagArray) {
        // Array form: the fields by position. An array longer than the
        // record is refused; its surplus could not be read around.
        if (*n > Info::count) return invalid_length(*n, length_expectation(RecordDesc<T>::name, Info::count));
        for (std::size_t i = 0; i < Info::count; ++i) {
            if (*n <= i) return invalid_length(*n, length_expectation(RecordDesc<T>::name, Info::count));
            PELK_TRY(readers[i](d, out));
        }
        d.close();
        return {};
    }
    SeenKeys seen(static_cast<std::size_t>(std::min<std::uint64_t>(*n, d.remaining())));
    std::uint32_t got = 0;
    for (std::uint64_t k = 0; k < *n; ++k) {
        auto key = d.str_slice();
        if (!key) return fail(std::move(key.error()));
        if (!seen.insert(*key)) return fail(data_error("page spill: duplicate object key"));
        const auto i = base::wire::find(Info::names, *key);
        if (!i) return unknown_field(*key, Info::names);
        got |= std::uint32_t{1} << *i;
        PELK_TRY(readers[*i](d, out));
    }
    for (std::size_t i = 0; i < Info::count; ++i) {
        if (got & (std::uint32_t{1} << i)) continue;
        if (!(optional & (std::uint32_t{1} << i))) return missing_field(Info::names[i]);
    }
    d.close();
    return {};
}

template <Record T>
struct Codec<T> {
    static Status write(SpillSerializer& s, const T& v) {
        auto ph = s.serialize_struct();
        if (!ph) return fail(std::move(ph.error()));
        PELK_TRY(write_fields(s, v));
        s.end(*ph, RecordInfo<T>::count);
        return {};
    }
    static Status read(SpillDeserializer& d, T& out) { return read_record(d, out); }
};

// ---- enumerations ----

// The head of an enumeration value: the variant index and whether it came as
// a one-member object (whose level is then open).
struct EnumHead {
    std::size_t index = 0;
    bool object = false;
};
std::expected<EnumHead, SpillError> read_enum_head(SpillDeserializer& d, std::span<const std::string_view> names);

// Plain enumerations: every variant without data.
template <typename E>
    requires(std::is_enum_v<E> && base::wire::HasNames<E>)
struct Codec<E> {
    static Status write(SpillSerializer& s, E v) {
        s.serialize_str(base::wire::name(v));
        return {};
    }
    static Status read(SpillDeserializer& d, E& out) {
        auto head = read_enum_head(d, base::wire::Names<E>::list);
        if (!head) return fail(std::move(head.error()));
        if (head->object) return fail(data_error("expected unit variant"));
        out = static_cast<E>(head->index);
        return {};
    }
};

enum class AltKind { Unit, Newtype, Struct };

// How one alternative of a variant-based enumeration is spilled. Default: an
// empty struct is a unit variant, any other type is a newtype variant whose
// value is the alternative itself. Specialised for wrappers of one member and
// for variants with named fields.
template <typename A>
struct Alt {
    static constexpr AltKind kind = std::is_empty_v<A> ? AltKind::Unit : AltKind::Newtype;
    static A& payload(A& a) { return a; }
    static const A& payload(const A& a) { return a; }
};

template <typename A, typename P, P A::*Member>
struct MemberAlt {
    static constexpr AltKind kind = AltKind::Newtype;
    static P& payload(A& a) { return a.*Member; }
    static const P& payload(const A& a) { return a.*Member; }
};
template <typename A, typename Base>
struct BaseAlt {
    static constexpr AltKind kind = AltKind::Newtype;
    static Base& payload(A& a) { return a; }
    static const Base& payload(const A& a) { return a; }
};
struct StructAlt {
    static constexpr AltKind kind = AltKind::Struct;
};

template <typename... As>
    requires base::wire::HasNames<std::variant<As...>>
struct Codec<std::variant<As...>> {
    using V = std::variant<As...>;
    static constexpr auto& names = base::wire::Names<V>::list;
    static_assert(names.size() == sizeof...(As));

    static Status write(SpillSerializer& s, const V& v) {
        return std::visit(
            [&]<typename A>(const A& a) -> Status {
                const std::string_view name = names[v.index()];
                if constexpr (Alt<A>::kind == AltKind::Unit) {
                    s.serialize_str(name);
                    return {};
                } else if constexpr (Alt<A>::kind == AltKind::Newtype) {
                    PELK_TRY(s.serialize_newtype_variant(name));
                    using P = std::remove_cvref_t<decltype(Alt<A>::payload(a))>;
                    PELK_TRY(Codec<P>::write(s, Alt<A>::payload(a)));
                    s.end_variant();
                    return {};
                } else {
                    auto ph = s.serialize_struct_variant(name);
                    if (!ph) return fail(std::move(ph.error()));
                    PELK_TRY(write_fields(s, a));
                    s.end(*ph, RecordInfo<A>::count);
                    s.end_variant();
                    return {};
                }
            },
            v);
    }

    static Status read(SpillDeserializer& d, V& out) {
        auto head = read_enum_head(d, names);
        if (!head) return fail(std::move(head.error()));
        return [&]<std::size_t... I>(std::index_sequence<I...>) {
            Status r;
            (void)((I == head->index ? (r = read_alt<I>(d, out, head->object), true) : false) || ...);
            return r;
        }(std::index_sequence_for<As...>{});
    }

private:
    template <std::size_t I>
    static Status read_alt(SpillDeserializer& d, V& out, bool object) {
        using A = std::variant_alternative_t<I, V>;
        if constexpr (Alt<A>::kind == AltKind::Unit) {
            if (object) return fail(data_error("expected unit variant"));
            out.template emplace<I>();
            return {};
        } else {
            if (!object) {
                return invalid_type("unit variant",
                                    Alt<A>::kind == AltKind::Newtype ? "newtype variant" : "struct variant");
            }
            A& a = out.template emplace<I>();
            if constexpr (Alt<A>::kind == AltKind::Newtype) {
                using P = std::remove_cvref_t<decltype(Alt<A>::payload(a))>;
                PELK_TRY(Codec<P>::read(d, Alt<A>::payload(a)));
            } else {
                PELK_TRY(read_record(d, a));
            }
            d.close();
            return {};
        }
    }
};

// Generic value trees (payloads of operations of unknown kind).
Status write_json(SpillSerializer& s, const nlohmann::json& v);
Status read_json(SpillDeserializer& d, nlohmann::json& out);

}  // namespace pelkrender_ir::backend::page_spill::detail
