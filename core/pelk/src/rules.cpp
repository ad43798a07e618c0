// Rules that tie members of a request together, and the input formats each verb takes.
#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>

#include "base/try.hpp"
#include "pelk/request.hpp"

namespace pelk::request {
namespace {

using F = Format;

constexpr F kRender[] = {F::Docx, F::Xlsx, F::Pptx, F::Pdf, F::Odt, F::Ods, F::Odp, F::Doc,
                         F::Xls,  F::Xlsb, F::Csv,  F::Tsv, F::Ppt, F::Emf, F::Wmf};
constexpr F kRecalc[] = {F::Xlsx, F::Xlsb};
constexpr F kConvertAny[] = {F::Doc, F::Odt, F::Xls, F::Xlsb, F::Ods, F::Csv, F::Tsv, F::Ppt, F::Odp, F::Docx, F::Xlsx, F::Pptx};
// The edit engines linked in: word processing and presentations.
constexpr F kEdit[] = {F::Docx, F::Pptx};
constexpr F kRasterize[] = {F::Pdf};
constexpr F kAgent[] = {F::Docx, F::Xlsx, F::Pptx};
constexpr F kDiff[] = {F::Docx, F::Xlsx, F::Pptx, F::Pdf};

constexpr F kToDocx[] = {F::Docx, F::Doc, F::Odt};
constexpr F kToXlsx[] = {F::Xlsx, F::Xls, F::Xlsb, F::Ods, F::Csv, F::Tsv};
constexpr F kToXlsxOnly[] = {F::Xlsx};
constexpr F kToPptx[] = {F::Pptx, F::Ppt, F::Odp};
constexpr F kToOdt[] = {F::Docx, F::Odt};
constexpr F kToCsv[] = {F::Xlsx, F::Xlsb, F::Xls, F::Ods, F::Tsv};

constexpr F kBarcodesOnly[] = {F::Pdf, F::Png, F::Jpeg};
constexpr F kBarcodesAndMore[] = {F::Pdf};
constexpr F kTextOrStructure[] = {F::Docx, F::Xlsx, F::Xlsb, F::Pptx, F::Pdf};
constexpr F kChunksMarkdown[] = {F::Docx, F::Xlsx, F::Xlsb, F::Pptx, F::Pdf, F::Doc, F::Xls, F::Ppt, F::Png, F::Jpeg};

bool holds(std::span<const F> list, F f) { return std::find(list.begin(), list.end(), f) != list.end(); }

bool has_kind(const Options& o, ExtractKind k) {
    return o.what && std::find(o.what->begin(), o.what->end(), k) != o.what->end();
}

std::unexpected<UsageError> fail(std::string message, std::string argument) {
    return std::unexpected(UsageError::sentence(std::move(message), std::move(argument)));
}

bool set(const std::optional<bool>& flag) { return flag.value_or(false); }

std::expected<void, UsageError> input_count(const Request& r) {
    const std::size_t n = r.inputs.size();
    switch (r.verb) {
        case Verb::Edit:
            if (n != 1) return fail("edit takes exactly one input", "inputs");
            if (r.report_path) return fail("edit writes no render report", "report_path");
            return check_edit_scopes(r, edit_family(r.inputs[0].format));
        case Verb::CreateDocument:
            if (n != 0) return fail("create-document takes no input", "inputs");
            if (r.report_path) return fail("create-document writes no render report", "report_path");
            return {};
        case Verb::Observe:
            if (n != 1) return fail("observe takes exactly one input", "inputs");
            return {};
        case Verb::Transact: {
            if (n != 1) return fail("transact takes exactly one input", "inputs");
            const bool session = r.options.agent && r.options.agent->is_object() && r.options.agent->contains("session");
            if (!r.inputs[0].sha256 && !session) return fail("transact requires inputs[0].sha256", "inputs[].sha256");
            return {};
        }
        case Verb::Diff:
            if (n != 2) return fail("diff takes a base and a candidate input", "inputs");
            return {};
        default: return {};
    }
}

std::expected<void, UsageError> raster_sizing(const Request& r) {
    const Options& o = r.options;
    const bool barcodes = has_kind(o, ExtractKind::Barcodes);
    if (r.verb == Verb::Extract) {
        if (set(o.multi) && !barcodes) return fail("multi applies to barcode extraction only", "options.multi");
        if ((o.dpi && !barcodes) || o.scale_to || o.scale_to_x || o.scale_to_y)
            return fail("extract takes dpi only when barcodes are requested; raster scale options are unavailable",
                        "options.dpi");
    } else {
        if (set(o.multi)) return fail("multi applies to barcode extraction only", "options.multi");
        const bool raster = o.dpi || o.scale_to || o.scale_to_x || o.scale_to_y;
        if (r.verb == Verb::Render && raster) {
            const std::string to = o.to.value_or("");
            if (to != "png" && to != "jpeg" && to != "tiff" && to != "bmp")
                return fail("dpi and scale_to apply to png, jpeg, tiff, or bmp output only",
                            o.dpi ? "options.dpi" : "options.scale_to");
        }
    }
    if (o.scale_to_x.has_value() != o.scale_to_y.has_value())
        return fail("scale_to_x and scale_to_y must be given together",
                    o.scale_to_x ? "options.scale_to_x" : "options.scale_to_y");
    if (o.scale_to && o.scale_to_x && o.scale_to_y)
        return fail("scale_to excludes scale_to_x and scale_to_y", "options.scale_to");
    return {};
}

std::expected<void, UsageError> reports_and_determinism(const Request& r) {
    if (r.verb == Verb::Recalc) {
        if (r.report_path) return fail("recalc writes no render report", "report_path");
        const bool clock = r.determinism.clock.has_value(), seed = r.determinism.random_seed.has_value();
        if (!clock && !seed)
            return fail("recalc requires determinism.clock (--clock) and determinism.random_seed (--seed)",
                        "determinism.clock");
        if (!clock) return fail("recalc requires determinism.clock (--clock)", "determinism.clock");
        if (!seed) return fail("recalc requires determinism.random_seed (--seed)", "determinism.random_seed");
    }
    if (r.verb == Verb::Extract && r.report_path) return fail("extract writes no render report", "report_path");
    return {};
}

std::span<const F> accepted_formats(const Request& r) {
    switch (r.verb) {
        case Verb::Convert: return convert_input_formats(r.options.to.value_or(""));
        case Verb::Extract: {
            static const std::vector<ExtractKind> kNone;
            return extract_input_formats(r.options.what ? *r.options.what : kNone);
        }
        default: return verb_input_formats(r.verb);
    }
}

}  // namespace

std::span<const Format> verb_input_formats(Verb verb) {
    switch (verb) {
        case Verb::Render: return kRender;
        case Verb::Recalc: return kRecalc;
        case Verb::Convert: return kConvertAny;
        case Verb::Edit: return kEdit;
        case Verb::CreateDocument: return {};
        case Verb::Extract: return kChunksMarkdown;
        case Verb::Rasterize: return kRasterize;
        case Verb::Observe:
        case Verb::Transact: return kAgent;
        case Verb::Diff: return kDiff;
    }
    return {};
}

std::span<const Format> convert_input_formats(std::string_view target) {
    if (target == "docx") return kToDocx;
    if (target == "xlsx") return kToXlsx;
    if (target == "xlsm" || target == "xltx" || target == "xltm") return kToXlsxOnly;
    if (target == "pptx") return kToPptx;
    if (target == "odt") return kToOdt;
    if (target == "csv") return kToCsv;
    return {};
}

std::span<const Format> extract_input_formats(std::span<const ExtractKind> what) {
    auto has = [&](ExtractKind k) { return std::find(what.begin(), what.end(), k) != what.end(); };
    if (has(ExtractKind::Barcodes)) return what.size() == 1 ? std::span<const F>(kBarcodesOnly) : kBarcodesAndMore;
    if (has(ExtractKind::Text) || has(ExtractKind::Structure)) return kTextOrStructure;
    return kChunksMarkdown;
}

EditFamily edit_family(std::optional<Format> format) {
    if (format == Format::Docx) return EditFamily::Docx;
    if (format == Format::Pptx) return EditFamily::Pptx;
    return EditFamily::Other;
}

std::expected<void, UsageError> check_edit_scopes(const Request& request, EditFamily family) {
    if (family == EditFamily::Other || !request.options.edits) return {};
    for (const Edit& edit : *request.options.edits) {
        const auto* text = std::get_if<ReplaceText>(&edit.op);
        if (!text) {
            if (family != EditFamily::Docx)
                return fail("bookmark content operations apply to DOCX input only", "options.edits[].op");
            continue;
        }
        if (set(text->revisions) && (text->scope != EditScope::AllText || !set(text->embedded)))
            return fail("revisions requires DOCX or PPTX with scope all-text and embedded true",
                        "options.edits[].revisions");
        if (text->scope) {
            const EditScope s = *text->scope;
            const bool fits = s == EditScope::AllText ||
                              (family == EditFamily::Docx ? s == EditScope::Body || s == EditScope::BodyHeaders
                                                          : s == EditScope::Slides || s == EditScope::SlidesNotes);
            if (!fits) return fail("scope does not apply to input format", "options.edits[].scope");
        }
    }
    return {};
}

std::expected<void, UsageError> check_cross_members(const Request& r) {
    const Options& o = r.options;
    // 1. Durability is an engine-verb setting.
    if (is_agent_verb(r.verb) && r.durability)
        return fail("durability applies to render, recalc, convert, edit, create-document, extract, and rasterize",
                    "durability");
    // 2. Comments: word-processing render only.
    if (o.comments) {
        const bool other_input = std::any_of(r.inputs.begin(), r.inputs.end(),
                                             [](const Input& in) { return in.format && *in.format != Format::Docx; });
        if (r.verb != Verb::Render || other_input) return fail("comments applies to DOCX render only", "options.comments");
    }
    // 3. Input counts and report paths.
    PELK_TRY(input_count(r));
    // 4. Word-processing render modes.
    if (o.docx_render) {
        if (r.verb != Verb::Render) return fail("docx_render applies only to render", "options.docx_render");
        if (o.docx_render->svg_text_output_mode && o.to != "svg")
            return fail("svg_text_output_mode requires svg output", "options.docx_render.svg_text_output_mode");
        for (const Input& in : r.inputs)
            if (in.format && *in.format != Format::Docx)
                return fail("docx_render requires DOCX inputs", "options.docx_render");
    }
    // 5. Raster sizing.
    PELK_TRY(raster_sizing(r));
    // 6. Report paths and determinism.
    PELK_TRY(reports_and_determinism(r));
    // 7. Rasterize-only members.
    if (r.verb != Verb::Rasterize) {
        if (o.colorspace || o.alpha || o.clip || o.annotations)
            return fail("colorspace, alpha, clip, and annotations apply to rasterize only", "options.colorspace");
    } else if (set(o.to_stdout) && (o.output_stem || set(o.single_file))) {
        return fail("stdout excludes output_stem and single_file", "options.stdout");
    }
    // 8. Values every verb checks.
    if (o.colorspace && *o.colorspace != "gray" && *o.colorspace != "rgb")
        return fail("colorspace must be gray or rgb", "options.colorspace");
    if (o.clip && (o.clip->width == 0 || o.clip->height == 0))
        return fail("clip width and height must be at least 1", "options.clip");
    // 9. Declared input formats.
    if (r.verb != Verb::Edit) {
        const auto accepted = accepted_formats(r);
        for (const Input& in : r.inputs)
            if (in.format && !holds(accepted, *in.format))
                return fail(std::string(base::wire::name(r.verb)) + " cannot take a " +
                                std::string(pelkrender_contract::request::name(*in.format)) + " input here",
                            "inputs[].format");
    }
    // 10. Streams on standard output need a receipt file.
    if (r.verb == Verb::Rasterize && set(o.to_stdout) && !r.receipt_path)
        return fail("stdout output needs receipt_path: standard output carries the PNG streams", "receipt_path");
    return {};
}

}  // namespace pelk::request
