#pragma once
// A set of font faces and the resolution of a requested family and style (and
// of a text by script) to one face, with the Office metrics of the requested
// family; font directories loaded into a set with a report of what was skipped.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "pelkrender_fonts/face.hpp"
#include "pelkrender_fonts/office_families.hpp"
#include "pelkrender_fonts/script.hpp"
#include "pelkrender_fonts/style.hpp"

namespace pelkrender_fonts::set {

enum class SubstitutionKind : std::uint8_t {
    MetricCompatibleSubstitute = 0,
    StyleFallback = 1,
    GenericFallback = 2,
    ScriptFallback = 3,
    DefaultSubstitute = 4,
};

// The report code ("font_metric_compatible_substitute", ...).
std::string_view code(SubstitutionKind kind);

struct Substitution {
    std::string requested_family;  // as the caller wrote it
    FontStyle requested_style = FontStyle::Regular;
    std::string used_family;
    FontStyle used_style = FontStyle::Regular;
    SubstitutionKind kind = SubstitutionKind::GenericFallback;
    std::optional<GenericFamily> generic;  // GenericFallback
    std::optional<Script> script;          // ScriptFallback
};

struct FaceResolution {
    std::optional<Substitution> substitution;  // absent for the requested family in the requested style
    const FontFace* face = nullptr;            // never null; lives as long as the set
    std::optional<DecorationMetrics> decoration;
    std::optional<VerticalMetrics> vertical;
    bool office_carrier = false;  // the built-in carrier of the requested Office family
};

// A file, directory entry or face that was not loaded.
struct SkippedFontFile {
    std::filesystem::path path;
    std::optional<std::uint32_t> face_index;
    std::variant<std::error_code, FontFaceError> reason;
};

struct FontLoadReport {
    std::vector<SkippedFontFile> skipped;
    std::size_t loaded = 0;
};

class FontSet;

// Candidate faces for a PostScript name, in the set's order; the CJK faces
// are decoded only when the sequence reaches them.
class PostscriptCandidates {
public:
    PostscriptCandidates(const FontSet& set, std::string_view name);
    const FontFace* next();
    std::size_t size_hint() const { return hint_; }

private:
    const FontSet* set_;
    std::size_t source_ = 0;
    std::size_t pos_ = 0;
    std::optional<FontStyle> cjk_;
    std::size_t hint_ = 0;
};

class FontSet {
public:
    std::vector<FontFace> supplied_faces;
    std::vector<FontFace> loaded_faces;
    std::vector<FontFace> builtin_faces;
    std::optional<std::string> default_family;
    std::optional<std::string> secondary_default_family;

    // Built-in faces only, no default families.
    static FontSet bundled();

    // The exact face of the family's key in the style, or null.
    const FontFace* face(std::string_view family, FontStyle style) const;
    const FontFace* exact_face(std::string_view key, FontStyle style) const;
    // The family in the nearest other style, or null.
    const FontFace* style_tolerant_face(std::string_view family, FontStyle style) const;
    bool contains_family(std::string_view family) const;

    // Always answers a face.
    FaceResolution resolve_with_generic(std::string_view family, FontStyle style, GenericFamily generic) const;
    // One face for a text of one script.
    FaceResolution resolve_text(std::string_view family, std::string_view text, FontStyle style,
                                GenericFamily generic) const;

    PostscriptCandidates postscript_name_candidates(std::string_view name) const;
    // Fixed advance in ems when every character of the text has it.
    std::optional<double> requested_fixed_advance(std::string_view family, std::string_view text) const;

    // Reads a font file into `loaded_faces` (one face per face of a
    // collection); failures go to the report.
    void load_font_file(std::filesystem::path path, FontLoadReport& report);

private:
    FontSet() = default;
    bool has_key(std::string_view key, bool decode_cjk) const;
};

// The process-wide set of built-in faces, built on first use.
const FontSet& bundled_set();

// Appends the font files under `directory` (sorted, depth first) to `files`;
// the error is that of the directory itself.
std::expected<void, std::error_code> collect_font_files(const std::filesystem::path& directory,
                                                        std::vector<std::filesystem::path>& files,
                                                        FontLoadReport& report);

// Family key, borrowed when the trimmed text is already lower-case ASCII;
// short ASCII names are lower-cased in place, others get a new string.
class FamilyKey {
public:
    explicit FamilyKey(std::string_view family);
    FamilyKey(const FamilyKey& other) { *this = other; }
    FamilyKey& operator=(const FamilyKey& other);
    std::string_view view() const {
        if (owned_) return *owned_;
        if (short_size_) return std::string_view(short_.data(), short_size_);
        return borrowed_;
    }
    // The key is the caller's text.
    bool borrowed() const { return !owned_ && short_size_ == 0; }

private:
    std::string_view borrowed_;
    std::array<char, 48> short_{};
    std::size_t short_size_ = 0;
    std::optional<std::string> owned_;
};

std::optional<std::string_view> metric_substitute(std::string_view family);
bool is_symbol_family(std::string_view family);

}  // namespace pelkrender_fonts::set

namespace pelkrender_fonts {
using set::FaceResolution;
using set::FontSet;
}  // namespace pelkrender_fonts
