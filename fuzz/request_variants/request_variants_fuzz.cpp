// Bytes as a package through the conversion dispatch with an engine that
// hands its input back: a result or an engine error, never a crash. A
// retyped package opens and types its main part as the plain family's.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/zip.hpp"
#include "pelk/convert_variant.hpp"
#include "pelk/detect.hpp"
#include "pelk/dispatch.hpp"

namespace {

namespace dispatch = pelk::exec::dispatch;
using dispatch::Format;

dispatch::Result echo(const dispatch::ConversionRequest& request, Format) {
    dispatch::Conversion c;
    c.bytes.assign(request.input_bytes.begin(), request.input_bytes.end());
    return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1 << 20) || size == 0) return 0;
    static const dispatch::LinkedEngines engines{echo, echo, [](base::ByteView) -> std::expected<void, dispatch::EngineError> { return {}; }};
    dispatch::UseEngines use(engines);
    // The first byte picks the request; the rest is the input.
    const base::ByteView bytes(data + 1, size - 1);
    static constexpr std::pair<Format, const char*> kRequests[] = {
        {Format::Xlsx, "xlsx"}, {Format::Docx, "docx"}, {Format::Pptx, "pptx"}, {Format::Xlsx, "xlsm"},
        {Format::Xlsx, "xltx"}, {Format::Xlsx, "csv"},  {Format::Odt, "odt"},   {Format::Docx, "xltm"},
    };
    const auto& [format, target] = kRequests[data[0] % std::size(kRequests)];
    dispatch::ConversionRequest request;
    request.input_path = "input";
    request.input_bytes = bytes;
    request.target = target;
    request.input_format = format;
    auto result = dispatch::dispatch_conversion(request);
    if (!result) {
        if (result.error().to_string().empty()) __builtin_trap();
        return 0;
    }
    const bool retyped = !result->warnings.empty() && result->warnings.front().code == "ooxml-variant-retyped";
    if (retyped) {
        auto archive = base::zip::Archive::open(result->bytes);
        if (!archive) __builtin_trap();
        namespace cv = pelk::exec::convert_variant;
        const std::string family(pelkrender_contract::request::name(format));
        for (const cv::Variant& v : cv::kVariants)
            if (cv::family_name(v.family) == family && pelk::detect::main_part_content_type(result->bytes) == v.content_type)
                __builtin_trap();
    }
    return 0;
}
