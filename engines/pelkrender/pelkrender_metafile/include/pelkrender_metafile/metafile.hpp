#pragma once
// Windows metafile pictures (EMF and WMF) as render IR documents.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.hpp"
#include "pelkrender_ir/document.hpp"

namespace pelkrender_metafile {

// A played picture: one page, and the diagnostics of the playback.
struct DecodedMetafile {
    pelkrender_ir::document::Document document;
    std::vector<pelkrender_ir::document::Omission> omissions;
};

// True when the bytes carry an EMF or WMF signature, or else when the
// content type (whole text, ASCII case ignored) names EMF or WMF.
bool is_metafile(base::ByteView bytes, std::string_view content_type);

// Plays a picture. The signature decides the format, else the content type;
// neither: "image is not a WMF or EMF metafile". Playback is not part of this
// build: a metafile fails with "metafile playback is not available yet".
std::expected<DecodedMetafile, std::string> decode(base::ByteView bytes, std::string_view content_type);

}  // namespace pelkrender_metafile
