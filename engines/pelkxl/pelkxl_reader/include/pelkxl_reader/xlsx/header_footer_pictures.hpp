#pragma once
// Pictures of page headers and footers: VML shapes of the sheet's
// `legacyDrawingHF` part placed in the sections whose text holds "&G".
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.hpp"
#include "base/xml_pull.hpp"
#include "pelkxl_reader/xlsx/models.hpp"

namespace pelkxl_reader::xlsx::worksheet_parse::header_footer {

// Image bytes by the VML part's relationship id.
using ImagesByRelationship = std::map<std::string, base::SharedBytes, std::less<>>;

// The placed pictures in document order, one per target section (odd, even,
// first page). Without a header/footer record: empty, the part unread.
// Errors: "failed to parse header/footer VML: {}", "header/footer VML text:
// {}", "header/footer VML picture has no readable width and height".
std::expected<std::vector<models::HeaderFooterPictureInfo>, models::ReaderError> read_header_footer_pictures(
    std::string_view vml, const std::optional<models::HeaderFooterInfo>& header_footer,
    const ImagesByRelationship& images);

// The first declaration of `property` in a VML style, in whole pixels (pt,
// px, in, cm, mm or none for pixels; halves away from zero); none when that
// declaration is unreadable, negative or beyond 32 bits.
std::optional<std::uint32_t> style_length_px(std::string_view style, std::string_view property);

// `r:id`, else the first attribute named "…:id", else `o:relid`; empty
// values count as absent.
std::optional<std::string> imagedata_relationship_id(const base::xml_pull::Event& tag);

}  // namespace pelkxl_reader::xlsx::worksheet_parse::header_footer
