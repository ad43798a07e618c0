#include "pelkrender_fonts/set.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "pelkrender_fonts/builtin.hpp"
#include "pelkrender_fonts/supplied.hpp"
#include "fatal.hpp"
#include "text_chars.hpp"

namespace pelkrender_fonts::set {

namespace {

using detail::ascii_iequal;
using detail::ascii_lower;
using office_families::key_metrics;

constexpr std::array<std::string_view, 35> kSerifFamilies{
    "adobe garamond pro", "baskerville", "baskerville old face", "bell mt", "big caslon", "bodoni mt",
    "book antiqua", "bookman old style", "californian fb", "calisto mt", "cambria math", "centaur", "century",
    "century schoolbook", "charter", "constantia", "didot", "elephant", "footlight mt light", "garamond",
    "georgia", "georgia pro", "goudy old style", "high tower text", "hoefler text", "iowan old style",
    "lucida bright", "minion pro", "modern no. 20", "palatino", "palatino linotype", "perpetua", "rockwell",
    "sitka text", "sylfaen"};

struct NamePair {
    std::string_view key;  // normalised
    std::string_view substitute;
};

constexpr std::array<NamePair, 16> kMetricSubstitutes{{
    {"calibri", "Carlito"},
    {"calibri light", "Carlito"},
    {"cambria", "Caladea"},
    {"arial", "Liberation Sans"},
    {"helvetica", "Liberation Sans"},
    {"times new roman", "Liberation Serif"},
    {"times", "Liberation Serif"},
    {"courier new", "Liberation Mono"},
    {"courier", "Liberation Mono"},
    {"symbol", "PelkRender Symbol"},
    {"wingdings", "PelkRender Dingbats"},
    {"wingdings-regular", "PelkRender Dingbats"},
    {"wingdings 2", "PelkRender Dingbats 2"},
    {"wingdings 3", "PelkRender Dingbats 3"},
    {"webdings", "PelkRender Webdings"},
    {"marlett", "PelkRender Marlett"},
}};

constexpr std::array<NamePair, 4> kApproximate{{
    {"aptos", "Sarabun"},
    {"mangal", "Noto Sans Devanagari"},
    {"franklin gothic demi cond", "Noto Sans Display Condensed Medium"},
    {"franklin gothic medium cond", "Noto Sans Display Condensed"},
}};

constexpr std::array<NamePair, 4> kSegoe{{
    {"segoe ui", "Selawik"},
    {"segoe ui light", "Selawik Light"},
    {"segoe ui semilight", "Selawik Semilight"},
    {"segoe ui semibold", "Selawik Semibold"},
}};

constexpr std::array<std::string_view, 7> kSymbolFamilies{
    "symbol", "marlett", "webdings", "wingdings", "wingdings 2", "wingdings 3", "wingdings-regular"};
constexpr std::array<std::string_view, 3> kNoDefault{"symbol", "wingdings", "wingdings 2"};

constexpr std::array<std::string_view, 18> kScriptFamilies{
    "noto sans arabic extcond", "noto sans hebrew",   "noto sans devanagari", "noto sans thai",
    "noto sans bengali",        "noto sans gurmukhi", "noto sans gujarati",   "noto sans oriya",
    "noto sans tamil",          "noto sans telugu",   "noto sans kannada",    "noto sans malayalam",
    "noto sans sinhala",        "noto sans armenian", "noto sans georgian",   "noto sans symbols 2",
    "noto emoji",               "noto serif cjk jp"};

constexpr std::string_view kCjkKey = "noto serif cjk jp";

std::span<const std::string_view> fallback_list(GenericFamily g) {
    static constexpr std::array<std::string_view, 2> sans{"Liberation Sans", "Carlito"};
    static constexpr std::array<std::string_view, 2> serif{"Liberation Serif", "Caladea"};
    static constexpr std::array<std::string_view, 1> mono{"Liberation Mono"};
    switch (g) {
        case GenericFamily::Serif: return serif;
        case GenericFamily::Monospace: return mono;
        case GenericFamily::SansSerif: break;
    }
    return sans;
}

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view key) {
    return std::find(list.begin(), list.end(), key) != list.end();
}

FontStyle toggled(FontStyle s, unsigned bits) { return static_cast<FontStyle>(static_cast<unsigned>(s) ^ bits); }

// s itself, then italic toggled, bold toggled, both toggled.
std::array<FontStyle, 4> nearest_order(FontStyle s) { return {s, toggled(s, 2), toggled(s, 1), toggled(s, 3)}; }

bool is_builtin(const FontFace& f) { return std::holds_alternative<face::BuiltIn>(f.source); }

// Visits the set's faces and the process-wide math faces in lookup order
// until `fn` answers true; answers that face.
template <typename Fn>
const FontFace* find_in_sources(const FontSet& set, Fn&& fn) {
    for (const auto* list : {&set.supplied_faces, &set.loaded_faces, &set.builtin_faces})
        for (const FontFace& f : *list)
            if (fn(f)) return &f;
    for (const FontFace& f : builtin::builtin_math_faces())
        if (fn(f)) return &f;
    const supplied::SuppliedMathFaces& slots = supplied::supplied_math_slots();
    for (std::size_t i = 0; i < slots.size(); ++i)
        if (const FontFace* f = slots.face(i); f && fn(*f)) return f;
    return nullptr;
}

bool visible(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
    if ((c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064) ||
        (c >= 0x2066 && c <= 0x206F) || (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF)
        return false;
    return true;
}

bool private_use(char32_t c) {
    return (c >= 0xE000 && c <= 0xF8FF) || (c >= 0xF0000 && c <= 0xFFFFD) || (c >= 0x100000 && c <= 0x10FFFD);
}

bool covers(const FontFace& f, std::span<const char32_t> chars) {
    const reader::FontReader r = f.metrics();
    for (char32_t c : chars) {
        auto g = r.glyph_index(c);
        if (!g || *g == 0) return false;
    }
    return true;
}

}  // namespace

std::string_view code(SubstitutionKind kind) {
    switch (kind) {
        case SubstitutionKind::MetricCompatibleSubstitute: return "font_metric_compatible_substitute";
        case SubstitutionKind::StyleFallback: return "font_style_fallback";
        case SubstitutionKind::GenericFallback: return "font_generic_fallback";
        case SubstitutionKind::ScriptFallback: return "font_script_fallback";
        case SubstitutionKind::DefaultSubstitute: return "font_default_substitute";
    }
    return "font_generic_fallback";
}

FamilyKey::FamilyKey(std::string_view family) {
    const std::string_view trimmed = base::utf8::trim_white_space(family);
    bool ascii = true, lower = true;
    for (char c : trimmed) {
        if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
        if (c >= 'A' && c <= 'Z') lower = false;
    }
    if (ascii && lower) {
        borrowed_ = trimmed;
    } else if (ascii && !trimmed.empty() && trimmed.size() <= short_.size()) {
        for (char c : trimmed) short_[short_size_++] = ascii_lower(c);
    } else {
        owned_ = face::normalize_family(trimmed);
    }
}

FamilyKey& FamilyKey::operator=(const FamilyKey& other) {
    borrowed_ = other.borrowed_;
    short_ = other.short_;
    short_size_ = other.short_size_;
    owned_ = other.owned_;
    return *this;
}

std::optional<std::string_view> metric_substitute(std::string_view family) {
    const FamilyKey key(family);
    for (const NamePair& p : kMetricSubstitutes)
        if (p.key == key.view()) return p.substitute;
    return std::nullopt;
}

bool is_symbol_family(std::string_view family) { return listed(kSymbolFamilies, FamilyKey(family).view()); }

FontSet FontSet::bundled() {
    FontSet set;
    set.builtin_faces = builtin::builtin_face_list();
    return set;
}

const FontSet& bundled_set() {
    static const FontSet set = FontSet::bundled();
    return set;
}

const FontFace* FontSet::exact_face(std::string_view key, FontStyle style) const {
    if (const FontFace* f =
            find_in_sources(*this, [&](const FontFace& f) { return f.style == style && f.family_key == key; }))
        return f;
    if (key == kCjkKey && (style == FontStyle::Regular || style == FontStyle::Bold))
        return &builtin::cjk_face(style);
    return nullptr;
}

const FontFace* FontSet::face(std::string_view family, FontStyle style) const {
    return exact_face(FamilyKey(family).view(), style);
}

const FontFace* FontSet::style_tolerant_face(std::string_view family, FontStyle style) const {
    const FamilyKey key(family);
    for (unsigned bits : {2u, 1u, 3u})
        if (const FontFace* f = exact_face(key.view(), toggled(style, bits))) return f;
    return nullptr;
}

bool FontSet::has_key(std::string_view key, bool decode_cjk) const {
    if (find_in_sources(*this, [&](const FontFace& f) { return f.family_key == key; })) return true;
    if (key == kCjkKey && decode_cjk) return true;  // the regular CJK face decodes or the process stops
    return false;
}

bool FontSet::contains_family(std::string_view family) const {
    const FamilyKey key(family);
    if (key.view() == kCjkKey) {
        (void)builtin::cjk_face(FontStyle::Regular);
        return true;
    }
    return has_key(key.view(), false);
}

FaceResolution FontSet::resolve_with_generic(std::string_view family, FontStyle style, GenericFamily generic) const {
    const FamilyKey family_key(family);
    const std::string_view key = family_key.view();
    if (generic == GenericFamily::SansSerif && listed(kSerifFamilies, key)) generic = GenericFamily::Serif;

    if (const FontFace* f = exact_face(key, style)) return FaceResolution{std::nullopt, f, std::nullopt, std::nullopt, false};

    auto plain = [&](const FontFace* f, SubstitutionKind kind) {
        FaceResolution r;
        r.face = f;
        r.substitution = Substitution{std::string(family), style, f->family, f->style, kind, std::nullopt, std::nullopt};
        return r;
    };
    const OfficeFamily* record = office_families::office_family(key);
    auto with_metrics = [&](const FontFace* f, SubstitutionKind kind, std::optional<GenericFamily> payload) {
        FaceResolution r = plain(f, kind);
        r.substitution->generic = payload;
        const auto m = key_metrics(key, style);
        r.vertical = m.vertical;
        r.decoration = m.decoration;
        if (is_builtin(*f)) {
            if (record)
                for (const auto& c : record->carriers)
                    if (c.style == f->style && ascii_iequal(c.family, f->family_key)) r.office_carrier = true;
            if (key == "aptos" && f->family_key == "sarabun") r.office_carrier = true;
        }
        return r;
    };
    auto lookup = [&](std::string_view name, FontStyle s) -> const FontFace* {
        if (const FontFace* f = exact_face(FamilyKey(name).view(), s)) return f;
        return style_tolerant_face(name, s);
    };

    // Default families, for families the set does not hold in any style.
    if ((default_family || secondary_default_family) && !listed(kNoDefault, key) &&
        !has_key(key, key == kCjkKey)) {
        const FontFace* f = nullptr;
        if (default_family) f = exact_face(FamilyKey(*default_family).view(), style);
        if (!f && secondary_default_family)
            f = exact_face(FamilyKey(*secondary_default_family).view(), FontStyle::Regular);
        if (!f && default_family) f = style_tolerant_face(*default_family, style);
        if (f) return plain(f, SubstitutionKind::DefaultSubstitute);
    }

    for (const NamePair& p : kMetricSubstitutes) {
        if (p.key != key) continue;
        if (const FontFace* f = lookup(p.substitute, style))
            return with_metrics(f, SubstitutionKind::MetricCompatibleSubstitute, std::nullopt);
        break;
    }

    for (unsigned bits : {2u, 1u, 3u})
        if (const FontFace* f = exact_face(key, toggled(style, bits))) return plain(f, SubstitutionKind::StyleFallback);

    if (record) {
        generic = record->generic;
        const auto& carrier = record->carriers[static_cast<std::size_t>(style)];
        if (const FontFace* f = lookup(carrier.family, carrier.style))
            return with_metrics(f, SubstitutionKind::GenericFallback, generic);
    }

    for (const NamePair& p : kApproximate) {
        if (p.key != key) continue;
        if (const FontFace* f = lookup(p.substitute, style))
            return with_metrics(f, SubstitutionKind::GenericFallback, generic);
        break;
    }

    if (style == FontStyle::Regular || style == FontStyle::Bold) {
        for (const NamePair& p : kSegoe) {
            if (p.key != key) continue;
            const FamilyKey sub(p.substitute);
            const FontFace* f = exact_face(sub.view(), style);
            if (!f) f = exact_face(sub.view(), FontStyle::Regular);
            if (f) return with_metrics(f, SubstitutionKind::GenericFallback, generic);
            break;
        }
    }

    for (std::string_view name : fallback_list(generic))
        if (const FontFace* f = exact_face(FamilyKey(name).view(), style))
            return with_metrics(f, SubstitutionKind::GenericFallback, generic);
    for (std::string_view name : fallback_list(generic))
        if (const FontFace* f = style_tolerant_face(name, style))
            return with_metrics(f, SubstitutionKind::GenericFallback, generic);
    detail::fatal("a FontSet always holds the bundled faces, which cover every generic fallback family in every style");
}

FaceResolution FontSet::resolve_text(std::string_view family, std::string_view text, FontStyle style,
                                     GenericFamily generic) const {
    const FamilyKey family_key(family);
    const std::string_view key = family_key.view();
    if (generic == GenericFamily::SansSerif && listed(kSerifFamilies, key)) generic = GenericFamily::Serif;
    const FaceResolution primary = resolve_with_generic(family, style, generic);

    GenericFamily hint = generic;
    if (generic == GenericFamily::SansSerif && is_builtin(*primary.face) &&
        (primary.face->family == "Caladea" || primary.face->family == "Liberation Serif"))
        hint = GenericFamily::Serif;

    std::vector<char32_t> missing;
    {
        const reader::FontReader r = primary.face->metrics();
        detail::each_char(text, [&](char32_t c, std::size_t, std::size_t) {
            if (!visible(c)) return;
            if (auto g = r.glyph_index(c); g && *g != 0) return;
            missing.push_back(c);
        });
    }

    auto answer = [&](const FontFace* f, SubstitutionKind kind, std::optional<GenericFamily> g,
                      std::optional<Script> script) {
        FaceResolution r;
        r.face = f;
        r.substitution = Substitution{std::string(family), style, f->family, f->style, kind, g, script};
        r.decoration = primary.decoration;
        r.vertical = primary.vertical;
        const bool builtin_face =
            std::any_of(builtin_faces.begin(), builtin_faces.end(), [&](const FontFace& b) { return &b == f; });
        if (!r.vertical && kind == SubstitutionKind::ScriptFallback && primary.substitution &&
            primary.substitution->kind == SubstitutionKind::MetricCompatibleSubstitute && builtin_face &&
            script == Script::Arabic && key == "arial")
            r.vertical = VerticalMetrics{2048, 1854, -434, 67, 1854, 434, 1491, -431, 307, MetricsSource::Win};
        return r;
    };
    // First face of `list` whose key passes `keep` and that covers `chars`,
    // all faces of one style before the next style.
    auto search = [&](const std::vector<FontFace>& list, std::span<const char32_t> chars, auto&& keep,
                      std::span<const FontStyle> styles) -> const FontFace* {
        for (FontStyle s : styles)
            for (const FontFace& f : list)
                if (f.style == s && keep(f) && covers(f, chars)) return &f;
        return nullptr;
    };
    const auto order = nearest_order(style);
    auto any = [](const FontFace&) { return true; };

    // Hebrew under Times New Roman takes Libertinus Serif.
    if (key == "times new roman" && primary.substitution &&
        primary.substitution->kind == SubstitutionKind::MetricCompatibleSubstitute && is_builtin(*primary.face)) {
        std::vector<char32_t> hebrew;
        detail::each_char(text, [&](char32_t c, std::size_t, std::size_t) {
            if (visible(c) && script::of(c) == Script::Hebrew) hebrew.push_back(c);
        });
        if (!hebrew.empty()) {
            if (const FontFace* f = search(builtin_faces, hebrew,
                                           [](const FontFace& b) { return b.family_key == "libertinus serif"; }, order))
                return answer(f, SubstitutionKind::ScriptFallback, std::nullopt, Script::Hebrew);
        }
    }

    if (missing.empty()) return primary;

    std::optional<Script> script;
    for (char32_t c : missing)
        if ((script = script::of(c))) break;

    if (script) {
        const FontFace* f = search(supplied_faces, missing, any, order);
        if (!f) f = search(loaded_faces, missing, any, order);
        if (!f && *script == Script::Arabic && key == "traditional arabic")
            f = search(builtin_faces, missing, [](const FontFace& b) { return b.family_key == "lateef"; }, order);
        if (!f && *script == Script::Cjk) {
            for (FontStyle s : order) {
                if (s != FontStyle::Regular && s != FontStyle::Bold) continue;
                const FontFace& cjk = builtin::cjk_face(s);
                if (covers(cjk, missing)) {
                    f = &cjk;
                    break;
                }
            }
        }
        if (!f) {
            const std::string_view fallback = kScriptFamilies[static_cast<std::size_t>(*script)];
            f = search(builtin_faces, missing, [&](const FontFace& b) { return b.family_key == fallback; }, order);
        }
        if (!f) f = search(builtin_faces, missing, any, order);
        if (f) return answer(f, SubstitutionKind::ScriptFallback, std::nullopt, script);
        return primary;
    }

    std::vector<std::string_view> families;
    for (std::string_view n : fallback_list(hint)) families.push_back(n);
    for (std::string_view n : fallback_list(generic)) families.push_back(n);
    for (std::string_view n : families)
        if (const FontFace* f = exact_face(FamilyKey(n).view(), style); f && covers(*f, missing))
            return answer(f, SubstitutionKind::GenericFallback, generic, std::nullopt);
    for (std::string_view n : families)
        for (unsigned bits : {2u, 1u, 3u})
            if (const FontFace* f = exact_face(FamilyKey(n).view(), toggled(style, bits)); f && covers(*f, missing))
                return answer(f, SubstitutionKind::GenericFallback, generic, std::nullopt);
    if (std::any_of(missing.begin(), missing.end(), private_use)) return primary;
    for (const auto* list : {&supplied_faces, &loaded_faces, &builtin_faces})
        if (const FontFace* f = search(*list, missing, any, order))
            return answer(f, SubstitutionKind::GenericFallback, generic, std::nullopt);
    return primary;
}

PostscriptCandidates::PostscriptCandidates(const FontSet& set, std::string_view name) : set_(&set) {
    const std::string_view trimmed = base::utf8::trim_white_space(name);
    if (ascii_iequal(trimmed, "NotoSerifCJKjp-Regular")) cjk_ = FontStyle::Regular;
    if (ascii_iequal(trimmed, "NotoSerifCJKjp-Bold")) cjk_ = FontStyle::Bold;
    hint_ = set.supplied_faces.size() + set.loaded_faces.size() + set.builtin_faces.size() +
            builtin::builtin_math_faces().size();
    const supplied::SuppliedMathFaces& slots = supplied::supplied_math_slots();
    for (std::size_t i = 0; i < slots.size(); ++i)
        if (slots.face(i)) ++hint_;
}

const FontFace* PostscriptCandidates::next() {
    for (;;) {
        switch (source_) {
            case 0:
            case 1:
            case 2: {
                const std::vector<FontFace>& list =
                    source_ == 0 ? set_->supplied_faces : source_ == 1 ? set_->loaded_faces : set_->builtin_faces;
                if (pos_ < list.size()) return &list[pos_++];
                break;
            }
            case 3: {
                const auto& math = builtin::builtin_math_faces();
                if (pos_ < math.size()) return &math[pos_++];
                break;
            }
            case 4: {
                const supplied::SuppliedMathFaces& slots = supplied::supplied_math_slots();
                while (pos_ < slots.size())
                    if (const FontFace* f = slots.face(pos_++)) return f;
                break;
            }
            case 5:
                if (cjk_ && pos_ == 0) {
                    ++pos_;
                    return &builtin::cjk_face(*cjk_);
                }
                break;
            default: return nullptr;
        }
        ++source_;
        pos_ = 0;
    }
}

PostscriptCandidates FontSet::postscript_name_candidates(std::string_view name) const {
    return PostscriptCandidates(*this, name);
}

std::optional<double> FontSet::requested_fixed_advance(std::string_view family, std::string_view text) const {
    const OfficeFamily* record = office_families::office_family(FamilyKey(family).view());
    if (!record || !record->fixed_advance || text.empty()) return std::nullopt;
    const std::uint16_t fixed = *record->fixed_advance;
    bool ok = true;
    detail::each_char(text, [&](char32_t c, std::size_t, std::size_t) {
        if (!ok) return;
        const auto* range = office_families::find_range(record->advance_ranges, c);
        if (!range) {
            ok = false;
            return;
        }
        for (std::uint16_t a : range->advances)
            if (a != fixed) ok = false;
    });
    if (!ok) return std::nullopt;
    return static_cast<double>(fixed) / record->advance_units;
}

namespace {

std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

// Sized from fstat, read in place; a file that grows meanwhile is read on.
std::expected<void, std::error_code> read_whole_file(const std::filesystem::path& path, base::Bytes& bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(last_error());
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const auto err = last_error();
        ::close(fd);
        return std::unexpected(err);
    }
    bytes.resize(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0);
    std::size_t filled = 0;
    std::array<std::uint8_t, 4096> spill;
    for (;;) {
        // Once the buffer is full, a small read tells the end from a grown file.
        const bool full = filled == bytes.size();
        const ssize_t n = full ? ::read(fd, spill.data(), spill.size())
                               : ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (n < 0) {
            if (errno == EINTR) continue;
            const auto err = last_error();
            ::close(fd);
            return std::unexpected(err);
        }
        if (n == 0) break;
        if (full) bytes.insert(bytes.end(), spill.data(), spill.data() + n);
        filled += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bytes.resize(filled);
    return {};
}

}  // namespace

void FontSet::load_font_file(std::filesystem::path path, FontLoadReport& report) {
    base::Bytes bytes;
    if (auto read = read_whole_file(path, bytes); !read) {
        report.skipped.push_back({std::move(path), std::nullopt, read.error()});
        return;
    }
    const base::SharedBytes shared = base::share(std::move(bytes));
    const base::ByteView view(*shared);
    std::uint32_t count = 1;
    if (view.size() >= 12 && view[0] == 't' && view[1] == 't' && view[2] == 'c' && view[3] == 'f') {
        count = (std::uint32_t{view[8]} << 24) | (std::uint32_t{view[9]} << 16) | (std::uint32_t{view[10]} << 8) |
                std::uint32_t{view[11]};
        if (count == 0) count = 1;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        auto key = face::read_face_key(view, i);
        if (!key) {
            report.skipped.push_back({path, i, std::move(key.error())});
            continue;
        }
        loaded_faces.push_back(FontFace::from_file(std::move(key->first), key->second, path.string(), shared, i));
        ++report.loaded;
    }
}

namespace {

bool font_extension(const std::filesystem::path& p) {
    const std::string name = p.filename().string();
    if (name == "..") return false;
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    const std::string_view ext = std::string_view(name).substr(dot + 1);
    if (ext.size() != 3) return false;
    const char a = ascii_lower(ext[0]), b = ascii_lower(ext[1]), c = ascii_lower(ext[2]);
    return (a == 't' || a == 'o') && b == 't' && (c == 'f' || c == 'c');
}

}  // namespace

std::expected<void, std::error_code> collect_font_files(const std::filesystem::path& directory,
                                                        std::vector<std::filesystem::path>& files,
                                                        FontLoadReport& report) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::directory_iterator it(directory, ec);
    if (ec) return std::unexpected(ec);
    std::vector<fs::path> entries;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return std::unexpected(ec);
        entries.push_back(directory / it->path().filename());
    }
    if (ec) return std::unexpected(ec);
    std::sort(entries.begin(), entries.end());
    for (fs::path& p : entries) {
        const fs::file_status st = fs::symlink_status(p, ec);
        if (ec) {
            report.skipped.push_back({std::move(p), std::nullopt, ec});
            ec.clear();
            continue;
        }
        if (st.type() == fs::file_type::directory) {
            if (auto sub = collect_font_files(p, files, report); !sub)
                report.skipped.push_back({std::move(p), std::nullopt, sub.error()});
            continue;
        }
        if (font_extension(p)) files.push_back(std::move(p));
    }
    return {};
}

}  // namespace pelkrender_fonts::set
