#pragma once
// The styles part of a workbook read into its formatting tables, the theme's
// colour scheme, and two element services for other readers.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/bytes.hpp"
#include "base/xml_pull.hpp"
#include "pelkxl_reader/xlsx/archive.hpp"
#include "pelkxl_reader/xlsx/models.hpp"
#include "pelkxl_reader/xlsx/models/style_models.hpp"
#include "pelkxl_rels/rels.hpp"

namespace pelkxl_reader::xlsx::styles {

using models::ReaderError;
using namespace models::style_models;

// Reads "xl/styles.xml" permissively: unknown or misplaced elements are
// ignored, malformed attributes skipped, unparsable numbers take their
// defaults; only an XML error fails ("failed to parse xl/styles.xml: {}", or
// "failed to parse differential styles: {}" in the second pass that reads
// `dxfs`). Indexes are kept as read, never checked against the tables.
std::expected<StyleTables, ReaderError> read_styles_part(base::ByteView bytes);

// A border side element: none for an absent or empty style or "none".
std::optional<BorderSideInfo> read_border_side(const base::xml_pull::Event& tag);

// ---- Theme colours.

// Slots lt1, dk1, lt2, dk2, accent1-6, hlink, folHlink: six upper-case hex digits each.
using ThemeColors = std::array<std::optional<std::string>, 12>;

// The first relationship of the theme type.
const pelkxl_rels::Relationship* find_theme_relationship(const pelkxl_rels::RelsGraph& workbook_relationships);
// The part a workbook relationship targets (resolved from "xl/"), read with
// the guarded reads; none when absent or when the read fails.
std::optional<std::string> read_related_part(const archive::BookArchive& archive, std::string_view target);
// The colours of the first clrScheme; never fails (a fault stops the reading).
ThemeColors read_theme_color_scheme(std::string_view theme_xml);
// The theme the workbook relationships name, read for its colours; empty
// slots for anything missing or unreadable.
ThemeColors read_theme_colors(const archive::BookArchive& archive, const pelkxl_rels::RelsGraph& workbook_relationships);

// ---- Element services.

using models::PhoneticProperties;

// The phonetic properties element of a shared string item.
PhoneticProperties read_phonetic_properties(const base::xml_pull::Event& tag);
// "catAx", "valAx", "serAx" and "dateAx", exactly.
bool is_axis_element(std::string_view local_name);

}  // namespace pelkxl_reader::xlsx::styles
