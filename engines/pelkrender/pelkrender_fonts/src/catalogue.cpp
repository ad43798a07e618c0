#include "pelkrender_fonts/embedded.hpp"
#include "pelkrender_fonts/manifest.hpp"

namespace pelkrender_fonts::manifest {

std::expected<FontManifest, ManifestError> load_font_manifest() {
    auto m = read_manifest(embedded::manifest_text());
    if (!m) return std::unexpected(ManifestError::invalid(m.error().to_string()));
    m->awaited_math_faces.clear();
    return std::move(*m);
}

std::expected<std::reference_wrapper<const FontManifest>, ManifestError> font_manifest() {
    static Catalogue catalogue(load_font_manifest);
    return catalogue.get();
}

}  // namespace pelkrender_fonts::manifest
