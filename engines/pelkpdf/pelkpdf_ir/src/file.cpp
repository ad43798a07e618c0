#include "pelkpdf_ir/file.hpp"

namespace pelkpdf_ir {

namespace object {
const Object* Dict::get(std::string_view key) const {
    auto it = entries.find(key);
    return it == entries.end() ? nullptr : &it->second;
}
std::optional<std::string> Dict::name(std::string_view key) const {
    const Object* o = get(key);
    if (const Name* n = o ? o->name() : nullptr) return n->bytes;
    return std::nullopt;
}
}  // namespace object

namespace file {

using object::Object;

Object PdfFile::resolve(const Object& o) const {
    Object current = o;
    for (int i = 0; i <= kMaxReferenceChain; ++i) {
        const object::Ref* r = current.ref();
        if (!r) return current;
        current = load_object(*r);
    }
    return Object{object::Null{}};
}

Object PdfFile::get_in(const object::Dict& dict, std::string_view key) const {
    const Object* o = dict.get(key);
    return o ? resolve(*o) : Object{object::Null{}};
}

std::shared_ptr<const object::Dict> PdfFile::dict_in(const object::Dict& dict, std::string_view key) const {
    Object o = get_in(dict, key);
    if (auto d = std::get_if<std::shared_ptr<const object::Dict>>(&o.value)) return *d;
    if (auto s = std::get_if<std::shared_ptr<const object::Stream>>(&o.value))
        return std::shared_ptr<const object::Dict>(*s, &(*s)->dict);
    return nullptr;
}

}  // namespace file
}  // namespace pelkpdf_ir
