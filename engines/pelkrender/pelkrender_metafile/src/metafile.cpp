#include "pelkrender_metafile/metafile.hpp"

#include "base/ascii.hpp"
#include "pelkrender_metafile/sniff.hpp"

namespace pelkrender_metafile {

namespace {

constexpr std::string_view kMetafileTypes[] = {"image/emf",   "image/wmf",         "image/x-emf",
                                               "image/x-wmf", "application/x-emf", "application/x-wmf"};

bool metafile_type(std::string_view content_type) {
    for (const auto t : kMetafileTypes)
        if (base::ascii::equals_ignore_case(content_type, t)) return true;
    return false;
}

}  // namespace

bool is_metafile(base::ByteView bytes, std::string_view content_type) {
    return sniff_mime(bytes).has_value() || metafile_type(content_type);
}

std::expected<DecodedMetafile, std::string> decode(base::ByteView bytes, std::string_view content_type) {
    if (!is_metafile(bytes, content_type)) return std::unexpected(std::string("image is not a WMF or EMF metafile"));
    return std::unexpected(std::string("metafile playback is not available yet"));
}

}  // namespace pelkrender_metafile
