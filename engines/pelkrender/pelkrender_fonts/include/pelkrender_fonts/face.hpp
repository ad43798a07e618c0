#pragma once
// One face of one font file with the derived data its clones share.
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include <hb.h>

#include "base/bytes.hpp"
#include "pelkrender_fonts/profiles.hpp"
#include "pelkrender_fonts/reader.hpp"
#include "pelkrender_fonts/style.hpp"

namespace pelkrender_fonts::shape_plan {
class PlanCache;
}

namespace pelkrender_fonts::face {

enum class FontFaceErrorKind : std::uint8_t { Parse, IndexOutOfRange, NoFamilyName };

struct FontFaceError {
    FontFaceErrorKind kind;
    std::optional<reader::ReadError> parse;  // Parse
    std::uint32_t index = 0;                 // IndexOutOfRange
    std::uint32_t face_count = 0;            // IndexOutOfRange
    std::string message;

    static FontFaceError parse_failed(reader::ReadError error);
    static FontFaceError index_out_of_range(std::uint32_t index, std::uint32_t face_count);
    static FontFaceError no_family_name();
    const std::string& to_string() const { return message; }
};

struct BuiltIn {
    std::string_view manifest_file;
};
struct File {
    std::string path;
};
struct Memory {};
using Source = std::variant<BuiltIn, File, Memory>;

struct FaceReading {
    std::shared_ptr<reader::FontLookups> lookups = std::make_shared<reader::FontLookups>();
    std::once_flag reader_once;
    std::optional<reader::FontReader> reader;
};

// The shaping font object (HarfBuzz) of a face.
class FaceShaping {
public:
    FaceShaping() = default;
    FaceShaping(const FaceShaping&) = delete;
    FaceShaping& operator=(const FaceShaping&) = delete;
    ~FaceShaping();

private:
    friend class FontFace;
    friend class shape_plan::PlanCache;
    std::once_flag font_once_;
    hb_font_t* font_ = nullptr;
    std::once_flag plans_once_;
    std::unique_ptr<shape_plan::PlanCache> plans_;
};

// The font bytes: a static slice or shared ownership of a heap buffer.
using FaceData = std::variant<std::span<const std::uint8_t>, base::SharedBytes>;

class FontFace {
public:
    FaceData data;
    std::string family;
    std::string family_key;
    Source source;
    std::shared_ptr<FaceShaping> shaping;
    std::shared_ptr<FaceReading> reading;
    std::uint32_t index = 0;
    FontStyle style = FontStyle::Regular;

    // Callers check first that FontReader::parse accepts the bytes at `index`.
    static FontFace from_memory(std::string family, FontStyle style, base::SharedBytes bytes, std::uint32_t index);
    static FontFace from_static(std::string family, FontStyle style, std::string_view manifest_file,
                                std::span<const std::uint8_t> bytes);
    static FontFace from_file(std::string family, FontStyle style, std::string path, base::SharedBytes bytes,
                              std::uint32_t index);

    base::ByteView bytes() const;
    reader::FontReader metrics() const;
    // Owned by the face; valid while any clone lives.
    hb_font_t* shaping_font() const;
    // The face's plan cache, built on first use.
    shape_plan::PlanCache& plans() const;

    // Office-compatible metrics of a built-in face drawing a requested Office
    // family; none where the face's own metrics stay in force.
    bool carries_office_family(std::string_view requested) const;
    std::optional<profiles::OfficeAdvances> office_advances(std::string_view text,
                                                            std::optional<std::string_view> requested,
                                                            bool kerning) const;
    std::optional<profiles::OfficeAdvances> office_ink_offsets(std::string_view text, std::string_view requested) const;
    std::optional<double> office_size_adjust(std::string_view requested) const;
    // The upright built-in face Office slants for this style, or null.
    const FontFace* office_synthetic_oblique(std::string_view requested) const;
    // Arial and Traditional Arabic over Arabic text; `before` and `after`
    // are the text around the run, read as context only.
    std::optional<profiles::OfficeAdvances> office_arabic_advances(std::string_view text,
                                                                   std::optional<std::string_view> requested,
                                                                   std::string_view before,
                                                                   std::string_view after) const;
};

// Family and style of a face of a font file.
std::expected<std::pair<std::string, FontStyle>, FontFaceError> read_face_key(base::ByteView bytes,
                                                                               std::uint32_t index);

// Family key: white space trimmed at both ends, then lower-cased.
std::string normalize_family(std::string_view family);

}  // namespace pelkrender_fonts::face

namespace pelkrender_fonts {
using profiles::OfficeAdvance;
using profiles::OfficeAdvances;
using face::FontFace;
using face::FontFaceError;
}  // namespace pelkrender_fonts
