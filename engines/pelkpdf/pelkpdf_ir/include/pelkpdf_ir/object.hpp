#pragma once
// PDF objects as the file layer hands them out: immutable and shared.
#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/bytes.hpp"

namespace pelkpdf_ir::object {

struct Ref {
    std::uint32_t num = 0;
    std::uint16_t gen = 0;
    friend auto operator<=>(const Ref&, const Ref&) = default;
};

struct Null {
    friend bool operator==(const Null&, const Null&) = default;
};
struct String {
    std::string bytes;
};
struct Name {
    std::string bytes;
};
struct Array;
struct Dict;
struct Stream;

struct Object {
    std::variant<Null, bool, std::int64_t, double, String, Name, std::shared_ptr<const Array>,
                 std::shared_ptr<const Dict>, std::shared_ptr<const Stream>, Ref>
        value;

    bool is_null() const { return std::holds_alternative<Null>(value); }
    const Ref* ref() const { return std::get_if<Ref>(&value); }
    const Name* name() const { return std::get_if<Name>(&value); }
    const String* string() const { return std::get_if<String>(&value); }
    const Array* array() const;
    const Dict* dict() const;  // a dictionary, or a stream's dictionary
    const Stream* stream() const;
};

struct Array {
    std::vector<Object> items;
};

struct Dict {
    std::map<std::string, Object, std::less<>> entries;
    // The value under `key` as stored (references not resolved), or nothing.
    const Object* get(std::string_view key) const;
    // The bytes of the value under `key` when it is a name.
    std::optional<std::string> name(std::string_view key) const;
};

struct Stream {
    Dict dict;
    base::Bytes raw;  // as stored, before filters
};

inline const Array* Object::array() const {
    auto p = std::get_if<std::shared_ptr<const Array>>(&value);
    return p ? p->get() : nullptr;
}
inline const Dict* Object::dict() const {
    if (auto p = std::get_if<std::shared_ptr<const Dict>>(&value)) return p->get();
    if (auto s = std::get_if<std::shared_ptr<const Stream>>(&value)) return &(*s)->dict;
    return nullptr;
}
inline const Stream* Object::stream() const {
    auto p = std::get_if<std::shared_ptr<const Stream>>(&value);
    return p ? p->get() : nullptr;
}

}  // namespace pelkpdf_ir::object
