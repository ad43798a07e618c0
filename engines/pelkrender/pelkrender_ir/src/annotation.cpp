#include "pelkrender_ir/annotation.hpp"

#include <utility>

namespace pelkrender_ir::annotation {

const MarkupInfo* markup_of(const Annotation& a) {
    return std::visit(
        [](const auto& v) -> const MarkupInfo* {
            if constexpr (std::is_same_v<std::decay_t<decltype(v)>, LinkAnnotation>) {
                return nullptr;
            } else {
                return &v.markup;
            }
        },
        a);
}

namespace {
template <std::size_t... I>
std::optional<StructureRole> role_at_impl(std::size_t index, std::index_sequence<I...>) {
    std::optional<StructureRole> out;
    ((index == I ? (out.emplace(std::in_place_index<I>), true) : false) || ...);
    return out;
}
}  // namespace

std::optional<StructureRole> role_at(std::size_t index) {
    return role_at_impl(index, std::make_index_sequence<std::variant_size_v<StructureRole>>{});
}

}  // namespace pelkrender_ir::annotation
