#include "pelkrender_fonts/face.hpp"

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "base/utf8.hpp"
#include "pelkrender_fonts/shape_plan.hpp"
#include "fatal.hpp"
#include "face_check.hpp"
#include "sfnt.hpp"

namespace pelkrender_fonts::face {

using base::ByteView;

namespace {

[[noreturn]] void broken_invariant(const std::string& message) { detail::fatal(message); }

std::string_view trim_white_space(std::string_view s) {
    std::size_t start = 0;
    while (start < s.size()) {
        const std::size_t n = base::utf8::white_space_at(s, start);
        if (n == 0) break;
        start += n;
    }
    std::size_t end = start;
    for (std::size_t pos = start; pos < s.size();) {
        const std::size_t n = base::utf8::white_space_at(s, pos);
        if (n != 0) {
            pos += n;
            continue;
        }
        const std::size_t before = pos;
        if (!base::utf8::next(s, pos)) pos = before + 1;
        end = pos;
    }
    return s.substr(start, end - start);
}

FontFace make(std::string family, FontStyle style, FaceData data, Source source, std::uint32_t index) {
    FontFace f;
    f.data = std::move(data);
    f.family_key = normalize_family(family);
    f.family = std::move(family);
    f.source = std::move(source);
    f.shaping = std::make_shared<FaceShaping>();
    f.reading = std::make_shared<FaceReading>();
    f.index = index;
    f.style = style;
    return f;
}

}  // namespace

FontFaceError FontFaceError::parse_failed(reader::ReadError error) {
    std::string message = fmt::format("font data does not parse: {}", error.to_string());
    return {FontFaceErrorKind::Parse, std::move(error), 0, 0, std::move(message)};
}

FontFaceError FontFaceError::index_out_of_range(std::uint32_t index, std::uint32_t face_count) {
    return {FontFaceErrorKind::IndexOutOfRange, std::nullopt, index, face_count,
            fmt::format("face index {} is out of range for {} face(s)", index, face_count)};
}

FontFaceError FontFaceError::no_family_name() {
    return {FontFaceErrorKind::NoFamilyName, std::nullopt, 0, 0, "face has no family name"};
}

std::string normalize_family(std::string_view family) {
    const std::string_view trimmed = trim_white_space(family);
    bool simple = true;
    for (char c : trimmed) {
        if (static_cast<unsigned char>(c) >= 0x80 || (c >= 'A' && c <= 'Z')) simple = false;
    }
    if (simple) return std::string(trimmed);
    // Character by character, so that no mapping depends on its neighbours.
    std::string out;
    out.reserve(trimmed.size());
    std::size_t pos = 0;
    while (pos < trimmed.size()) {
        const char a = trimmed[pos];
        if (static_cast<unsigned char>(a) < 0x80) {
            out += a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a;
            ++pos;
            continue;
        }
        const std::size_t before = pos;
        auto c = base::utf8::next(trimmed, pos);
        if (!c) {
            out += trimmed[before];
            pos = before + 1;
            continue;
        }
        icu::UnicodeString one(static_cast<UChar32>(*c));
        one.toLower(icu::Locale::getRoot());
        one.toUTF8String(out);
    }
    return out;
}

FaceShaping::~FaceShaping() {
    if (font_) hb_font_destroy(font_);
}

FontFace FontFace::from_memory(std::string family, FontStyle style, base::SharedBytes bytes, std::uint32_t index) {
    return make(std::move(family), style, std::move(bytes), Memory{}, index);
}

FontFace FontFace::from_static(std::string family, FontStyle style, std::string_view manifest_file,
                               std::span<const std::uint8_t> bytes) {
    return make(std::move(family), style, bytes, BuiltIn{manifest_file}, 0);
}

FontFace FontFace::from_file(std::string family, FontStyle style, std::string path, base::SharedBytes bytes,
                             std::uint32_t index) {
    return make(std::move(family), style, std::move(bytes), File{std::move(path)}, index);
}

ByteView FontFace::bytes() const {
    if (const auto* s = std::get_if<std::span<const std::uint8_t>>(&data)) return *s;
    const auto& shared = std::get<base::SharedBytes>(data);
    return shared ? ByteView(*shared) : ByteView();
}

reader::FontReader FontFace::metrics() const {
    auto parse = [&] {
        auto r = reader::FontReader::parse_with_lookups(bytes(), index, reading->lookups);
        if (!r)
            broken_invariant(fmt::format("face {} {} was validated when constructed and must parse: {}", family,
                                         style::name(style), r.error().to_string()));
        return std::move(*r);
    };
    if (std::holds_alternative<base::SharedBytes>(data)) return parse();
    FaceReading& rd = *reading;
    std::call_once(rd.reader_once, [&] { rd.reader = parse(); });
    return *rd.reader;
}

hb_font_t* FontFace::shaping_font() const {
    FaceShaping& s = *shaping;
    std::call_once(s.font_once_, [&] {
        hb_blob_t* blob = nullptr;
        const ByteView b = bytes();
        if (const auto* shared = std::get_if<base::SharedBytes>(&data)) {
            auto* keep = new base::SharedBytes(*shared);
            blob = hb_blob_create_or_fail(reinterpret_cast<const char*>(b.data()), static_cast<unsigned>(b.size()),
                                          HB_MEMORY_MODE_READONLY, keep,
                                          [](void* p) { delete static_cast<base::SharedBytes*>(p); });
            if (!blob) delete keep;
        } else {
            blob = hb_blob_create_or_fail(reinterpret_cast<const char*>(b.data()), static_cast<unsigned>(b.size()),
                                          HB_MEMORY_MODE_READONLY, nullptr, nullptr);
        }
        if (!blob) broken_invariant("FontFace was validated when constructed");
        hb_face_t* hface = hb_face_create(blob, index);
        hb_blob_destroy(blob);
        hb_font_t* font = hb_font_create(hface);
        hb_face_destroy(hface);
        if (font == hb_font_get_empty()) broken_invariant("FontFace was validated when constructed");
        hb_font_make_immutable(font);
        s.font_ = font;
    });
    return s.font_;
}

shape_plan::PlanCache& FontFace::plans() const {
    FaceShaping& s = *shaping;
    std::call_once(s.plans_once_, [&] { s.plans_ = std::make_unique<shape_plan::PlanCache>(); });
    return *s.plans_;
}

std::expected<reader::FontReader, FontFaceError> parse_face(ByteView bytes, std::uint32_t index) {
    auto parsed = reader::FontReader::parse(bytes, index);
    if (parsed) return std::move(*parsed);
    if (parsed.error().kind == reader::ReadErrorKind::InvalidCollectionIndex) {
        std::uint32_t count = 1;
        if (bytes.size() >= 12 && sfnt::at32(bytes, 0) == sfnt::tag("ttcf")) count = sfnt::at32(bytes, 8);
        return std::unexpected(FontFaceError::index_out_of_range(index, count));
    }
    return std::unexpected(FontFaceError::parse_failed(std::move(parsed.error())));
}

std::expected<std::pair<std::string, FontStyle>, FontFaceError> read_face_key(ByteView bytes, std::uint32_t index) {
    auto parsed = parse_face(bytes, index);
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    const reader::FontReader& r = *parsed;
    std::optional<std::string> family;
    int best_rank = -1;
    if (auto name = r.font.table("name")) {
        if (auto records = reader::name_records(*name)) {
            for (const reader::NameRecord& rec : *records) {
                if (rec.name_id != 1 && rec.name_id != 16) continue;
                const int rank = (rec.name_id == 1 ? 2 : 0) + (rec.platform_id == 0 || rec.language_id == 0x0409 ? 1 : 0);
                if (rank <= best_rank) continue;
                auto text = reader::unicode_name(*name, rec);
                if (!text) continue;
                const std::string_view trimmed = trim_white_space(*text);
                if (trimmed.empty()) continue;
                family = std::string(trimmed);
                best_rank = rank;
            }
        }
    }
    if (!family) return std::unexpected(FontFaceError::no_family_name());
    const bool bold = r.os2 && (sfnt::at16(*r.os2, 62) & 0x20) != 0;
    const bool italic = r.is_italic();
    const auto style = static_cast<FontStyle>((bold ? 1 : 0) | (italic ? 2 : 0));
    return std::pair{std::move(*family), style};
}

}  // namespace pelkrender_fonts::face
