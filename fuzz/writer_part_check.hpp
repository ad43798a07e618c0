#pragma once
// The check the writer fuzz targets make of every XML part they get: well
// formed, every element and attribute prefix bound, every reference known,
// no character XML 1.0 forbids.
#include <array>
#include <string_view>

#include "base/xml_pull.hpp"
#include "pelkxl_writer/xml_escape.hpp"
#include "test_support/test_support.hpp"

namespace writer_part_check {

inline void check_part(std::string_view xml) {
    namespace xp = base::xml_pull;
    using test_support::check;
    check(!pelkxl_writer::xml_escape::has_forbidden(xml));
    xp::Options options;
    options.namespaces = true;
    xp::Reader reader(xml, options);
    for (;;) {
        auto ev = reader.next();
        check(ev.has_value());
        if (ev->kind == xp::EventKind::Eof) break;
        if (ev->kind == xp::EventKind::Start || ev->kind == xp::EventKind::Empty) {
            check(reader.resolve_element(ev->name()).binding != xp::Binding::Unknown);
            for (const auto& a : ev->attributes()) {
                check(a.has_value());
                check(a->value().has_value());
                check(reader.resolve_attribute(a->name).binding != xp::Binding::Unknown);
            }
        } else if (ev->kind == xp::EventKind::GeneralRef) {
            std::array<char, 4> scratch{};
            check(xp::resolve_reference(ev->content, scratch).has_value());
        }
    }
    check(reader.depth() == 0);
}

}  // namespace writer_part_check
