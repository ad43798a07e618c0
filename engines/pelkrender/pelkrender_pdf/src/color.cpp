#include "pelkrender_pdf/color.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace pelkrender_pdf::color {

namespace ir = pelkrender_ir;
using writer::push_real;
using writer::push_triple;
using writer::push_matrix;

namespace {

PdfError internal(std::string message) { return PdfError::io(PdfErrorKind::Other, std::move(message)); }

std::string join_reals(const std::vector<double>& values) {
    std::string s;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) s += ' ';
        push_real(s, values[i]);
    }
    return s;
}

std::string_view device_name(std::uint8_t kind) {
    return kind == 0 ? "DeviceGray" : kind == 1 ? "DeviceRGB" : "DeviceCMYK";
}

std::expected<std::uint64_t, PdfError> write_resource(renderer::Renderer& r, std::uint32_t index) {
    const auto& table = r.document->color_spaces;
    if (index >= table.size()) return std::unexpected(internal(fmt::format("colour space {} is not in the document", index)));
    const auto& res = table[index];
    if (const auto* lab = std::get_if<ir::color::Lab>(&res)) {
        std::string t = "[/Lab << /WhitePoint [";
        push_triple(t, lab->white_point.x, lab->white_point.y, lab->white_point.z);
        t += "] /BlackPoint [";
        push_triple(t, lab->black_point.x, lab->black_point.y, lab->black_point.z);
        t += "] /Range [";
        t += join_reals({lab->range.begin(), lab->range.end()});
        t += "] >>]";
        const auto n = r.pdf.reserve();
        r.pdf.write_object(n, t);
        return n;
    }
    const ir::color::ColorSpace* alternate = nullptr;
    const ir::color::SampledFunction* tint = nullptr;
    std::string names;
    bool separation = false;
    if (const auto* sep = std::get_if<ir::color::Separation>(&res)) {
        alternate = &sep->alternate;
        tint = &sep->tint_transform;
        names = writer::name(sep->name);
        separation = true;
    } else {
        const auto& dn = std::get<ir::color::DeviceN>(res);
        alternate = &dn.alternate;
        tint = &dn.tint_transform;
        for (std::size_t i = 0; i < dn.names.size(); ++i) {
            if (i) names += ' ';
            names += writer::name(dn.names[i]);
        }
    }
    auto alt = color_space(r, *alternate);
    if (!alt) return std::unexpected(std::move(alt).error());
    const auto [alt_kind, alt_index] = kind_of(*alternate);
    auto ranges = component_ranges(*r.document, alt_kind, alt_index);
    if (!ranges) return std::unexpected(std::move(ranges).error());
    const auto function = sampled_function(r, *tint, *ranges);
    const std::string t = separation ? fmt::format("[/Separation {} {} {} 0 R]", names, operand_text(*alt), function)
                                     : fmt::format("[/DeviceN [{}] {} {} 0 R]", names, operand_text(*alt), function);
    const auto n = r.pdf.reserve();
    r.pdf.write_object(n, t);
    return n;
}

}  // namespace

std::string operand_text(const ColorSpaceOperand& operand) {
    if (const auto* s = std::get_if<std::string>(&operand)) return "/" + *s;
    return fmt::format("{} 0 R", std::get<std::uint64_t>(operand));
}

std::pair<std::uint8_t, std::uint32_t> kind_of(const ir::color::ColorSpace& space) {
    if (const auto* icc = std::get_if<ir::color::IccBased>(&space)) return {3, icc->id.value};
    if (const auto* res = std::get_if<ir::color::Resource>(&space)) return {4, res->id.value};
    return {static_cast<std::uint8_t>(space.index()), 0};
}

std::expected<ColorSpaceOperand, PdfError> color_space(renderer::Renderer& r, const ir::color::ColorSpace& space) {
    const auto [kind, index] = kind_of(space);
    return color_space(r, kind, index);
}

std::expected<ColorSpaceOperand, PdfError> color_space(renderer::Renderer& r, std::uint8_t kind,
                                                       std::uint32_t index) {
    if (kind <= 2) return std::string(device_name(kind));
    if (kind > 4) return std::unexpected(internal(fmt::format("colour space kind {} is not known", kind)));
    const ColorSpaceKey key{static_cast<std::uint8_t>(kind - 3), index};
    if (auto it = r.color_spaces.find(key); it != r.color_spaces.end()) return it->second;
    std::uint64_t number = 0;
    if (kind == 3) {
        const auto& profiles = r.document->icc_profiles;
        if (index >= profiles.size())
            return std::unexpected(internal(fmt::format("ICC profile {} is not in the document", index)));
        const auto& p = profiles[index];
        const std::string_view alternate = p.components == 1 ? "DeviceGray" : p.components == 4 ? "DeviceCMYK" : "DeviceRGB";
        const auto stream = r.pdf.reserve();
        const base::ByteView data = p.data ? base::ByteView(*p.data) : base::ByteView();
        r.pdf.write_deflated(stream,
                             fmt::format("/N {} /Range [{}] /Alternate /{}", p.components, join_reals(p.range), alternate),
                             data, 6);
        number = r.pdf.reserve();
        r.pdf.write_object(number, fmt::format("[/ICCBased {} 0 R]", stream));
    } else {
        auto n = write_resource(r, index);
        if (!n) return std::unexpected(std::move(n).error());
        number = *n;
    }
    r.color_spaces.emplace(key, number);
    return number;
}

std::expected<std::vector<Range>, PdfError> component_ranges(const ir::document::Document& doc, std::uint8_t kind,
                                                             std::uint32_t index) {
    switch (kind) {
        case 0: return std::vector<Range>{{0, 1}};
        case 1: return std::vector<Range>(3, Range{0, 1});
        case 2: return std::vector<Range>(4, Range{0, 1});
        case 3: {
            if (index >= doc.icc_profiles.size())
                return std::unexpected(internal(fmt::format("ICC profile {} is not in the document", index)));
            const auto& range = doc.icc_profiles[index].range;
            std::vector<Range> out;
            for (std::size_t i = 0; i + 1 < range.size(); i += 2) out.emplace_back(range[i], range[i + 1]);
            return out;
        }
        case 4: {
            if (index >= doc.color_spaces.size())
                return std::unexpected(internal(fmt::format("colour space {} is not in the document", index)));
            const auto& res = doc.color_spaces[index];
            if (const auto* lab = std::get_if<ir::color::Lab>(&res))
                return std::vector<Range>{{0, 100}, {lab->range[0], lab->range[1]}, {lab->range[2], lab->range[3]}};
            if (std::holds_alternative<ir::color::Separation>(res)) return std::vector<Range>{{0, 1}};
            return std::vector<Range>(std::get<ir::color::DeviceN>(res).names.size(), Range{0, 1});
        }
        default: return std::unexpected(internal(fmt::format("colour space kind {} is not known", kind)));
    }
}

std::uint64_t sampled_function(renderer::Renderer& r, const ir::color::SampledFunction& function,
                               const std::vector<Range>& output_ranges) {
    const std::size_t m = std::max<std::uint32_t>(function.outputs, 1);
    std::vector<Range> ranges(m, Range{0, 1});
    for (std::size_t j = 0; j < m && j < output_ranges.size(); ++j) ranges[j] = output_ranges[j];
    base::Bytes data;
    data.reserve(function.samples.size() * 2);
    for (std::size_t i = 0; i < function.samples.size(); ++i) {
        const auto [lo, hi] = ranges[i % m];
        unsigned q = 0;
        if (lo < hi) {
            const double v = std::clamp((function.samples[i] - lo) / (hi - lo), 0.0, 1.0);
            // NaN samples (a zero-width float range) fall to 0.
            q = v >= 0.0 ? static_cast<unsigned>(std::min(std::round(v * 65535.0), 65535.0)) : 0;
        }
        data.push_back(static_cast<base::Byte>(q >> 8));
        data.push_back(static_cast<base::Byte>(q));
    }
    std::string domain, range, size;
    for (std::size_t k = 0; k < function.size.size(); ++k) {
        if (k) {
            domain += ' ';
            size += ' ';
        }
        domain += "0 1";
        writer::push_integer(size, function.size[k]);
    }
    for (std::size_t j = 0; j < m; ++j) {
        if (j) range += ' ';
        push_real(range, ranges[j].first);
        range += ' ';
        push_real(range, ranges[j].second);
    }
    const auto n = r.pdf.reserve();
    r.pdf.write_deflated(
        n, fmt::format("/FunctionType 0 /Domain [{}] /Range [{}] /Size [{}] /BitsPerSample 16", domain, range, size),
        data, 6);
    return n;
}

std::string icc_image_space(renderer::Renderer& r, base::ByteView profile, std::uint8_t components) {
    const std::string_view alternate =
        components == 1 ? "/DeviceGray" : components == 4 ? "/DeviceCMYK" : "/DeviceRGB";
    const auto n = r.pdf.reserve();
    r.pdf.write_deflated(n, fmt::format("/N {} /Alternate {}", components, alternate), profile, 6);
    return fmt::format("[/ICCBased {} 0 R]", n);
}

}  // namespace pelkrender_pdf::color
