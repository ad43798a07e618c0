#pragma once
// The font manifest: every font file built into the program, its role and its
// provenance. `read_manifest` reads the document; `font_manifest` is the one
// process-wide catalogue loaded from the embedded fonts/manifest.json.
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/strict_json.hpp"
#include "pelkrender_fonts/script.hpp"
#include "pelkrender_fonts/style.hpp"

namespace pelkrender_fonts::manifest {

// A face metric-compatible with (or approximating) an Office family.
struct ManifestFace {
    std::string family;
    FontStyle style = FontStyle::Regular;
    std::string file;
    std::string upstream_url;
    std::optional<std::string> upstream_archive_sha256;
    std::optional<std::string> upstream_archive_member;
    std::string version;
    std::string license;
    std::string license_file;
    std::string sha256;
    std::string metric_target;
};

// A fallback face for one script.
struct ScriptManifestFace {
    std::string family;
    FontStyle style = FontStyle::Regular;
    Script script = Script::Arabic;
    std::string file;
    std::string upstream_url;
    std::optional<std::string> upstream_archive_sha256;
    std::optional<std::string> upstream_archive_member;
    std::string version;
    std::string license;
    std::string license_file;
    std::string sha256;
    std::optional<std::string> compression;
    std::optional<std::string> stored_sha256;
    std::optional<std::string> derived_from_sha256;
    std::optional<std::string> modification;
};

// A face standing in for an Office symbol font through its private-use encoding.
struct EncodingManifestFace {
    std::string family;
    FontStyle style = FontStyle::Regular;
    std::string office_family;
    std::string file;
    std::string upstream_url;
    std::string upstream_archive_sha256;
    std::string upstream_archive_member;
    std::string derived_from_sha256;
    std::string version;
    std::string license;
    std::string license_file;
    std::string sha256;
    std::vector<std::string> codes;
    std::string modification;
};

// A face for mathematical typesetting.
struct MathManifestFace {
    std::string family;
    FontStyle style = FontStyle::Regular;
    std::string file;
    std::string upstream_url;
    std::optional<std::string> upstream_archive_sha256;
    std::optional<std::string> upstream_archive_member;
    std::string version;
    std::string license;
    std::string license_file;
    std::string sha256;
};

struct FontManifest {
    std::string schema;
    std::vector<ManifestFace> faces;
    std::vector<ManifestFace> approximate_faces;
    std::vector<ScriptManifestFace> script_faces;
    std::vector<EncodingManifestFace> encoding_faces;
    std::vector<MathManifestFace> math_faces;
    // Math faces the host is to supply at run time; never read from the document.
    std::vector<MathManifestFace> awaited_math_faces;
};

// Reads a manifest document: the six document fields, or the first error
// ("{message} at line {} column {}" through `to_string`).
std::expected<FontManifest, base::strict_json::Error> read_manifest(std::string_view text);

// A manifest that cannot be loaded.
struct ManifestError {
    std::string message;
    // "embedded fonts/manifest.json is invalid: {detail}"
    static ManifestError invalid(std::string_view detail);
    const std::string& to_string() const { return message; }
};

// Builds the catalogue from the embedded manifest text.
std::expected<FontManifest, ManifestError> load_font_manifest();

// A catalogue loaded once, on first use: callers arriving during the load wait
// for it; a failed load fails every call for good and is never repeated.
class Catalogue {
public:
    using Loader = std::function<std::expected<FontManifest, ManifestError>()>;
    explicit Catalogue(Loader loader) : loader_(std::move(loader)) {}
    Catalogue(const Catalogue&) = delete;
    Catalogue& operator=(const Catalogue&) = delete;

    std::expected<std::reference_wrapper<const FontManifest>, ManifestError> get();

private:
    Loader loader_;
    std::once_flag once_;
    std::expected<FontManifest, ManifestError> value_ = std::unexpected(ManifestError{});
};

// The process-wide catalogue of the embedded manifest.
std::expected<std::reference_wrapper<const FontManifest>, ManifestError> font_manifest();

}  // namespace pelkrender_fonts::manifest
