#include "pelkrender_pdf/image.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "base/ascii.hpp"
#include "base/try.hpp"
#include "pelkrender_metafile/metafile.hpp"
#include "pelkrender_pdf/color.hpp"
#include "pelkrender_pdf/svg.hpp"
#include "pelkrender_raster/codec.hpp"

namespace pelkrender_pdf::image {

namespace ir = pelkrender_ir;
using writer::push_real;

namespace {

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

bool starts_with(base::ByteView d, std::string_view prefix) {
    return d.size() >= prefix.size() && std::memcmp(d.data(), prefix.data(), prefix.size()) == 0;
}

bool is_frame_marker(std::uint8_t m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }

// The key between double quotes, with quotes, backslashes and control
// characters escaped.
std::string quoted_key(std::string_view key) {
    std::string out = "\"";
    for (const char ch : key) {
        const auto b = static_cast<unsigned char>(ch);
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += ch;
        } else if (ch == '\n') {
            out += "\\n";
        } else if (ch == '\r') {
            out += "\\r";
        } else if (ch == '\t') {
            out += "\\t";
        } else if (b < 0x20 || b == 0x7F) {
            out += fmt::format("\\u{{{:x}}}", b);
        } else {
            out += ch;
        }
    }
    out += '"';
    return out;
}

std::string white_point_text(const Chromaticity& w) {
    std::string out;
    push_real(out, w.x / w.y);
    out += " 1 ";
    push_real(out, (1 - w.x - w.y) / w.y);
    return out;
}

constexpr Chromaticity kD65{0.3127, 0.329};
constexpr Primaries kSrgbPrimaries{{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}};

std::string color_space_text(renderer::Renderer& r, const RasterImage& image) {
    if (const auto* icc = std::get_if<IccColor>(&image.color))
        return color::icc_image_space(r, icc->profile, image.components);
    if (const auto* cal = std::get_if<CalibratedColor>(&image.color)) {
        const std::string white = white_point_text(cal->white);
        std::string gamma;
        push_real(gamma, cal->gamma);
        if (image.components == 1) return fmt::format("[/CalGray << /WhitePoint [{}] /Gamma {} >>]", white, gamma);
        auto matrix = cal_rgb_matrix(cal->primaries, cal->white);
        if (!matrix) matrix = cal_rgb_matrix(kSrgbPrimaries, kD65);
        std::string m;
        if (matrix) {
            for (std::size_t i = 0; i < 9; ++i) {
                if (i) m += ' ';
                push_real(m, (*matrix)[i]);
            }
        } else {
            m = "1 0 0 0 1 0 0 0 1";
        }
        return fmt::format("[/CalRGB << /WhitePoint [{}] /Gamma [{} {} {}] /Matrix [{}] >>]", white, gamma, gamma,
                           gamma, m);
    }
    return image.components == 1 ? "/DeviceGray" : image.components == 4 ? "/DeviceCMYK" : "/DeviceRGB";
}

std::expected<renderer::EmbeddedImage, std::string> embed_jpeg(renderer::Renderer& r, base::ByteView data) {
    JpegInfo info;
    PELK_TRY_ASSIGN(info, scan_jpeg(data));
    const std::string space = info.icc.empty() ? (info.components == 1   ? "/DeviceGray"
                                                  : info.components == 4 ? "/DeviceCMYK"
                                                                         : "/DeviceRGB")
                                               : color::icc_image_space(r, info.icc, info.components);
    const std::string_view decode = info.components == 4 && info.adobe ? " /Decode [1 0 1 0 1 0 1 0]" : "";
    const auto n = r.pdf.reserve();
    r.pdf.write_stream(n,
                       fmt::format("/Type /XObject /Subtype /Image /Width {} /Height {} /ColorSpace {} "
                                   "/BitsPerComponent 8{} /Interpolate true /Filter /DCTDecode",
                                   info.width, info.height, space, decode),
                       data);
    return renderer::EmbeddedImage{n, info.width, info.height};
}

std::expected<renderer::EmbeddedImage, std::string> embed_raster(renderer::Renderer& r,
                                                                 std::expected<RasterImage, std::string> decoded) {
    if (!decoded) return std::unexpected(std::move(decoded).error());
    return write_raster_image(r, *decoded);
}

// The chosen path of one embedded resource.
std::expected<renderer::EmbeddedImage, std::string> embed_bytes(renderer::Renderer& r, std::size_t index,
                                                                base::ByteView data, const std::string& mime) {
    if (starts_with(data, "\xFF\xD8\xFF")) return embed_jpeg(r, data);
    if (data.size() >= 8 && std::memcmp(data.data(), kPngSignature, 8) == 0) return embed_raster(r, decode_png(data));
    if (starts_with(data, "GIF87a") || starts_with(data, "GIF89a")) return embed_raster(r, decode_gif(data));
    if (pelkrender_metafile::is_metafile(data, mime)) {
        // The decoded picture would be painted by a nested renderer; every
        // decoder failure is the omission's message.
        auto picture = pelkrender_metafile::decode(data, mime);
        if (!picture) return std::unexpected(std::move(picture).error());
        return std::unexpected(std::string("metafile decoder produced no page"));
    }
    const std::string lower = base::ascii::to_lower(mime);
    if (lower == "image/jpeg" || lower == "image/jpg" || lower == "image/pjpeg") return embed_jpeg(r, data);
    if (lower == "image/png" || lower == "image/apng") return embed_raster(r, decode_png(data));
    if (lower == "image/gif") return embed_raster(r, decode_gif(data));
    if (lower == "image/svg+xml") {
        auto drawing = svg::rasterise(data, fmt::format("image[{}]", index));
        if (!drawing) return std::unexpected(std::move(drawing).error());
        auto written = write_raster_image(r, drawing->image);
        for (auto& o : drawing->omissions) r.omissions.push_back(std::move(o));
        return written;
    }
    return std::unexpected(
        fmt::format("{} images are not decoded by the PDF backend (JPEG, PNG, GIF, SVG, WMF, and EMF are)", mime));
}

}  // namespace

std::expected<void, std::string> pixel_limit_check(std::string_view kind, std::uint32_t width, std::uint32_t height) {
    if (std::uint64_t{width} * height > kPixelLimit)
        return std::unexpected(fmt::format("image-pixel-limit: {} dimensions {}x{} exceed {} pixels", kind, width,
                                           height, kPixelLimit));
    return {};
}

std::expected<std::pair<std::uint32_t, std::uint32_t>, std::string> png_header_check(base::ByteView data) {
    if (data.size() < 24 || std::memcmp(data.data(), kPngSignature, 8) != 0 || be32(data.data() + 8) != 13 ||
        std::memcmp(data.data() + 12, "IHDR", 4) != 0)
        return std::unexpected(std::string("PNG has no readable IHDR header"));
    const std::uint32_t w = be32(data.data() + 16), h = be32(data.data() + 20);
    PELK_TRY(pixel_limit_check("PNG", w, h));
    return std::pair{w, h};
}

std::expected<JpegInfo, std::string> scan_jpeg(base::ByteView d) {
    const std::string no_frame = "JPEG has no readable frame header";
    if (d.size() < 2 || d[0] != 0xFF || d[1] != 0xD8) return std::unexpected(no_frame);
    JpegInfo info;
    bool frame = false;
    std::vector<std::pair<std::uint8_t, base::ByteView>> chunks;
    std::size_t i = 2;
    while (i < d.size() && d[i] == 0xFF) {
        if (i + 1 >= d.size()) break;
        const std::uint8_t m = d[i + 1];
        if (m == 0xFF) {
            ++i;
            continue;
        }
        if (m == 0xDA || m == 0xD9) break;
        if (m == 0xD8 || m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
            i += 2;
            continue;
        }
        if (i + 4 > d.size()) break;
        const std::size_t len = std::size_t(d[i + 2]) << 8 | d[i + 3];
        if (len < 2 || i + 2 + len > d.size()) break;
        const base::ByteView seg = d.subspan(i + 4, len - 2);
        if (is_frame_marker(m) && !frame && seg.size() >= 6) {
            frame = true;
            info.frame_marker = m;
            info.precision = seg[0];
            info.height = static_cast<std::uint16_t>(seg[1] << 8 | seg[2]);
            info.width = static_cast<std::uint16_t>(seg[3] << 8 | seg[4]);
            info.components = seg[5];
        } else if (m == 0xEE && starts_with(seg, "Adobe")) {
            info.adobe = true;
        } else if (m == 0xE2 && seg.size() >= 15 && std::memcmp(seg.data(), "ICC_PROFILE\0", 12) == 0) {
            chunks.emplace_back(seg[12], seg.subspan(14));
        }
        i += 2 + len;
    }
    if (!frame) return std::unexpected(no_frame);
    if (info.frame_marker != 0xC0 && info.frame_marker != 0xC1 && info.frame_marker != 0xC2)
        return std::unexpected(fmt::format("JPEG coding process SOF{} (lossless or arithmetic) is not supported by DCTDecode",
                                           info.frame_marker - 0xC0));
    if (info.precision != 8)
        return std::unexpected(fmt::format("{}-bit JPEG samples are not supported by DCTDecode", info.precision));
    if ((info.components != 1 && info.components != 3 && info.components != 4) || info.width == 0 || info.height == 0)
        return std::unexpected(fmt::format("JPEG with {} components or zero size cannot be placed", info.components));
    std::stable_sort(chunks.begin(), chunks.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [seq, bytes] : chunks) info.icc.insert(info.icc.end(), bytes.begin(), bytes.end());
    return info;
}

std::optional<base::Bytes> split_alpha(base::Bytes& samples, std::size_t components, std::size_t bytes_per_sample) {
    const std::size_t color = components * bytes_per_sample;
    const std::size_t pixel = color + bytes_per_sample;
    const std::size_t count = samples.size() / pixel;
    base::Bytes alpha(count * bytes_per_sample);
    bool opaque = true;
    for (std::size_t p = 0; p < count; ++p) {
        const std::uint8_t* src = samples.data() + p * pixel;
        if (p) std::memmove(samples.data() + p * color, src, color);
        for (std::size_t k = 0; k < bytes_per_sample; ++k) {
            const std::uint8_t a = src[color + k];
            alpha[p * bytes_per_sample + k] = a;
            opaque = opaque && a == 0xFF;
        }
    }
    samples.resize(count * color);
    if (opaque) return std::nullopt;
    return alpha;
}

std::optional<std::array<double, 9>> cal_rgb_matrix(const Primaries& p, const Chromaticity& w) {
    auto X = [](const Chromaticity& c) { return c.x / c.y; };
    auto Z = [](const Chromaticity& c) { return (1 - c.x - c.y) / c.y; };
    const double Xr = X(p.red), Zr = Z(p.red), Xg = X(p.green), Zg = Z(p.green), Xb = X(p.blue), Zb = Z(p.blue);
    const double Xw = X(w), Zw = Z(w);
    const double D = Xb * (Zg - Zr) + Xr * (Zb - Zg) - Xg * (Zb - Zr);
    if (!std::isfinite(D) || std::abs(D) < 1e-12) return std::nullopt;
    const double Sr = (Xb * (Zg - Zw) + Xw * (Zb - Zg) - Xg * (Zb - Zw)) / D;
    const double Sg = (Xb * (Zw - Zr) + Xr * (Zb - Zw) - Xw * (Zb - Zr)) / D;
    const double Sb = (Xw * (Zg - Zr) + Xr * (Zw - Zg) - Xg * (Zw - Zr)) / D;
    const std::array<double, 9> m{Xr * Sr, Sr, Zr * Sr, Xg * Sg, Sg, Zg * Sg, Xb * Sb, Sb, Zb * Sb};
    for (const double v : m)
        if (!std::isfinite(v)) return std::nullopt;
    return m;
}

std::expected<RasterImage, std::string> decode_png(base::ByteView data) {
    PELK_TRY(png_header_check(data));
    pelkrender_raster::codec::DecodeLimits limits;
    limits.max_pixels = kPixelLimit;
    limits.png_memory = kPngMemoryLimit;
    pelkrender_raster::codec::PngSamples png;
    PELK_TRY_ASSIGN(png, pelkrender_raster::codec::decode_png_samples(data, limits));
    RasterImage out;
    out.width = png.width;
    out.height = png.height;
    out.bits = png.bit_depth == 16 ? 16 : 8;
    bool alpha = false;
    switch (png.color_type) {
        case 0: out.components = 1; break;
        case 2: out.components = 3; break;
        case 4: out.components = 1, alpha = true; break;
        case 6: out.components = 3, alpha = true; break;
        default: return std::unexpected(std::string("indexed PNG was not expanded"));
    }
    const std::size_t bytes = out.bits / 8;
    if (png.channels != out.components + (alpha ? 1 : 0) ||
        png.samples.size() != std::size_t{png.width} * png.height * png.channels * bytes)
        return std::unexpected(std::string("PNG dimensions overflow"));
    out.samples = std::move(png.samples);
    if (alpha) out.alpha = split_alpha(out.samples, out.components, bytes);
    if (png.icc) {
        out.color = IccColor{std::move(*png.icc)};
    } else if (png.srgb) {
        out.color = DeviceColor{};
    } else if (png.gamma && (*png.gamma < 45000 || *png.gamma > 46000) && *png.gamma > 0) {
        CalibratedColor cal;
        cal.gamma = 1.0 / static_cast<double>(static_cast<float>(*png.gamma) / 100000.0f);
        cal.white = kD65;
        cal.primaries = kSrgbPrimaries;
        if (png.chromaticities) {
            const auto& c = *png.chromaticities;
            auto v = [&](int i) { return static_cast<double>(static_cast<float>(c[i]) / 100000.0f); };
            cal.white = Chromaticity{v(0), v(1)};
            cal.primaries = Primaries{Chromaticity{v(2), v(3)}, Chromaticity{v(4), v(5)}, Chromaticity{v(6), v(7)}};
        }
        out.color = cal;
    }
    return out;
}

renderer::EmbeddedImage write_raster_image(renderer::Renderer& r, const RasterImage& image) {
    const std::string space = color_space_text(r, image);
    std::string smask;
    if (image.alpha) {
        const auto m = r.pdf.reserve();
        r.pdf.write_deflated(m,
                             fmt::format("/Type /XObject /Subtype /Image /Width {} /Height {} /ColorSpace /DeviceGray "
                                         "/BitsPerComponent {} /Interpolate true",
                                         image.width, image.height, image.bits),
                             *image.alpha, 6);
        smask = fmt::format(" /SMask {} 0 R", m);
    }
    const auto n = r.pdf.reserve();
    r.pdf.write_deflated(n,
                         fmt::format("/Type /XObject /Subtype /Image /Width {} /Height {} /ColorSpace {} "
                                     "/BitsPerComponent {} /Interpolate true{}",
                                     image.width, image.height, space, image.bits, smask),
                         image.samples, 6);
    return renderer::EmbeddedImage{n, image.width, image.height};
}

void embed_image(renderer::Renderer& r, std::size_t index, const ir::resource::ImageResource& resource) {
    const std::string locator = fmt::format("image[{}]", index);
    if (const auto* keyed = std::get_if<ir::resource::KeyedImage>(&resource.source)) {
        r.omit(locator, "external_image",
               fmt::format("external image key {} is resolved outside the IR; the document carries no bytes for it",
                           quoted_key(keyed->key)),
               ir::document::Severity::Error);
        r.images.emplace_back();
        return;
    }
    const auto data = ir::resource::view(std::get<ir::resource::EmbeddedImage>(resource.source).bytes);
    auto embedded = embed_bytes(r, index, data, resource.mime);
    if (!embedded) {
        r.omit(locator, "image", std::move(embedded).error(), ir::document::Severity::Error);
        r.images.emplace_back();
        return;
    }
    r.images.emplace_back(*embedded);
}

}  // namespace pelkrender_pdf::image
