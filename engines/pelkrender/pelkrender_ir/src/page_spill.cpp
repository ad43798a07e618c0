// Spill declarations of the IR types, the operation list, and the page record.
#include "pelkrender_ir/backend/page_spill.hpp"

#include <cstring>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "page_spill_detail.hpp"
#include "pelkrender_ir/annotation.hpp"
#include "pelkrender_ir/color.hpp"
#include "pelkrender_ir/document.hpp"
#include "pelkrender_ir/geometry.hpp"
#include "pelkrender_ir/op.hpp"
#include "pelkrender_ir/paint.hpp"
#include "pelkrender_ir/path.hpp"
#include "pelkrender_ir/text.hpp"

namespace pelkrender_ir::backend::page_spill::detail {

namespace an = annotation;
namespace co = color;
namespace ge = geometry;
namespace pa = paint;
namespace pt = path;
namespace tx = text;

// One declaration per record: its name in messages and its fields in
// declaration (spill) order. Optional fields are those held in std::optional
// or Box.
#define PELK_RECORD(Type, Name, ...)                                   \
    template <>                                                        \
    struct RecordDesc<Type> {                                          \
        using T = Type;                                                \
        static constexpr std::string_view name = Name;                 \
        static constexpr auto fields = std::make_tuple(__VA_ARGS__);   \
    }
#define F(member) field(#member, &T::member)

PELK_RECORD(ge::Point, "Point", F(x), F(y));
PELK_RECORD(ge::Vector, "Vector", F(x), F(y));
PELK_RECORD(ge::Size, "Size", F(width), F(height));
PELK_RECORD(ge::Rect, "Rect", F(x), F(y), F(width), F(height));
PELK_RECORD(ge::Affine, "Affine", F(a), F(b), F(c), F(d), F(e), F(f));
PELK_RECORD(pt::QuadTo, "variant PathSegment::QuadTo", F(ctrl), F(to));
PELK_RECORD(pt::CubicTo, "variant PathSegment::CubicTo", F(ctrl1), F(ctrl2), F(to));
PELK_RECORD(pa::Dash, "Dash", F(array), F(phase));
PELK_RECORD(pa::StrokeStyle, "StrokeStyle", F(width), F(cap), F(join), F(miter_limit), F(dash));
PELK_RECORD(pa::Rgba, "Rgba", F(r), F(g), F(b), F(a));
PELK_RECORD(pa::Color, "Color", F(space), F(components), F(fallback));
PELK_RECORD(pa::GradientStop, "GradientStop", F(offset), F(color), F(components));
PELK_RECORD(pa::LinearGradient, "LinearGradient", F(start), F(end), F(stops), F(extend), F(interpolation_space));
PELK_RECORD(pa::RadialGradient, "RadialGradient", F(start_center), F(start_radius), F(end_center), F(end_radius),
            F(stops), F(extend), F(interpolation_space));
PELK_RECORD(pa::ImagePaint, "ImagePaint", F(image), F(rect), F(extend));
PELK_RECORD(co::SampledFunction, "SampledFunction", F(size), F(outputs), F(samples));
PELK_RECORD(tx::ShapedGlyphs, "ShapedGlyphs", F(glyph_ids), F(advances), F(offsets), F(clusters));
PELK_RECORD(tx::TextStroke, "TextStroke", F(paint), F(style));
PELK_RECORD(tx::GlyphRun, "GlyphRun", F(font), F(size), F(origin), F(writing_mode), F(text), F(shaping), F(mode),
            F(fill), F(stroke));
PELK_RECORD(an::Quad, "Quad", F(top_left), F(top_right), F(bottom_left), F(bottom_right));
PELK_RECORD(an::PageTarget, "PageTarget", F(index), F(point));
PELK_RECORD(an::LinkAnnotation, "LinkAnnotation", F(rect), F(target), F(alt_text));
PELK_RECORD(an::MarkupInfo, "MarkupInfo", F(id), F(author), F(date), F(contents), F(color), F(reply_to));
PELK_RECORD(an::Popup, "Popup", F(rect), F(open));
PELK_RECORD(an::TextAnnotation, "TextAnnotation", F(markup), F(rect), F(icon), F(popup));
PELK_RECORD(an::FreeTextAnnotation, "FreeTextAnnotation", F(markup), F(rect), F(runs), F(background),
            F(border_width));
PELK_RECORD(an::TextMarkupAnnotation, "TextMarkupAnnotation", F(markup), F(quads));
PELK_RECORD(an::role::Heading, "variant StructureRole::Heading", F(level));
PELK_RECORD(an::StructureTag, "StructureTag", F(role), F(alt_text), F(lang));
PELK_RECORD(op::Fill, "Fill", F(path), F(fill_rule), F(paint));
PELK_RECORD(op::Stroke, "Stroke", F(path), F(style), F(paint));
PELK_RECORD(op::ImageOp, "ImageOp", F(image), F(rect));
PELK_RECORD(op::PathClip, "variant Clip::Path", F(path), F(fill_rule));
PELK_RECORD(op::TextClip, "variant Clip::Text", F(runs));
PELK_RECORD(op::MaskBackdrop, "MaskBackdrop", F(color), F(components));
PELK_RECORD(op::SoftMask, "SoftMask", F(kind), F(group), F(backdrop), F(transfer));
PELK_RECORD(op::Group, "Group", F(transform), F(clip), F(opacity), F(blend_mode), F(isolated), F(knockout),
            F(soft_mask), F(blend_space), F(structure), F(ops));
PELK_RECORD(document::Page, "Page", F(size), F(label), F(ops), F(annotations));

#undef F
#undef PELK_RECORD

// Variants that differ from the default (empty struct: unit; other: newtype
// carrying the alternative itself).
template <>
struct Alt<pt::MoveTo> : MemberAlt<pt::MoveTo, ge::Point, &pt::MoveTo::to> {};
template <>
struct Alt<pt::LineTo> : MemberAlt<pt::LineTo, ge::Point, &pt::LineTo::to> {};
template <>
struct Alt<pt::QuadTo> : StructAlt {};
template <>
struct Alt<pt::CubicTo> : StructAlt {};
template <>
struct Alt<co::IccBased> : MemberAlt<co::IccBased, co::IccProfileId, &co::IccBased::id> {};
template <>
struct Alt<co::Resource> : MemberAlt<co::Resource, co::ColorSpaceId, &co::Resource::id> {};
template <>
struct Alt<an::UriTarget> : MemberAlt<an::UriTarget, std::string, &an::UriTarget::uri> {};
template <>
struct Alt<an::Highlight> : BaseAlt<an::Highlight, an::TextMarkupAnnotation> {};
template <>
struct Alt<an::Underline> : BaseAlt<an::Underline, an::TextMarkupAnnotation> {};
template <>
struct Alt<an::StrikeOut> : BaseAlt<an::StrikeOut, an::TextMarkupAnnotation> {};
template <>
struct Alt<an::role::Heading> : StructAlt {};
template <>
struct Alt<op::PathClip> : StructAlt {};
template <>
struct Alt<op::TextClip> : StructAlt {};

// A path is the bare array of its segments.
template <>
struct Codec<pt::Path> {
    static Status write(SpillSerializer& s, const pt::Path& p) {
        return Codec<std::vector<pt::PathSegment>>::write(s, p.segments);
    }
    static Status read(SpillDeserializer& d, pt::Path& p) {
        return Codec<std::vector<pt::PathSegment>>::read(d, p.segments);
    }
};

// Clip holds its variant in `value`.
template <>
struct Codec<op::Clip> {
    using V = decltype(op::Clip::value);
    static Status write(SpillSerializer& s, const op::Clip& c) { return Codec<V>::write(s, c.value); }
    static Status read(SpillDeserializer& d, op::Clip& c) { return Codec<V>::read(d, c.value); }
};

// StrokeWidth: a bare number (user space) or the string "hairline".
template <>
struct Codec<pa::StrokeWidth> {
    static constexpr std::string_view kExpected = "a user-space stroke width number or \"hairline\"";
    static Status write(SpillSerializer& s, const pa::StrokeWidth& w) {
        if (const auto* u = std::get_if<pa::UserSpace>(&w)) return s.serialize_f64(u->width);
        s.serialize_str(pa::kHairlineName);
        return {};
    }
    static Status read(SpillDeserializer& d, pa::StrokeWidth& out) {
        auto tag = d.peek();
        if (!tag) return fail(std::move(tag.error()));
        if (*tag >= kTagUnsigned && *tag <= kTagF64) {
            double w = 0;
            PELK_TRY(Codec<double>::read(d, w));
            out = pa::UserSpace{w};
            return {};
        }
        if (*tag == kTagString) {
            (void)d.byte();
            auto s = d.str_slice();
            if (!s) return fail(std::move(s.error()));
            if (*s == pa::kHairlineName) {
                out = pa::Hairline{};
                return {};
            }
            return fail(record_error(fmt::format("invalid value: {}, expected {}", found_string(*s), kExpected)));
        }
        (void)d.byte();
        return refuse(d, *tag, kExpected);
    }
};

// Operations: {kind: payload}; unknown kinds keep their payload as a tree.
template <>
struct Codec<op::Op> {
    static constexpr std::string_view kExpected = "an op object with exactly one key";

    static Status write(SpillSerializer& s, const op::Op& o) {
        PELK_TRY(s.serialize_newtype_variant(op::kind_name(o)));
        PELK_TRY(std::visit(
            [&]<typename A>(const A& payload) -> Status {
                if constexpr (std::is_same_v<A, op::UnknownOp>) {
                    return write_json(s, payload.payload());
                } else {
                    return Codec<A>::write(s, payload);
                }
            },
            o));
        s.end_variant();
        return {};
    }

    // One function per kind keeps the frame on the nested-group path small.
    template <std::size_t I>
    [[gnu::noinline]] static Status read_kind(SpillDeserializer& d, op::Op& out) {
        using A = std::variant_alternative_t<I, op::Op>;
        return Codec<A>::read(d, out.emplace<I>());
    }
    [[gnu::noinline]] static Status read_unknown(SpillDeserializer& d, op::Op& out, std::string_view kind) {
        op::UnknownOp& u = out.emplace<op::UnknownOp>();
        u.kind.assign(kind);
        return read_json(d, u.payload());
    }
    static constexpr std::array<Status (*)(SpillDeserializer&, op::Op&), 5> kReaders{
        &read_kind<0>, &read_kind<1>, &read_kind<2>, &read_kind<3>, &read_kind<4>};

    static Status read(SpillDeserializer& d, op::Op& out) {
        auto tag = d.byte();
        if (!tag) return fail(std::move(tag.error()));
        if (*tag != kTagObject) return refuse(d, *tag, kExpected);
        PELK_TRY(d.open());
        auto n = d.varint();
        if (!n) return fail(std::move(n.error()));
        SeenKeys seen(static_cast<std::size_t>(std::min<std::uint64_t>(*n, d.remaining())));
        if (*n == 0) return invalid_length(0, kExpected);
        auto key = d.str_slice();
        if (!key) return fail(std::move(key.error()));
        seen.insert(*key);
        const auto kind = base::wire::index_of<op::Op>(*key);
        Status st = kind ? kReaders[*kind](d, out) : read_unknown(d, out, *key);
        if (!st) return st;
        if (*n > 1) {
            auto second = d.str_slice();
            if (!second) return fail(std::move(second.error()));
            if (!seen.insert(*second)) return fail(data_error("page spill: duplicate object key"));
            return invalid_length(2, kExpected);
        }
        d.close();
        return {};
    }
};

}  // namespace pelkrender_ir::backend::page_spill::detail

namespace pelkrender_ir::backend::page_spill {

namespace {

std::uint64_t read_le64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    return v;
}

}  // namespace

template <typename T>
Status write_value(SpillSerializer& ser, const T& value) {
    return detail::Codec<T>::write(ser, value);
}

template <typename T>
std::expected<T, SpillError> read_value(SpillDeserializer& de) {
    T value{};
    if (auto st = detail::Codec<T>::read(de, value); !st) return std::unexpected(std::move(st.error()));
    return value;
}

#define PELK_SPILL_ENTRY(Type)                                              \
    template Status write_value<Type>(SpillSerializer&, const Type&);       \
    template std::expected<Type, SpillError> read_value<Type>(SpillDeserializer&);

PELK_SPILL_ENTRY(document::Page)
PELK_SPILL_ENTRY(geometry::Point)
PELK_SPILL_ENTRY(geometry::Vector)
PELK_SPILL_ENTRY(geometry::Size)
PELK_SPILL_ENTRY(geometry::Rect)
PELK_SPILL_ENTRY(geometry::Affine)
PELK_SPILL_ENTRY(path::Path)
PELK_SPILL_ENTRY(path::PathSegment)
PELK_SPILL_ENTRY(path::FillRule)
PELK_SPILL_ENTRY(paint::Dash)
PELK_SPILL_ENTRY(paint::StrokeStyle)
PELK_SPILL_ENTRY(paint::StrokeWidth)
PELK_SPILL_ENTRY(paint::LineCap)
PELK_SPILL_ENTRY(paint::LineJoin)
PELK_SPILL_ENTRY(paint::Rgba)
PELK_SPILL_ENTRY(paint::Color)
PELK_SPILL_ENTRY(paint::GradientStop)
PELK_SPILL_ENTRY(paint::LinearGradient)
PELK_SPILL_ENTRY(paint::RadialGradient)
PELK_SPILL_ENTRY(paint::ImagePaint)
PELK_SPILL_ENTRY(paint::Paint)
PELK_SPILL_ENTRY(paint::Extend)
PELK_SPILL_ENTRY(color::ColorSpace)
PELK_SPILL_ENTRY(color::SampledFunction)
PELK_SPILL_ENTRY(text::GlyphRun)
PELK_SPILL_ENTRY(text::TextStroke)
PELK_SPILL_ENTRY(text::ShapedGlyphs)
PELK_SPILL_ENTRY(text::Shaping)
PELK_SPILL_ENTRY(text::WritingMode)
PELK_SPILL_ENTRY(text::TextRenderMode)
PELK_SPILL_ENTRY(op::Op)
PELK_SPILL_ENTRY(op::Fill)
PELK_SPILL_ENTRY(op::Stroke)
PELK_SPILL_ENTRY(op::ImageOp)
PELK_SPILL_ENTRY(op::Group)
PELK_SPILL_ENTRY(op::Clip)
PELK_SPILL_ENTRY(op::SoftMask)
PELK_SPILL_ENTRY(op::MaskBackdrop)
PELK_SPILL_ENTRY(op::BlendMode)
PELK_SPILL_ENTRY(op::SoftMaskKind)
PELK_SPILL_ENTRY(annotation::Annotation)
PELK_SPILL_ENTRY(annotation::LinkAnnotation)
PELK_SPILL_ENTRY(annotation::LinkTarget)
PELK_SPILL_ENTRY(annotation::PageTarget)
PELK_SPILL_ENTRY(annotation::MarkupInfo)
PELK_SPILL_ENTRY(annotation::TextAnnotation)
PELK_SPILL_ENTRY(annotation::TextIcon)
PELK_SPILL_ENTRY(annotation::Popup)
PELK_SPILL_ENTRY(annotation::FreeTextAnnotation)
PELK_SPILL_ENTRY(annotation::TextMarkupAnnotation)
PELK_SPILL_ENTRY(annotation::Quad)
PELK_SPILL_ENTRY(annotation::StructureTag)
PELK_SPILL_ENTRY(annotation::StructureRole)

#undef PELK_SPILL_ENTRY

std::expected<base::Bytes, SpillError> encode_page_value(const document::Page& page) {
    base::Bytes out;
    SpillSerializer ser(out);
    if (auto st = write_value(ser, page); !st) return std::unexpected(std::move(st.error()));
    return out;
}

std::expected<document::Page, SpillError> decode_page_value(base::ByteView value) {
    SpillDeserializer de(value);
    auto page = read_value<document::Page>(de);
    if (!page) {
        // A fault of the wire form itself wins over the record fault.
        SpillDeserializer walk(value);
        if (auto st = WireValidator::skip_value(walk, 0); !st) return std::unexpected(std::move(st.error()));
        if (walk.remaining() > 0) {
            return std::unexpected(detail::data_error(
                fmt::format("page spill: {} trailing bytes after the page value", walk.remaining())));
        }
        return page;
    }
    if (de.remaining() > 0) {
        return std::unexpected(
            detail::data_error(fmt::format("page spill: {} trailing bytes after the page value", de.remaining())));
    }
    return page;
}

std::expected<base::Bytes, SpillError> encode_page_record(const document::Page& page) {
    base::Bytes out(kMagic.begin(), kMagic.end());
    out.push_back(kVersion);
    out.resize(kFrameSize, 0);
    SpillSerializer ser(out);
    if (auto st = write_value(ser, page); !st) {
        return std::unexpected(SpillError{SpillErrorKind::InvalidInput,
                                          fmt::format("page spill: cannot serialize page: {}", st.error().message)});
    }
    const std::uint64_t len = out.size() - kFrameSize;
    for (int i = 0; i < 8; ++i) out[5 + i] = static_cast<std::uint8_t>(len >> (8 * i));
    return out;
}

namespace {

Status check_frame(const std::uint8_t* frame) {
    if (std::memcmp(frame, kMagic.data(), kMagic.size()) != 0) {
        return std::unexpected(detail::data_error("page spill: bad record magic"));
    }
    if (frame[4] != kVersion) {
        return std::unexpected(detail::data_error(fmt::format("page spill: unsupported record version {}", frame[4])));
    }
    return {};
}

}  // namespace

std::expected<document::Page, SpillError> read_page_record(base::ByteView data) {
    if (data.size() < kFrameSize) return std::unexpected(detail::eof());
    if (auto st = check_frame(data.data()); !st) return std::unexpected(std::move(st.error()));
    const std::uint64_t len = read_le64(data.data() + 5);
    if (len > data.size() - kFrameSize) return std::unexpected(detail::eof());
    return decode_page_value(data.subspan(kFrameSize, static_cast<std::size_t>(len)));
}

std::expected<document::Page, SpillError> read_page_record(std::FILE* file) {
    std::uint8_t frame[kFrameSize];
    if (std::fread(frame, 1, kFrameSize, file) != kFrameSize) return std::unexpected(detail::eof());
    if (auto st = check_frame(frame); !st) return std::unexpected(std::move(st.error()));
    const std::uint64_t len = read_le64(frame + 5);
    base::Bytes value;
    std::uint64_t have = 0;
    while (have < len) {
        const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(len - have, kMaxReserveBytes));
        value.resize(static_cast<std::size_t>(have) + chunk);
        const std::size_t got = std::fread(value.data() + have, 1, chunk, file);
        have += got;
        if (got < chunk) return std::unexpected(detail::eof());
    }
    return decode_page_value(base::ByteView(value));
}

}  // namespace pelkrender_ir::backend::page_spill
