// Cell and range reference attributes over every tag of any text, and the
// header/footer section splitter over the whole text. Positions given lie
// within the sheet; ranges are ordered; sections hold no more bytes than the
// text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pelkxl_reader/xlsx/header_footer_codec.hpp"
#include "pelkxl_reader/xlsx/references.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace r = pelkxl_reader::xlsx::references;
    namespace hf = pelkxl_reader::xlsx::header_footer_codec;
    namespace xml = base::xml_pull;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    std::size_t total = 0;
    for (const auto& s : hf::split_header_footer_sections(text)) total += s ? s->size() : 0;
    if (total > text.size()) __builtin_trap();
    for (std::size_t pos = text.find('&'); pos != std::string_view::npos; pos = text.find('&', pos + 1)) {
        const auto [length, token] = hf::code_at(text.substr(pos));
        if (length < 1 || length > text.size() - pos) __builtin_trap();
    }

    xml::Options options;
    options.check_utf8 = false;
    options.check_end_names = false;
    options.allow_unmatched_ends = true;
    xml::Reader reader(text, options);
    for (int n = 0; n < 10000; ++n) {
        auto e = reader.next();
        if (!e || e->kind == xml::EventKind::Eof) break;
        if (!e->is_start() && !e->is_empty()) continue;
        if (auto c = r::cell_reference_attribute(*e, n % 2 ? std::optional<std::uint32_t>(7) : std::nullopt)) {
            if (c->column > r::kMaxColumn || c->row > r::kMaxRow) __builtin_trap();
            if (c->kind == r::CellReference::Kind::RowAndColumn && (c->row == 0 || c->column == 0)) __builtin_trap();
        }
        if (auto g = r::range_reference_attribute(*e); g && *g) {
            const auto& v = **g;
            if (v.first_row > v.last_row || v.first_column > v.last_column || v.last_row > r::kMaxRow ||
                v.last_column > r::kMaxColumn || v.first_row == 0 || v.first_column == 0)
                __builtin_trap();
        }
    }
    return 0;
}
