#include "pelkxl_rels/content_types.hpp"

#include <array>

#include "base/ascii.hpp"
#include "base/utf8.hpp"

namespace pelkxl_rels::content_types {

namespace xp = base::xml_pull;

namespace {

// Leading `lead` characters removed, ASCII letters lowered.
MaybeBorrowed normalize_key(std::string_view text, char lead) {
    std::size_t start = text.find_first_not_of(lead);
    text = start == std::string_view::npos ? std::string_view() : text.substr(start);
    std::size_t i = 0;
    while (i < text.size() && base::ascii::to_lower(text[i]) == text[i]) ++i;
    if (i == text.size()) return MaybeBorrowed::borrowed(text);
    std::string out(text);
    for (; i < out.size(); ++i) out[i] = base::ascii::to_lower(out[i]);
    return MaybeBorrowed::owned(std::move(out));
}

// The value of an attribute normalised, or its raw bytes when that fails.
std::string attribute_text(const xp::Attribute& a) {
    if (auto v = a.value()) return std::move(*v);
    return std::string(a.raw_value);
}

struct ImageType {
    std::string_view accepted;
    std::string_view canonical;
    std::string_view format;
};

constexpr std::array<ImageType, 12> kImageTypes{{
    {"image/png", "image/png", "png"},
    {"image/jpeg", "image/jpeg", "jpeg"},
    {"image/gif", "image/gif", "gif"},
    {"image/bmp", "image/bmp", "bmp"},
    {"image/svg+xml", "image/svg+xml", "svg"},
    {"image/svg", "image/svg+xml", "svg"},
    {"image/x-emf", "image/x-emf", "emf"},
    {"image/emf", "image/emf", "emf"},
    {"image/x-wmf", "image/x-wmf", "wmf"},
    {"image/wmf", "image/wmf", "wmf"},
    {"image/tiff", "image/tiff", "tiff"},
    {"image/tif", "image/tiff", "tiff"},
}};

// Trims Unicode white space at both ends.
std::string_view trim_white_space(std::string_view s) {
    while (!s.empty()) {
        std::size_t n = base::utf8::white_space_at(s, 0);
        if (n == 0) break;
        s.remove_prefix(n);
    }
    while (!s.empty()) {
        // Step back over one UTF-8 character.
        std::size_t start = s.size() - 1;
        while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        std::size_t n = base::utf8::white_space_at(s, start);
        if (n == 0 || start + n != s.size()) break;
        s.remove_suffix(n);
    }
    return s;
}

const ImageType* find_image_type(std::string_view content_type) {
    std::string_view t = trim_white_space(content_type);
    for (const auto& it : kImageTypes) {
        if (base::ascii::equals_ignore_case(t, it.accepted)) return &it;
    }
    return nullptr;
}

}  // namespace

MaybeBorrowed normalize_part_path(std::string_view part_name) { return normalize_key(part_name, '/'); }
MaybeBorrowed normalize_extension(std::string_view extension) { return normalize_key(extension, '.'); }

std::optional<std::string_view> compatible_image_content_type(std::string_view content_type) {
    if (const auto* it = find_image_type(content_type)) return it->canonical;
    return std::nullopt;
}

std::optional<std::string_view> image_format_for_content_type(std::string_view content_type) {
    if (const auto* it = find_image_type(content_type)) return it->format;
    return std::nullopt;
}

std::expected<ContentTypesDeclarations, xp::Error> ContentTypesDeclarations::parse(base::ByteView xml) {
    ContentTypesDeclarations out;
    xp::Reader reader(xml);
    for (;;) {
        auto ev = reader.next();
        if (!ev) return std::unexpected(ev.error());
        if (ev->kind == xp::EventKind::Eof) return out;
        if (!ev->is_start() && !ev->is_empty()) continue;
        const std::string_view local = ev->local_name();
        const bool is_default = local == "Default";
        if (!is_default && local != "Override") continue;
        const std::string_view key_name = is_default ? "Extension" : "PartName";
        std::optional<std::string> key, type;
        for (const auto& a : ev->attributes(true)) {
            if (!a) return std::unexpected(a.error());
            const std::string_view name = a->local_name();
            if (name == key_name) {
                key = attribute_text(*a);
            } else if (name == "ContentType") {
                type = attribute_text(*a);
            }
        }
        if (!key || !type) continue;
        (is_default ? out.defaults : out.overrides).emplace_back(std::move(*key), std::move(*type));
    }
}

ContentTypesIndex ContentTypesIndex::from_declarations(ContentTypesDeclarations declarations) {
    ContentTypesIndex index;
    index.overrides_.reserve(declarations.overrides.size());
    index.defaults_.reserve(declarations.defaults.size());
    for (auto& [name, type] : declarations.overrides) {
        std::string key = std::move(normalize_part_path(name)).into_string();
        index.overrides_.try_emplace(std::move(key), std::move(type));
    }
    for (auto& [ext, type] : declarations.defaults) {
        std::string key = std::move(normalize_extension(ext)).into_string();
        index.defaults_.try_emplace(std::move(key), std::move(type));
    }
    return index;
}

std::optional<std::string_view> ContentTypesIndex::resolve_content_type(std::string_view part_name) const {
    const MaybeBorrowed key = normalize_part_path(part_name);
    const std::string_view k = key.view();
    if (auto it = overrides_.find(k); it != overrides_.end()) return it->second;
    std::size_t dot = k.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    if (auto it = defaults_.find(k.substr(dot + 1)); it != defaults_.end()) return it->second;
    return std::nullopt;
}

ImageFormatResolution ContentTypesIndex::resolve_image_format(std::string_view part_name) const {
    auto type = resolve_content_type(part_name);
    if (!type) return UndeclaredImage{};
    if (auto format = image_format_for_content_type(*type)) return KnownImage{*format};
    return IncompatibleImage{*type};
}

}  // namespace pelkxl_rels::content_types
