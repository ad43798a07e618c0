#include "pelkxl_writer/model/format/cell_styles.hpp"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "pelkxl_writer/model/format/number_formats.hpp"

namespace pelkxl_writer::model::format::cell_styles {

namespace {

// Field-by-field hashing in declaration order; an optional adds its presence
// before its value, so absent and empty texts hash apart as they compare apart.
class Hasher {
public:
    void add(std::uint64_t v) {
        h_ ^= v + 0x9E3779B97F4A7C15ull + (h_ << 6) + (h_ >> 2);
        h_ *= 0xFF51AFD7ED558CCDull;
    }
    void add(bool v) { add(std::uint64_t{v ? 1u : 2u}); }
    void add(std::uint8_t v) { add(std::uint64_t{v}); }
    void add(std::uint32_t v) { add(std::uint64_t{v}); }
    void add(std::int32_t v) { add(static_cast<std::uint64_t>(static_cast<std::uint32_t>(v))); }
    void add(const std::string& v) {
        add(std::uint64_t{v.size()});
        add(std::uint64_t{std::hash<std::string_view>{}(v)});
    }
    template <class T>
    void add(const std::optional<T>& v) {
        add(std::uint64_t{v ? 3u : 4u});
        if (v) add(*v);
    }
    template <class T>
    void add(const std::vector<T>& v) {
        add(std::uint64_t{v.size()});
        for (const auto& e : v) add(e);
    }
    void add(const ColorRef& c) {
        add(c.rgb);
        add(c.theme);
        add(c.indexed);
        add(c.automatic);
        add(c.tint);
    }
    void add(const FontSpec& f) {
        add(f.bold);
        add(f.italic);
        add(f.underline);
        add(f.strike);
        add(f.outline);
        add(f.shadow);
        add(f.condense);
        add(f.extend);
        add(f.name);
        add(f.size);
        add(f.color);
        add(f.family);
        add(f.charset);
        add(f.scheme);
        add(f.vert_align);
    }
    void add(const fills::GradientStopSpec& s) {
        add(s.position);
        add(s.color);
    }
    void add(const fills::GradientFillSpec& g) {
        add(g.type);
        add(g.degree);
        add(g.left);
        add(g.right);
        add(g.top);
        add(g.bottom);
        add(g.stops);
    }
    void add(const FillSpec& f) {
        add(f.pattern_type);
        add(f.fg_color);
        add(f.bg_color);
        add(f.gradient);
    }
    void add(const borders::BorderSide& s) {
        add(s.style);
        add(s.color);
    }
    void add(const BorderSpec& b) {
        add(b.start);
        add(b.end);
        add(b.left);
        add(b.right);
        add(b.top);
        add(b.bottom);
        add(b.diagonal);
        add(b.vertical);
        add(b.horizontal);
        add(b.diagonal_up);
        add(b.diagonal_down);
        add(b.outline);
    }
    void add(const AlignmentSpec& a) {
        add(a.horizontal);
        add(a.vertical);
        add(a.indent);
        add(a.relative_indent);
        add(a.text_rotation);
        add(a.wrap_text);
        add(a.justify_last_line);
        add(a.shrink_to_fit);
        add(a.reading_order);
    }
    void add(const ProtectionSpec& p) {
        add(p.locked);
        add(p.hidden);
    }
    void add(const XfFlags& f) {
        add(f.quote_prefix);
        add(f.pivot_button);
        add(f.apply_number_format);
        add(f.apply_font);
        add(f.apply_fill);
        add(f.apply_border);
        add(f.apply_alignment);
        add(f.apply_protection);
    }
    void add(const XfRecord& x) {
        add(x.font_id);
        add(x.fill_id);
        add(x.border_id);
        add(x.num_fmt_id);
        add(x.xf_id);
        add(x.alignment);
        add(x.protection);
        add(x.apply_font);
        add(x.apply_fill);
        add(x.apply_border);
        add(x.apply_number_format);
        add(x.apply_alignment);
        add(x.apply_protection);
        add(x.flags);
    }
    void add(const DxfRecord& d) {
        add(d.font);
        add(d.fill);
        add(d.border);
        add(d.alignment);
        add(d.number_format);
        add(d.protection);
    }
    std::size_t value() const {
        std::uint64_t h = h_;
        h ^= h >> 33;
        h *= 0xC4CEB9FE1A85EC53ull;
        h ^= h >> 33;
        return static_cast<std::size_t>(h);
    }

private:
    std::uint64_t h_ = 0;
};

template <class T>
std::size_t hash_of(const T& v) {
    Hasher h;
    h.add(v);
    return h.value();
}

template <class T>
std::uint32_t intern(std::vector<T>& list, detail::InternTable& table, const T& record) {
    const std::uint64_t h = hash_value(record);
    if (auto i = table.find(h, [&](std::uint32_t index) { return list[index] == record; })) return *i;
    const auto index = static_cast<std::uint32_t>(list.size());
    list.push_back(record);
    table.insert(h, index);
    return index;
}

// The alignment words of the styles part; a key codes each by its place + 1.
constexpr std::string_view kAlignmentWords[] = {"general", "left",        "center",           "right",
                                                "fill",    "justify",     "centerContinuous", "distributed",
                                                "top",     "bottom"};
constexpr std::uint8_t kOtherWord = 0xFF;

std::uint8_t word_code(const std::optional<std::string>& text) {
    if (!text) return 0;
    const std::string_view t = *text;
    for (std::size_t i = 0; i < std::size(kAlignmentWords); ++i) {
        if (t == kAlignmentWords[i]) return static_cast<std::uint8_t>(i + 1);
    }
    return kOtherWord;
}

// A cell format's index found through the packed keys: a hit reads the one
// line of the stored key, not the stored record.
template <class R>
std::uint32_t intern_xf_record(std::vector<XfRecord>& list, std::vector<detail::XfKey>& keys,
                               detail::InternTable& table, R&& xf) {
    const std::uint64_t h = hash_value(xf);
    const detail::XfKey key = detail::xf_key(xf);
    const auto same = [&](std::uint32_t index) {
        const detail::XfKey& stored = keys[index];
        if (key.exact & stored.exact) return std::memcmp(&stored, &key, sizeof key) == 0;
        return list[index] == xf;
    };
    if (auto i = table.find(h, same)) return *i;
    const auto index = static_cast<std::uint32_t>(list.size());
    list.push_back(std::forward<R>(xf));
    keys.push_back(key);
    table.insert(h, index);
    return index;
}

bool is_empty(const FormatSpec& f) {
    return !f.font && !f.fill && !f.border && !f.number_format && !f.alignment && !f.protection &&
           f.flags == XfFlags{};
}

}  // namespace

void detail::InternTable::insert(std::uint64_t hash, std::uint32_t index) {
    if ((count_ + 1) * 2 > slots_.size()) {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(std::max<std::size_t>(16, old.size() * 2), Slot{});
        count_ = 0;
        for (const Slot& s : old)
            if (s.index != 0) insert(s.hash, s.index - 1);
    }
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = hash & mask;
    while (slots_[i].index != 0) i = (i + 1) & mask;
    slots_[i] = Slot{static_cast<std::uint32_t>(hash), index + 1};
    ++count_;
}

detail::XfKey detail::xf_key(const XfRecord& xf) {
    XfKey k;
    k.ids[0] = xf.font_id;
    k.ids[1] = xf.fill_id;
    k.ids[2] = xf.border_id;
    k.ids[3] = xf.num_fmt_id;
    k.ids[4] = xf.xf_id;
    std::uint32_t bits = 0;
    unsigned at = 0;
    const auto put = [&](bool v) { bits |= std::uint32_t{v} << at++; };
    const auto put_flag = [&](const std::optional<bool>& v) {
        bits |= std::uint32_t{v ? (*v ? 3u : 1u) : 0u} << at;
        at += 2;
    };
    bool exact = true;
    put(xf.alignment.has_value());
    if (const auto& a = xf.alignment) {
        put(a->wrap_text);
        put(a->justify_last_line);
        put(a->shrink_to_fit);
        exact = a->indent <= 0xFF && a->relative_indent >= -128 && a->relative_indent <= 127 &&
                a->text_rotation <= 0xFF;
        k.indent = static_cast<std::uint8_t>(a->indent);
        k.relative_indent = static_cast<std::uint8_t>(a->relative_indent);
        k.text_rotation = static_cast<std::uint8_t>(a->text_rotation);
        k.reading_order = a->reading_order;
        k.horizontal = word_code(a->horizontal);
        k.vertical = word_code(a->vertical);
        exact = exact && k.horizontal != kOtherWord && k.vertical != kOtherWord;
    } else {
        at += 3;
    }
    put(xf.protection.has_value());
    put(xf.protection && xf.protection->locked);
    put(xf.protection && xf.protection->hidden);
    put(xf.apply_font);
    put(xf.apply_fill);
    put(xf.apply_border);
    put(xf.apply_number_format);
    put(xf.apply_alignment);
    put(xf.apply_protection);
    put_flag(xf.flags.quote_prefix);
    put_flag(xf.flags.pivot_button);
    put_flag(xf.flags.apply_number_format);
    put_flag(xf.flags.apply_font);
    put_flag(xf.flags.apply_fill);
    put_flag(xf.flags.apply_border);
    put_flag(xf.flags.apply_alignment);
    put_flag(xf.flags.apply_protection);
    k.bits = bits;
    k.exact = exact ? 1 : 0;
    return k;
}

std::size_t hash_value(const FontSpec& v) { return hash_of(v); }
std::size_t hash_value(const FillSpec& v) { return hash_of(v); }
std::size_t hash_value(const BorderSpec& v) { return hash_of(v); }
std::size_t hash_value(const XfRecord& v) { return hash_of(v); }
std::size_t hash_value(const DxfRecord& v) { return hash_of(v); }

StylesBuilder::StylesBuilder() {
    intern_font(FontSpec{.name = "Calibri", .size = 11});
    intern_fill(FillSpec{.pattern_type = "none"});
    intern_fill(FillSpec{.pattern_type = "gray125"});
    intern_border(BorderSpec{});
    intern_xf(XfRecord{});
}

std::uint32_t StylesBuilder::intern_font(const FontSpec& font) { return intern(fonts_, font_map_, font); }
std::uint32_t StylesBuilder::intern_fill(const FillSpec& fill) { return intern(fills_, fill_map_, fill); }
std::uint32_t StylesBuilder::intern_border(const BorderSpec& border) {
    return intern(borders_, border_map_, border);
}
std::uint32_t StylesBuilder::intern_dxf(const DxfRecord& dxf) { return intern(dxfs_, dxf_map_, dxf); }

std::uint32_t StylesBuilder::intern_xf(const XfRecord& xf) {
    return intern_xf_record(cell_xfs_, xf_keys_, xf_map_, xf);
}

std::uint32_t StylesBuilder::intern_xf(XfRecord&& xf) {
    return intern_xf_record(cell_xfs_, xf_keys_, xf_map_, std::move(xf));
}

std::uint32_t StylesBuilder::intern_num_fmt(std::string_view code) {
    if (auto id = number_formats::builtin_num_fmt_id(code)) return *id;
    if (auto it = num_fmt_map_.find(code); it != num_fmt_map_.end()) return it->second;
    const std::uint32_t id = next_num_fmt_id_++;
    num_fmts_.push_back(CustomNumFmt{id, std::string(code)});
    num_fmt_map_.emplace(std::string(code), id);
    return id;
}

XfRecord StylesBuilder::xf_from_format(const FormatSpec& format, std::uint32_t xf_id) {
    XfRecord xf;
    if (format.font) xf.font_id = intern_font(*format.font);
    if (format.fill) xf.fill_id = intern_fill(*format.fill);
    if (format.border) xf.border_id = intern_border(*format.border);
    if (format.number_format) xf.num_fmt_id = intern_num_fmt(*format.number_format);
    xf.alignment = format.alignment;
    xf.protection = format.protection;
    xf.flags = format.flags;
    xf.xf_id = xf_id;
    const XfFlags& f = format.flags;
    xf.apply_font = f.apply_font.value_or(format.font.has_value());
    xf.apply_fill = f.apply_fill.value_or(format.fill.has_value());
    xf.apply_border = f.apply_border.value_or(format.border.has_value());
    xf.apply_number_format = f.apply_number_format.value_or(format.number_format.has_value());
    xf.apply_alignment = f.apply_alignment.value_or(format.alignment.has_value());
    xf.apply_protection = f.apply_protection.value_or(format.protection.has_value());
    return xf;
}

std::uint32_t StylesBuilder::intern_format_with_xf_id(const FormatSpec& format, std::uint32_t xf_id) {
    if (xf_id == 0 && is_empty(format)) return 0;
    return intern_xf(xf_from_format(format, xf_id));
}

std::uint32_t StylesBuilder::intern_format_patch(std::optional<std::uint32_t> base, const FormatSpec& patch) {
    XfRecord xf = base && *base < cell_xfs_.size() ? cell_xfs_[*base] : XfRecord{};
    if (patch.font) {
        xf.font_id = intern_font(*patch.font);
        xf.flags.apply_font.reset();
        xf.apply_font = true;
    }
    if (patch.fill) {
        xf.fill_id = intern_fill(*patch.fill);
        xf.flags.apply_fill.reset();
        xf.apply_fill = true;
    }
    if (patch.border) {
        xf.border_id = intern_border(*patch.border);
        xf.flags.apply_border.reset();
        xf.apply_border = true;
    }
    if (patch.number_format) {
        xf.num_fmt_id = intern_num_fmt(*patch.number_format);
        xf.flags.apply_number_format.reset();
        xf.apply_number_format = true;
    }
    if (patch.alignment) {
        xf.alignment = patch.alignment;
        xf.flags.apply_alignment.reset();
        xf.apply_alignment = true;
    }
    if (patch.protection) {
        xf.protection = patch.protection;
        xf.flags.apply_protection.reset();
        xf.apply_protection = true;
    }
    const auto explicit_flag = [](const std::optional<bool>& given, std::optional<bool>& flag, bool& effective) {
        if (!given) return;
        flag = *given;
        effective = *given;
    };
    const XfFlags& f = patch.flags;
    explicit_flag(f.apply_font, xf.flags.apply_font, xf.apply_font);
    explicit_flag(f.apply_fill, xf.flags.apply_fill, xf.apply_fill);
    explicit_flag(f.apply_border, xf.flags.apply_border, xf.apply_border);
    explicit_flag(f.apply_number_format, xf.flags.apply_number_format, xf.apply_number_format);
    explicit_flag(f.apply_alignment, xf.flags.apply_alignment, xf.apply_alignment);
    explicit_flag(f.apply_protection, xf.flags.apply_protection, xf.apply_protection);
    if (f.quote_prefix) xf.flags.quote_prefix = f.quote_prefix;
    if (f.pivot_button) xf.flags.pivot_button = f.pivot_button;
    return intern_xf(std::move(xf));
}

}  // namespace pelkxl_writer::model::format::cell_styles
