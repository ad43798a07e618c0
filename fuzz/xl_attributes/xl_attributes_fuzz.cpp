// Every attribute reader over every tag of any text, and the entity
// resolution of every reference. They never fail except where they say so;
// a row number they give lies in 1..1048576 and a colour text starts with '#'.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pelkxl_reader/xlsx/attributes.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace a = pelkxl_reader::xlsx::attributes;
    namespace xml = base::xml_pull;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    xml::Options options;
    options.check_utf8 = false;
    options.check_end_names = false;
    options.allow_unmatched_ends = true;
    xml::Reader reader(text, options);
    for (int n = 0; n < 10000; ++n) {
        auto e = reader.next();
        if (!e || e->kind == xml::EventKind::Eof) break;
        if (e->kind == xml::EventKind::GeneralRef) {
            std::array<char, 4> scratch{};
            (void)a::resolve_xml_entity(e->content, scratch);
            continue;
        }
        if (!e->is_start() && !e->is_empty()) continue;
        for (std::string_view name : {"v", "r", "rgb", "theme", "indexed", "auto", "tint", "r:id"}) {
            (void)a::attribute_value(*e, name);
            (void)a::attribute_bool(*e, name);
            (void)a::attribute_u32(*e, name);
            (void)a::attribute_i64(*e, name);
            (void)a::attribute_f64(*e, name);
        }
        (void)a::relationship_id_attribute(*e);
        (void)a::attributes_within(*e, {"r", "s", "t"});
        if (auto row = a::row_reference_attribute(*e); row && *row && (**row == 0 || **row > 1048576)) __builtin_trap();
        const a::ColorAttributes details = a::read_color_attributes(*e);
        auto rgb = a::read_color_text(*e);
        if (rgb && (rgb->empty() || (*rgb)[0] != '#')) __builtin_trap();
        (void)a::color_from_attributes(details, rgb);
    }
    (void)a::decode_utf16_part(false, base::ByteView(data, size));
    (void)a::decode_utf16_part(true, base::ByteView(data, size));
    (void)a::normalize_rgb(text);
    return 0;
}
