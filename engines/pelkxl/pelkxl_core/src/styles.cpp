#include "pelkxl_core/styles.hpp"

#include "base/numtext.hpp"
#include "base/xml_pull.hpp"
#include "pelkxl_core/ooxml.hpp"
#include "pelkxl_reader/xlsx/models/style_models.hpp"

namespace pelkxl_core::styles {

namespace xp = base::xml_pull;

namespace {

// Namespaces resolved for the compatibility filter.
constexpr xp::Options kOptions{.namespaces = true};

std::uint32_t id_attr(const xp::Event& ev, std::string_view name) {
    auto v = ooxml::attr_value(ev, name);
    if (!v) return 0;
    return parse_id(*v).value_or(0);
}

}  // namespace

// Id 0 is General; every other built-in code comes from the workbook reader's
// table, the one the reader resolves cell formats with.
std::optional<std::string_view> builtin_num_fmt(std::uint32_t id) {
    if (id == 0) return std::string_view("General");
    return pelkxl_reader::xlsx::models::style_models::builtin_format_code(id);
}

std::optional<std::uint32_t> parse_id(std::string_view text) {
    auto v = base::numtext::parse_u32(text);
    if (!v) return std::nullopt;
    return *v;
}

std::vector<XfEntry> parse_cellxfs(base::ByteView styles_xml) {
    std::vector<XfEntry> out;
    xp::Reader reader(styles_xml, kOptions);
    ooxml::CompatibilityFilter seen;
    bool inside = false;
    while (true) {
        auto ev = reader.next();
        if (!ev || ev->kind == xp::EventKind::Eof) break;
        if (!seen.visible(reader, *ev)) continue;
        if (ev->kind == xp::EventKind::Start && ev->local_name() == "cellXfs") {
            inside = true;
        } else if (ev->kind == xp::EventKind::End && ev->local_name() == "cellXfs") {
            inside = false;
        } else if (inside && (ev->is_start() || ev->is_empty()) && ev->local_name() == "xf") {
            out.push_back({id_attr(*ev, "numFmtId"), id_attr(*ev, "fontId"), id_attr(*ev, "fillId"),
                           id_attr(*ev, "borderId")});
        }
    }
    return out;
}

std::expected<std::unordered_map<std::uint32_t, std::string>, std::string> parse_num_fmts(
    base::ByteView styles_xml) {
    std::unordered_map<std::uint32_t, std::string> out;
    xp::Reader reader(styles_xml, kOptions);
    ooxml::CompatibilityFilter seen;
    bool inside = false;
    while (true) {
        auto ev = reader.next();
        if (!ev) return std::unexpected("failed to parse styles.xml: " + ev.error().message);
        if (ev->kind == xp::EventKind::Eof) {
            // A part cut off between tags: elements still open.
            if (reader.depth() != 0) {
                return std::unexpected("failed to parse styles.xml: unexpected end of input: " +
                                       std::to_string(reader.depth()) + " elements still open at byte " +
                                       std::to_string(reader.position()));
            }
            break;
        }
        if (!seen.visible(reader, *ev)) continue;
        if (ev->kind == xp::EventKind::Start && ev->local_name() == "numFmts") {
            inside = true;
        } else if (ev->kind == xp::EventKind::End && ev->local_name() == "numFmts") {
            inside = false;
        } else if (inside && (ev->is_start() || ev->is_empty()) && ev->local_name() == "numFmt") {
            auto id_text = ooxml::attr_value(*ev, "numFmtId");
            auto code = ooxml::attr_value(*ev, "formatCode");
            if (!id_text || !code) continue;
            auto id = parse_id(*id_text);
            if (!id) continue;
            out.insert_or_assign(*id, std::move(*code));
        }
    }
    return out;
}

}  // namespace pelkxl_core::styles
