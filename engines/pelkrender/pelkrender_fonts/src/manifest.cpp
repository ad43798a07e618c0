#include "pelkrender_fonts/manifest.hpp"

#include <array>

#include <fmt/format.h>

#include "base/wire.hpp"

namespace pelkrender_fonts::manifest {

namespace {

namespace sj = base::strict_json;
using sj::Field;
using sj::Reader;
using sj::Result;

using Void = Result<void>;

// Assigns a read value to `slot`, or passes the error on.
template <typename T, typename U>
Void put(T& slot, Result<U> v) {
    if (!v) return std::unexpected(std::move(v.error()));
    slot = std::move(*v);
    return {};
}

Void string_field(Reader& r, std::string& slot) { return put(slot, sj::read_string(r)); }
Void optional_field(Reader& r, std::optional<std::string>& slot) { return put(slot, sj::read_optional_string(r)); }

template <typename E>
Void variant_field(Reader& r, E& slot) {
    auto i = sj::read_variant(r, base::wire::Names<E>::list);
    if (!i) return std::unexpected(std::move(i.error()));
    slot = static_cast<E>(*i);
    return {};
}

Void codes_field(Reader& r, std::vector<std::string>& slot) {
    return sj::read_seq(r, [&]() -> Void { return put(slot.emplace_back(), sj::read_string(r)); });
}

constexpr std::array<Field, 11> kFaceFields{{
    {"family", false}, {"style", false}, {"file", false}, {"upstream_url", false},
    {"upstream_archive_sha256", true}, {"upstream_archive_member", true}, {"version", false},
    {"license", false}, {"license_file", false}, {"sha256", false}, {"metric_target", false},
}};

// The ten fields that ManifestFace and MathManifestFace share, in their order.
template <typename F>
Void shared_field(Reader& r, F& f, std::size_t i) {
    switch (i) {
        case 0: return string_field(r, f.family);
        case 1: return variant_field(r, f.style);
        case 2: return string_field(r, f.file);
        case 3: return string_field(r, f.upstream_url);
        case 4: return optional_field(r, f.upstream_archive_sha256);
        case 5: return optional_field(r, f.upstream_archive_member);
        case 6: return string_field(r, f.version);
        case 7: return string_field(r, f.license);
        case 8: return string_field(r, f.license_file);
        default: return string_field(r, f.sha256);
    }
}

Void read_face(Reader& r, ManifestFace& f) {
    return sj::read_struct(r, "ManifestFace", kFaceFields, sj::Positional::Exact, [&](std::size_t i) -> Void {
        return i < 10 ? shared_field(r, f, i) : string_field(r, f.metric_target);
    });
}

constexpr std::array<Field, 15> kScriptFields{{
    {"family", false}, {"style", false}, {"script", false}, {"file", false}, {"upstream_url", false},
    {"upstream_archive_sha256", true}, {"upstream_archive_member", true}, {"version", false},
    {"license", false}, {"license_file", false}, {"sha256", false}, {"compression", true},
    {"stored_sha256", true}, {"derived_from_sha256", true}, {"modification", true},
}};

Void read_script_face(Reader& r, ScriptManifestFace& f) {
    return sj::read_struct(r, "ScriptManifestFace", kScriptFields, sj::Positional::Exact, [&](std::size_t i) -> Void {
        switch (i) {
            case 0: return string_field(r, f.family);
            case 1: return variant_field(r, f.style);
            case 2: return variant_field(r, f.script);
            case 3: return string_field(r, f.file);
            case 4: return string_field(r, f.upstream_url);
            case 5: return optional_field(r, f.upstream_archive_sha256);
            case 6: return optional_field(r, f.upstream_archive_member);
            case 7: return string_field(r, f.version);
            case 8: return string_field(r, f.license);
            case 9: return string_field(r, f.license_file);
            case 10: return string_field(r, f.sha256);
            case 11: return optional_field(r, f.compression);
            case 12: return optional_field(r, f.stored_sha256);
            case 13: return optional_field(r, f.derived_from_sha256);
            default: return optional_field(r, f.modification);
        }
    });
}

constexpr std::array<Field, 14> kEncodingFields{{
    {"family", false}, {"style", false}, {"office_family", false}, {"file", false}, {"upstream_url", false},
    {"upstream_archive_sha256", false}, {"upstream_archive_member", false}, {"derived_from_sha256", false},
    {"version", false}, {"license", false}, {"license_file", false}, {"sha256", false}, {"codes", false},
    {"modification", false},
}};

Void read_encoding_face(Reader& r, EncodingManifestFace& f) {
    return sj::read_struct(r, "EncodingManifestFace", kEncodingFields, sj::Positional::Exact, [&](std::size_t i) -> Void {
        switch (i) {
            case 0: return string_field(r, f.family);
            case 1: return variant_field(r, f.style);
            case 2: return string_field(r, f.office_family);
            case 3: return string_field(r, f.file);
            case 4: return string_field(r, f.upstream_url);
            case 5: return string_field(r, f.upstream_archive_sha256);
            case 6: return string_field(r, f.upstream_archive_member);
            case 7: return string_field(r, f.derived_from_sha256);
            case 8: return string_field(r, f.version);
            case 9: return string_field(r, f.license);
            case 10: return string_field(r, f.license_file);
            case 11: return string_field(r, f.sha256);
            case 12: return codes_field(r, f.codes);
            default: return string_field(r, f.modification);
        }
    });
}

constexpr std::array<Field, 10> kMathFields{{
    {"family", false}, {"style", false}, {"file", false}, {"upstream_url", false},
    {"upstream_archive_sha256", true}, {"upstream_archive_member", true}, {"version", false},
    {"license", false}, {"license_file", false}, {"sha256", false},
}};

Void read_math_face(Reader& r, MathManifestFace& f) {
    return sj::read_struct(r, "MathManifestFace", kMathFields, sj::Positional::Exact,
                           [&](std::size_t i) -> Void { return shared_field(r, f, i); });
}

template <typename T>
Void read_list(Reader& r, std::vector<T>& list, Void (*read)(Reader&, T&)) {
    return sj::read_seq(r, [&]() -> Void { return read(r, list.emplace_back()); });
}

constexpr std::array<Field, 6> kTopFields{{
    {"schema", false}, {"faces", false}, {"approximate_faces", true},
    {"script_faces", true}, {"encoding_faces", true}, {"math_faces", true},
}};

}  // namespace

std::expected<FontManifest, base::strict_json::Error> read_manifest(std::string_view text) {
    Reader r(text);
    FontManifest m;
    // The top level is always an object.
    auto top = sj::read_struct(r, "FontManifest", kTopFields, sj::Positional::No, [&](std::size_t i) -> Void {
        switch (i) {
            case 0: return string_field(r, m.schema);
            case 1: return read_list(r, m.faces, read_face);
            case 2: return read_list(r, m.approximate_faces, read_face);
            case 3: return read_list(r, m.script_faces, read_script_face);
            case 4: return read_list(r, m.encoding_faces, read_encoding_face);
            default: return read_list(r, m.math_faces, read_math_face);
        }
    });
    if (!top) return std::unexpected(std::move(top.error()));
    if (auto end = r.finish(); !end) return std::unexpected(std::move(end.error()));
    return m;
}

ManifestError ManifestError::invalid(std::string_view detail) {
    return ManifestError{fmt::format("embedded fonts/manifest.json is invalid: {}", detail)};
}

std::expected<std::reference_wrapper<const FontManifest>, ManifestError> Catalogue::get() {
    std::call_once(once_, [this] { value_ = loader_(); });
    if (!value_) return std::unexpected(value_.error());
    return std::cref(*value_);
}

}  // namespace pelkrender_fonts::manifest
