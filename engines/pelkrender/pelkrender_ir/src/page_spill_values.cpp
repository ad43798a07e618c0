// Primitive readers, reader messages and generic value trees of the page spill.
#include <cstdint>
#include <limits>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/debug_text.hpp"
#include "base/numtext.hpp"
#include "base/utf8.hpp"
#include "page_spill_detail.hpp"

namespace pelkrender_ir::backend::page_spill::detail {

namespace {

// Shortest round-trip decimal, never in exponent form, ".0" when whole.
std::string float_text(double v) { return base::numtext::plain(v, true); }

// The string in double quotes, backslash, quote and control characters escaped.
std::string quoted(std::string_view s) { return base::debug_quoted(s); }

std::int64_t unzigzag(std::uint64_t n) {
    return static_cast<std::int64_t>(n >> 1) ^ -static_cast<std::int64_t>(n & 1);
}

// Unsigned integer of a width: tag 3, or tag 4 decoded by zig-zag.
template <typename U>
Status read_unsigned(SpillDeserializer& d, U& out, std::string_view expected) {
    auto tag = d.byte();
    if (!tag) return fail(std::move(tag.error()));
    constexpr std::uint64_t max = std::numeric_limits<U>::max();
    if (*tag == kTagUnsigned) {
        auto n = d.varint();
        if (!n) return fail(std::move(n.error()));
        if (*n > max) return fail(record_error(fmt::format("invalid value: integer `{}`, expected {}", *n, expected)));
        out = static_cast<U>(*n);
        return {};
    }
    if (*tag == kTagZigZag) {
        auto n = d.varint();
        if (!n) return fail(std::move(n.error()));
        const std::int64_t v = unzigzag(*n);
        if (v < 0 || static_cast<std::uint64_t>(v) > max) {
            return fail(record_error(fmt::format("invalid value: integer `{}`, expected {}", v, expected)));
        }
        out = static_cast<U>(v);
        return {};
    }
    return refuse(d, *tag, expected);
}

}  // namespace

std::string found_string(std::string_view s) { return "string " + quoted(s); }

Status invalid_type(std::string_view found, std::string_view expected) {
    return fail(record_error(fmt::format("invalid type: {}, expected {}", found, expected)));
}

Status invalid_length(std::uint64_t found, std::string_view expected) {
    return fail(record_error(fmt::format("invalid length {}, expected {}", found, expected)));
}

Status unknown_variant(std::string_view name, std::span<const std::string_view> names) {
    return fail(record_error(fmt::format("unknown variant `{}`, expected {}", name, base::wire::expected_list(names))));
}

Status unknown_field(std::string_view key, std::span<const std::string_view> names) {
    return fail(record_error(fmt::format("unknown field `{}`, expected {}", key, base::wire::expected_list(names))));
}

Status missing_field(std::string_view name) { return fail(record_error(fmt::format("missing field `{}`", name))); }

Status refuse_record(SpillDeserializer& d, std::uint8_t tag, std::string_view name) {
    return refuse(d, tag, fmt::format("struct {}", name));
}

std::string length_expectation(std::string_view name, std::size_t count) {
    return fmt::format("struct {} with {} {}", name, count, count == 1 ? "element" : "elements");
}

Status refuse(SpillDeserializer& d, std::uint8_t tag, std::string_view expected) {
    std::string found;
    switch (tag) {
        case kTagNull: found = "unit value"; break;
        case kTagFalse: found = "boolean `false`"; break;
        case kTagTrue: found = "boolean `true`"; break;
        case kTagUnsigned: {
            auto n = d.varint();
            if (!n) return fail(std::move(n.error()));
            found = fmt::format("integer `{}`", *n);
            break;
        }
        case kTagZigZag: {
            auto n = d.varint();
            if (!n) return fail(std::move(n.error()));
            found = fmt::format("integer `{}`", unzigzag(*n));
            break;
        }
        case kTagF64: {
            auto v = d.f64_val();
            if (!v) return fail(std::move(v.error()));
            found = fmt::format("floating point `{}`", float_text(*v));
            break;
        }
        case kTagString: {
            auto s = d.str_slice();
            if (!s) return fail(std::move(s.error()));
            found = found_string(*s);
            break;
        }
        case kTagArray:
        case kTagObject: {
            PELK_TRY(d.open());
            auto n = d.varint();
            if (!n) return fail(std::move(n.error()));
            found = tag == kTagArray ? "sequence" : "map";
            break;
        }
        default:
            return fail(data_error(fmt::format("page spill: unknown value tag {}", tag)));
    }
    return invalid_type(found, expected);
}

std::expected<EnumHead, SpillError> read_enum_head(SpillDeserializer& d, std::span<const std::string_view> names) {
    auto tag = d.byte();
    if (!tag) return std::unexpected(std::move(tag.error()));
    if (*tag == kTagString) {
        auto name = d.str_slice();
        if (!name) return std::unexpected(std::move(name.error()));
        auto i = base::wire::find(names, *name);
        if (!i) return std::unexpected(std::move(unknown_variant(*name, names).error()));
        return EnumHead{*i, false};
    }
    if (*tag == kTagObject) {
        if (auto o = d.open(); !o) return std::unexpected(std::move(o.error()));
        auto n = d.varint();
        if (!n) return std::unexpected(std::move(n.error()));
        if (*n != 1) return std::unexpected(data_error("page spill: enum object must have 1 entry"));
        auto key = d.str_slice();
        if (!key) return std::unexpected(std::move(key.error()));
        auto i = base::wire::find(names, *key);
        if (!i) return std::unexpected(std::move(unknown_variant(*key, names).error()));
        return EnumHead{*i, true};
    }
    return std::unexpected(data_error(fmt::format("page spill: expected enum tag, found {}", *tag)));
}

// ---- primitives ----

Status Codec<double>::read(SpillDeserializer& d, double& out) {
    auto tag = d.byte();
    if (!tag) return fail(std::move(tag.error()));
    switch (*tag) {
        case kTagUnsigned: {
            auto n = d.varint();
            if (!n) return fail(std::move(n.error()));
            out = static_cast<double>(*n);
            return {};
        }
        case kTagZigZag: {
            auto n = d.varint();
            if (!n) return fail(std::move(n.error()));
            out = static_cast<double>(unzigzag(*n));
            return {};
        }
        case kTagF64: {
            auto v = d.f64_val();
            if (!v) return fail(std::move(v.error()));
            out = *v;
            return {};
        }
        default:
            return refuse(d, *tag, "f64");
    }
}

Status Codec<bool>::read(SpillDeserializer& d, bool& out) {
    auto tag = d.byte();
    if (!tag) return fail(std::move(tag.error()));
    if (*tag == kTagFalse || *tag == kTagTrue) {
        out = *tag == kTagTrue;
        return {};
    }
    return refuse(d, *tag, "a boolean");
}

Status Codec<std::uint8_t>::read(SpillDeserializer& d, std::uint8_t& out) { return read_unsigned(d, out, "u8"); }

Status Codec<std::uint32_t>::read(SpillDeserializer& d, std::uint32_t& out) {
    return read_unsigned(d, out, "u32");
}

Status Codec<std::string>::read(SpillDeserializer& d, std::string& out) {
    auto tag = d.byte();
    if (!tag) return fail(std::move(tag.error()));
    if (*tag != kTagString) return refuse(d, *tag, "a string");
    auto s = d.str_slice();
    if (!s) return fail(std::move(s.error()));
    out.assign(*s);
    return {};
}

// ---- generic value trees ----

Status write_json(SpillSerializer& s, const nlohmann::json& v) {
    using T = nlohmann::json::value_t;
    switch (v.type()) {
        case T::null:
        case T::discarded:
            s.serialize_null();
            return {};
        case T::boolean:
            s.serialize_bool(v.get<bool>());
            return {};
        case T::number_unsigned:
            s.serialize_u64(v.get<std::uint64_t>());
            return {};
        case T::number_integer:
            s.serialize_i64(v.get<std::int64_t>());
            return {};
        case T::number_float:
            return s.serialize_f64(v.get<double>());
        case T::string:
            s.serialize_str(v.get_ref<const std::string&>());
            return {};
        case T::binary: {
            // Not produced by the reader; kept as an array of its bytes.
            auto ph = s.serialize_seq();
            if (!ph) return fail(std::move(ph.error()));
            for (std::uint8_t b : v.get_binary()) s.serialize_u64(b);
            s.end(*ph, v.get_binary().size());
            return {};
        }
        case T::array: {
            auto ph = s.serialize_seq();
            if (!ph) return fail(std::move(ph.error()));
            for (const auto& e : v) PELK_TRY(write_json(s, e));
            s.end(*ph, v.size());
            return {};
        }
        case T::object: {
            auto ph = s.serialize_struct();
            if (!ph) return fail(std::move(ph.error()));
            // Members in ascending byte order of their keys (std::map order).
            for (auto it = v.begin(); it != v.end(); ++it) {
                s.serialize_key(it.key());
                PELK_TRY(write_json(s, it.value()));
            }
            s.end(*ph, v.size());
            return {};
        }
    }
    s.serialize_null();
    return {};
}

Status read_json(SpillDeserializer& d, nlohmann::json& out) {
    auto tag = d.byte();
    if (!tag) return fail(std::move(tag.error()));
    switch (*tag) {
        case kTagNull:
            out = nullptr;
            return {};
        case kTagFalse:
        case kTagTrue:
            out = (*tag == kTagTrue);
            return {};
        case kTagUnsigned: {
            auto n = d.varint();
            if (!n) return fail(std::move(n.error()));
            out = *n;
            return {};
        }
        case kTagZigZag: {
            auto n = d.varint();
            if (!n) return fail(std::move(n.error()));
            out = unzigzag(*n);
            return {};
        }
        case kTagF64: {
            auto v = d.f64_val();
            if (!v) return fail(std::move(v.error()));
            out = *v;
            return {};
        }
        case kTagString: {
            auto s = d.str_slice();
            if (!s) return fail(std::move(s.error()));
            out = std::string(*s);
            return {};
        }
        case kTagArray: {
            PELK_TRY(d.open());
            auto n = d.varint();
            if (!n) return fail(std::move(n.error()));
            out = nlohmann::json::array();
            auto& arr = out.get_ref<nlohmann::json::array_t&>();
            arr.reserve(static_cast<std::size_t>(
                std::min<std::uint64_t>({*n, d.remaining(), kMaxReserveBytes / sizeof(nlohmann::json)})));
            for (std::uint64_t i = 0; i < *n; ++i) {
                arr.emplace_back();
                PELK_TRY(read_json(d, arr.back()));
            }
            d.close();
            return {};
        }
        case kTagObject: {
            PELK_TRY(d.open());
            auto n = d.varint();
            if (!n) return fail(std::move(n.error()));
            out = nlohmann::json::object();
            auto& obj = out.get_ref<nlohmann::json::object_t&>();
            SeenKeys seen(static_cast<std::size_t>(std::min<std::uint64_t>(*n, d.remaining())));
            for (std::uint64_t i = 0; i < *n; ++i) {
                auto key = d.str_slice();
                if (!key) return fail(std::move(key.error()));
                if (!seen.insert(*key)) return fail(data_error("page spill: duplicate object key"));
                nlohmann::json& slot = obj[std::string(*key)];
                PELK_TRY(read_json(d, slot));
            }
            d.close();
            return {};
        }
        default:
            return fail(data_error(fmt::format("page spill: unknown value tag {}", *tag)));
    }
}

}  // namespace pelkrender_ir::backend::page_spill::detail
